# Picture loading and frame packing.
add_executable(picture_bench ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp)
target_link_libraries(picture_bench PRIVATE jbx_picture Qt6::Gui PkgConfig::TURBOJPEG PkgConfig::GIFLIB
  benchmark::benchmark_main)
# The control's file helpers.
target_include_directories(picture_bench PRIVATE ${PROJECT_SOURCE_DIR}/control)
