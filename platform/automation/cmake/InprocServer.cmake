# jbx_inproc_server(<target>): makes a MODULE or SHARED target an in-process server: no "lib" prefix, hidden
# symbols, and an export list of exactly DllCanUnloadNow, DllGetClassObject, DllRegisterServer and
# DllUnregisterServer (declare them extern "C" with default visibility).
set(JBX_INPROC_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/inproc_exports.map CACHE INTERNAL "")

function(jbx_inproc_server target)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${JBX_INPROC_EXPORTS_MAP}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${JBX_INPROC_EXPORTS_MAP})
endfunction()
