# Sourced by the shell sessions: a scratch folder removed on exit, a private class registry with the
# module registered in it, the simulated board and its trace. Takes the commands' folder and the module.
bin=$1 module=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export JBX_CLASS_REGISTRY=$work/classes.reg JBX_USB_TRANSPORT=sim JBX_SIM_TRACE=$work/trace.log
"$bin/jbx-regsvr" "$module" >/dev/null
