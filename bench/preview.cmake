# The picture list's black-and-white preview.
add_executable(preview_bench ${CMAKE_CURRENT_LIST_DIR}/preview_bench.cpp)
target_link_libraries(preview_bench PRIVATE jbx_program_core Qt6::Gui benchmark::benchmark_main)
