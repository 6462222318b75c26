# Firmware download against the simulated board: host time per byte and progress redraws.
add_executable(firmware_bench ${CMAKE_CURRENT_LIST_DIR}/firmware_bench.cpp)
target_link_libraries(firmware_bench PRIVATE jbx_automation jbx_ctrl_interface jbx_usbfn jbx_simboard jbx_ui
  benchmark::benchmark ${CMAKE_DL_LIBS})
target_compile_definitions(firmware_bench PRIVATE JBX_CTRL_MODULE="$<TARGET_FILE:JBX_Ctrl>")
add_dependencies(firmware_bench JBX_Ctrl)
