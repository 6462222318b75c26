#!/usr/bin/env bash
# The real program under Xvfb (the xcb platform, not offscreen) on a simulated board: it must show its main
# window and end cleanly through File > Exit.
#   smoke.sh ROOT BIN_DIR CONTROL_MODULE
set -euo pipefail
root=$1 bin=$2 module=$3
dir=$(mktemp -d /tmp/jbx-smoke-XXXXXX)
trap 'rm -rf "$dir"' EXIT
export JBX_CLASS_REGISTRY="$dir/classes.reg" JBX_USB_TRANSPORT=sim QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$dir"
"$bin/jbx-regsvr" "$module" >/dev/null
xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/scripts/program-session" "$bin/JBX4700"
