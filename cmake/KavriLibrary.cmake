# One static library per source folder. Sources are globbed so that adding a
# file never means editing a shared CMake list.
function(kavri_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.h)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# One test executable per test folder, linked with the shared test main.
function(kavri_tests name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE kavri_test_support ${ARGN})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KAVRI_TEST_DATA=${CMAKE_BINARY_DIR}/testdata;KAVRI_SHARED_DIR=${CMAKE_SOURCE_DIR}/../shared"
    DISCOVERY_TIMEOUT 60)
endfunction()
