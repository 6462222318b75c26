add_executable(control_bench ${CMAKE_CURRENT_SOURCE_DIR}/control_bench.cpp)
target_link_libraries(control_bench PRIVATE jbx_automation jbx_ctrl_interface jbx_usbfn jbx_simboard jbx_ui benchmark::benchmark
  ${CMAKE_DL_LIBS})
target_compile_definitions(control_bench PRIVATE JBX_CTRL_MODULE="$<TARGET_FILE:JBX_Ctrl>")
add_dependencies(control_bench JBX_Ctrl)
