# One static library per source folder. Sources are globbed so that adding a
# file never means editing a shared CMake list.

# A faster linker than the default, when one is installed: the test programs
# are large, and the default linker spent much of a clean build on them.
option(KAVRI_FAST_LINKER "Link with mold (or lld) when installed" ON)
if(KAVRI_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(_linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${_linker}" KAVRI_HAS_LINKER_${_linker})
    if(KAVRI_HAS_LINKER_${_linker})
      add_link_options(-fuse-ld=${_linker})
      break()
    endif()
  endforeach()
endif()

option(KAVRI_PCH "Precompile the heavy headers every file includes" ON)

# Headers nearly every file parses: Qt's core containers and JSON, the
# standard library, and (where linked) QCoro and GoogleTest. Precompiled once
# per target, they are most of what a clean build used to spend.
set(KAVRI_PCH_CORE
    <QByteArray> <QDateTime> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QList>
    <QObject> <QString> <QStringList> <QUrl> <QUuid>
    <algorithm> <functional> <map> <memory> <optional> <string> <tuple> <utility> <vector>)
set(KAVRI_PCH_CORO <QCoroTask>)
set(KAVRI_PCH_TEST <gmock/gmock.h> <gtest/gtest.h>)

# Precompiles the common headers for `target`; `kinds` picks the extras
# (CORO, TEST) the target can include.
function(kavri_precompile target)
  if(NOT KAVRI_PCH)
    return()
  endif()
  set(_headers ${KAVRI_PCH_CORE})
  foreach(_kind ${ARGN})
    list(APPEND _headers ${KAVRI_PCH_${_kind}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()

option(KAVRI_UNITY "Compile the sources of each library and test program in batches (unity build)" OFF)
set(KAVRI_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")

# A batch is one compiler run over several sources: the precompiled headers
# are loaded, and the inline code they share is compiled, once per batch
# instead of once per file. Files of one target must therefore not define
# the same name in an anonymous namespace.
function(kavri_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${KAVRI_UNITY} UNITY_BUILD_BATCH_SIZE ${KAVRI_UNITY_BATCH})
  if(KAVRI_UNITY)
    # GCC takes an included .cpp for a header and warns about every fixture
    # of an anonymous namespace that a TEST_F derives from.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(kavri_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.h)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
  kavri_unity(${name})
  if("QCoro6::Core" IN_LIST ARGN)
    kavri_precompile(${name} CORO)
  else()
    kavri_precompile(${name})
  endif()
endfunction()

# How many ctest entries each test program is split into: one process runs
# many cases (a process per case cost more than the cases themselves), and a
# few shards let ctest -j keep every core busy.
set(KAVRI_TEST_SHARDS 2 CACHE STRING "ctest entries per test program")

# One test executable per test folder, linked with the shared test main. Each
# program is registered as KAVRI_TEST_SHARDS ctest entries ("<name>/<i>"); a
# failing entry prints only its failures (run the program with --gtest_filter
# to rerun one case).
function(kavri_tests name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "" "SHARDS" "")
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE kavri_test_support ${_arg_UNPARSED_ARGUMENTS})
  kavri_precompile(${name} CORO TEST)
  kavri_unity(${name})
  set(_shards ${KAVRI_TEST_SHARDS})
  if(_arg_SHARDS)
    set(_shards ${_arg_SHARDS})
  endif()
  math(EXPR _last "${_shards} - 1")
  foreach(_i RANGE ${_last})
    add_test(NAME ${name}/${_i} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}/${_i} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KAVRI_TEST_DATA=${PROJECT_BINARY_DIR}/testdata;KAVRI_SHARED_DIR=${PROJECT_SOURCE_DIR}/../shared;GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_i}")
  endforeach()
endfunction()
