# The operator program's status log and script file.
add_executable(program_bench ${CMAKE_CURRENT_LIST_DIR}/program_bench.cpp)
target_link_libraries(program_bench PRIVATE jbx_program_core benchmark::benchmark_main)
