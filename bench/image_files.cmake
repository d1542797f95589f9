# One panel frame written as TIFF and as DICOM against writing the raw file, same run, same folder.
if(TARGET ostrel_image_files)
  add_executable(bench_image_files ${CMAKE_CURRENT_LIST_DIR}/image_files_bench.cpp)
  target_link_libraries(bench_image_files PRIVATE ostrel_image_files benchmark::benchmark)
  ostrel_target_defaults(bench_image_files)
endif()
