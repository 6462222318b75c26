#!/usr/bin/env bash
# The firmware members from a shell: the question answered by option or, without a terminal, No with a
# note; the progress of the EEPROM write and verification on standard error; the boxes tied to their call.
set -euo pipefail
source "$(dirname "$0")/dispcall_setup.sh"
# Eight bytes, version word 0x0203 at bytes 5 and 6; the simulated board runs 1.2.
printf '\xc2\x42\x4a\x11\x33\x03\x02\x00' >"$work/fw.iic"
call="DownloadCode(\"$work/fw.iic\")"

# No terminal, no option: No, said on standard error, and nothing written.
"$bin/jbx-dispcall" JBX4700CTRL.JBX4700CtrlCtrl.1 GetDevice "$call" </dev/null >"$work/out.txt" 2>"$work/err.txt"
cat >"$work/expected.txt" <<TXT
GetDevice -> 1
$call: JBX_Ctrl: Current Version:	1.2
$call: JBX_Ctrl: New Version:	2.3
$call: JBX_Ctrl: Would you like to load the new firmware?
$call: answered No
$call -> 2
TXT
diff -u "$work/expected.txt" "$work/out.txt"
echo "jbx-dispcall: $call: no terminal to ask \"Would you like to load the new firmware?\"; answered No (--yes answers Yes)" |
  diff -u - "$work/err.txt"
if grep -q CmdEEPromWriteByte "$work/trace.log"; then echo "the EEPROM was written after No" >&2; exit 1; fi

# --yes: written and verified, with the percentages the dialog shows, then the box that always appears.
"$bin/jbx-dispcall" --yes JBX4700CTRL.JBX4700CtrlCtrl.1 GetDevice "$call" </dev/null >"$work/out.txt" 2>"$work/err.txt"
grep -qx "$call: answered Yes" "$work/out.txt"
grep -qx "$call: Verification Complete: The device has been successfully programmed and verified." "$work/out.txt"
grep -qx "$call -> 1" "$work/out.txt"
cat >"$work/expected-err.txt" <<TXT
$call: Upload Status: 0% Complete
$call: Upload Status: 12% Complete
$call: Upload Status: 25% Complete
$call: Upload Status: 37% Complete
$call: Upload Status: 50% Complete
$call: Upload Status: 62% Complete
$call: Upload Status: 75% Complete
$call: Upload Status: 87% Complete
$call: Verification Status: 0% Complete
$call: Verification Status: 12% Complete
$call: Verification Status: 25% Complete
$call: Verification Status: 37% Complete
$call: Verification Status: 50% Complete
$call: Verification Status: 62% Complete
$call: Verification Status: 75% Complete
$call: Verification Status: 87% Complete
TXT
diff -u "$work/expected-err.txt" "$work/err.txt"
[ "$(grep -c CmdEEPromWriteByte "$work/trace.log")" -eq 8 ]

# --no answers without asking, and nothing more is written.
"$bin/jbx-dispcall" --no JBX4700CTRL.JBX4700CtrlCtrl.1 GetDevice "$call" </dev/null >"$work/out.txt" 2>"$work/err.txt"
grep -qx "$call: answered No" "$work/out.txt"
grep -qx "$call -> 2" "$work/out.txt"
[ ! -s "$work/err.txt" ]
[ "$(grep -c CmdEEPromWriteByte "$work/trace.log")" -eq 8 ]
echo "firmware from a shell as expected"
