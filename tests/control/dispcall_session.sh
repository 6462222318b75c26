#!/usr/bin/env bash
# Black-box session: register the module with the registration command, then drive the control through
# the scripting host on a simulated board and compare what it printed and what the board received.
set -euo pipefail
source "$(dirname "$0")/dispcall_setup.sh"

"$bin/jbx-dispcall" JBX4700CTRL.JBX4700CtrlCtrl.1 "AllowMessageBoxes=false" GetActivexRev GetDevice \
  "Reset(256)" "LoadBlock(3)" "LoadBlock(17)" "GetUSBStatus(3, 0)" "#36(2)" "ExposeAndReset(1)" \
  "&buf=bytes(98305)" "LoadFrameBuffer(&buf)" LoadFrame >"$work/out.txt"

cat >"$work/expected.txt" <<'TXT'
AllowMessageBoxes=false -> S_OK
GetActivexRev -> 65540
GetDevice -> 1
Reset(256) -> 1
LoadBlock(3) -> 1
LoadBlock(17) -> 0
GetUSBStatus(3, 0) -> 0
#36(2) -> 1
ExposeAndReset(1) -> DISP_E_UNKNOWNNAME (the object has no member named "ExposeAndReset")
TXT
grep -v '^&buf\|^buf\|LoadFrameBuffer\|^LoadFrame ' "$work/out.txt" | diff -u "$work/expected.txt" -
grep -qx 'LoadFrameBuffer(&buf) -> 1' "$work/out.txt"
grep -qx 'LoadFrame -> 1' "$work/out.txt"

# What the board received, in order: reset, block 0xFF reset, block 3 and its data, the test pattern, the frame.
grep -o 'reset\|vendor out 0x[0-9A-F]* [A-Za-z]* value 0x[0-9A-F]*\|bulk out 0x02 [0-9]* bytes' "$work/trace.log" >"$work/seen.txt"
cat >"$work/expected-trace.txt" <<'TXT'
reset
vendor out 0xF5 CmdResetBlock value 0x00FF
vendor out 0xF3 CmdLoadBlock value 0x0002
bulk out 0x02 6144 bytes
vendor out 0xED CmdLoadTestPattern value 0x0002
vendor out 0xE4 CmdLoadFrame value 0x0000
bulk out 0x02 49152 bytes
bulk out 0x02 49152 bytes
TXT
diff -u "$work/expected-trace.txt" "$work/seen.txt"
echo "session as expected"
