# The execution engine's passes per second on a simulated board, beside the wire time of a pass.
add_executable(run_bench ${CMAKE_CURRENT_SOURCE_DIR}/run_bench.cpp)
target_link_libraries(run_bench PRIVATE jbx_program_core jbx_automation jbx_usbfn jbx_simboard jbx_ui
  benchmark::benchmark ${CMAKE_DL_LIBS})
target_compile_definitions(run_bench PRIVATE JBX_CTRL_MODULE="$<TARGET_FILE:JBX_Ctrl>")
add_dependencies(run_bench JBX_Ctrl)
