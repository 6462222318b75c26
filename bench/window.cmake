# Host time per pass through the visible main window, beside the engine alone and the wire time.
add_executable(window_bench ${CMAKE_CURRENT_SOURCE_DIR}/window_bench.cpp)
target_link_libraries(window_bench PRIVATE jbx_program_gui jbx_automation jbx_usbfn jbx_simboard jbx_ui Qt6::Test
  ${CMAKE_DL_LIBS})
target_compile_definitions(window_bench PRIVATE JBX_CTRL_MODULE="$<TARGET_FILE:JBX_Ctrl>")
add_dependencies(window_bench JBX_Ctrl)
