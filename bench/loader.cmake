# The firmware download against the simulated board (included by bench/CMakeLists.txt).
add_executable(loader_bench ${CMAKE_CURRENT_LIST_DIR}/loader_bench.cpp)
target_link_libraries(loader_bench PRIVATE Jbx4700Ldr jbx_wdm jbx_simboard benchmark::benchmark)
