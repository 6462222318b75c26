#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the build tree away, and uses the installed copy:
# every binary answers --version, the installed control is registered and called on the simulated board,
# and nothing installed points back into the build tree. The build tree comes back on exit.
# Takes the build tree.
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
moved=
restore() {
  if [ -n "$moved" ] && [ -d "$moved" ]; then mv "$moved" "$build"; fi
  rm -rf "$prefix"
}
trap restore EXIT

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log"

# Run paths are relative to the binaries: nothing names the build tree.
for f in "$prefix"/bin/* "$prefix"/lib/*.so*; do
  [ -f "$f" ] || continue
  if readelf -d "$f" | grep -E 'RUNPATH|RPATH' | grep -q "$build"; then
    echo "$f keeps a run path into the build tree" >&2
    exit 1
  fi
done

moved="$build.moved.$$"
mv "$build" "$moved"

bin=$prefix/bin
for tool in jbx-regsvr jbx-dispcall jbx4700-loader; do
  "$bin/$tool" --version | grep -q "^$tool 2\.0\.0\.3" || { echo "$tool --version: $("$bin/$tool" --version)" >&2; exit 1; }
done

export JBX_CLASS_REGISTRY=$prefix/classes.reg JBX_USB_TRANSPORT=sim
"$bin/jbx-regsvr" "$prefix/lib/JBX_Ctrl.so" >/dev/null
"$bin/jbx-dispcall" JBX4700CTRL.JBX4700CtrlCtrl.1 GetActivexRev GetDevice "LoadBlock(3)" LoadFrame >"$prefix/out.txt"
cat >"$prefix/expected.txt" <<'TXT'
GetActivexRev -> 65540
GetDevice -> 1
LoadBlock(3) -> 1
LoadFrame -> 1
TXT
diff -u "$prefix/expected.txt" "$prefix/out.txt"
grep -q "$prefix/lib/JBX_Ctrl.so" "$JBX_CLASS_REGISTRY"

# The loader programs the simulated unprogrammed board from the installed copy.
JBX_SIM_UNPROGRAMMED=1 "$bin/jbx4700-loader" | grep -q "re-appeared with product id 0x3311"

# The loader's rule starts the installed loader through systemd-run; the images and the access rule are there.
rules=$prefix/lib/udev/rules.d
grep -q "$bin/jbx4700-loader --location %k" "$rules/70-jbx4700-loader.rules"
grep -q "systemd-run" "$rules/70-jbx4700-loader.rules"
[ -f "$rules/70-jbx4700.rules" ]
[ -f "$prefix/share/jbx4700/firmware/device.hex" ] && [ -f "$prefix/share/jbx4700/firmware/helper.hex" ]
[ -x "$bin/JBX4700" ] && [ -f "$bin/JBX4700Help/index.html" ]
echo "installed copy works without the build tree"
