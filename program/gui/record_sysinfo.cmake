# Install step: records the desktop's system-information tool, when one is installed, in the machine's
# keys beside the program (machine.reg, in the class registry's format), where the about box looks it up.
# Without a tool the file is left out, and System Info says that it is unavailable.
set(keys "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${JBX_INSTALL_BINDIR}/machine.reg")
find_program(jbx_sysinfo_tool NAMES hardinfo2 hardinfo kinfocenter gnome-system-monitor NO_CACHE)
if(jbx_sysinfo_tool)
  # Backslashes and quotes are escaped as the registry file's quoted strings need them.
  string(REPLACE "\\" "\\\\" path "${jbx_sysinfo_tool}")
  string(REPLACE "\"" "\\\"" path "${path}")
  file(WRITE "${keys}" "; The machine's keys that the operator program reads.\n"
                        "[SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\n\"PATH\"=\"${path}\"\n")
  message(STATUS "System information tool: ${jbx_sysinfo_tool} (recorded in ${keys})")
else()
  message(STATUS "No system information tool found; ${keys} not written")
endif()
