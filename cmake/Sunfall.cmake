# Helpers shared by the folders' CMake files.

set(SUNFALL_WARNINGS -Wall -Wextra)

# Unity builds (on by default; -DSUNFALL_UNITY=OFF compiles file by file): a
# target's .cpp files compile in batches, each batch one translation unit, so
# the standard, JSON and platform headers are parsed and their inline code
# generated once per batch rather than once per file. scripts/ci-cost showed
# the libraries and test programs costing 35-65 % less CPU this way. The
# files of a batch share one file scope: helpers in anonymous namespaces,
# file statics, `using namespace` and macros must not collide across a
# target's files (put a helper two files need in a header once; name
# file-local helpers and constants for what they do: kTipFontSize, not
# kFontSize). A file that cannot share opts out in its folder's
# CMakeLists.txt:
#   set_source_files_properties(X.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and a whole target with NO_UNITY. Batches follow the file names, so a new
# file can meet any other file of its target.
option(SUNFALL_UNITY "Compile libraries and test programs in unity batches" ON)
set(SUNFALL_UNITY_BATCH 8 CACHE STRING "Files per unity batch")
# The test programs' files define many fixtures and helpers of their own:
# they can join batches on their own schedule.
option(SUNFALL_UNITY_TESTS "Compile the test programs in unity batches too" ${SUNFALL_UNITY})

# The debug preset compiles without optimisation (-O0 -g1: under the
# sanitizers -O1 costs about 40 % more compile time and full debug info
# another 20 %). These libraries keep -O1: their numeric code is where the
# tests and the build's own model generation spend their run time.
set(SUNFALL_OPTIMISED_IN_DEBUG hmm scoring)
# Single files of other libraries whose per-pixel loops every screenshot
# and popover test runs (premultiplied-colour conversion, box blur): -O0
# makes them the costliest part of those tests, and they are small to
# compile optimised.
function(sunfall_optimise_in_debug)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Debug>:-O1>)
endfunction()
# Libraries built file by file: the toolkit's C-style files each keep their
# own file statics (trace flags, parameter tables), and they are large and
# light on headers, so batching would save little.
set(SUNFALL_NO_UNITY hmm)

function(sunfall_unity target)
  if(SUNFALL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SUNFALL_UNITY_BATCH})
    # A batch includes its .cpp files, so GCC takes a fixture in an anonymous
    # namespace for one declared in a header and warns about every TEST_F
    # built on it: true only of real headers, which keep to named namespaces.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# sunfall_library(NAME [LINK targets...])
# A static library of every .cpp below the calling folder (subfolders
# included), with the project root on the include path so headers are
# included as "folder/File.h".
function(sunfall_library name)
  cmake_parse_arguments(A "NO_UNITY" "" "LINK;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SUNFALL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_LINK})
  if(name IN_LIST SUNFALL_OPTIMISED_IN_DEBUG)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O1>)
  endif()
  if(NOT A_NO_UNITY AND NOT name IN_LIST SUNFALL_NO_UNITY)
    sunfall_unity(${name})
  endif()
endfunction()

# One precompiled header for every test program: GoogleTest, the JSON library
# and the platform's UI headers (through the UI test fixtures) are parsed
# once for the whole build instead of once per program.
function(sunfall_test_pch target)
  if(NOT TARGET sunfall_test_pch)
    set(src ${PROJECT_BINARY_DIR}/sunfall_test_pch.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// The test programs' precompiled header is built with this unit.\n")
    endif()
    add_library(sunfall_test_pch OBJECT ${src})
    target_compile_options(sunfall_test_pch PRIVATE ${SUNFALL_WARNINGS})
    target_link_libraries(sunfall_test_pch PRIVATE sunfall_test_support GTest::gmock GTest::gtest)
    target_precompile_headers(sunfall_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> [["tests/support/UiTest.h"]])
  endif()
  target_precompile_headers(${target} REUSE_FROM sunfall_test_pch)
endfunction()

# sunfall_tests(FOLDER [LINK targets...] [NO_UNITY])
# One GoogleTest executable, test_FOLDER, from tests/FOLDER/*.cpp; each test
# program runs as a few ctest shards labelled FOLDER.
function(sunfall_tests folder)
  cmake_parse_arguments(A "NO_UNITY" "" "LINK" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${folder} ${srcs})
  target_compile_options(test_${folder} PRIVATE ${SUNFALL_WARNINGS})
  target_link_libraries(test_${folder} PRIVATE ${A_LINK} sunfall_test_support GTest::gmock GTest::gtest_main)
  sunfall_test_pch(test_${folder})
  if(NOT A_NO_UNITY AND SUNFALL_UNITY_TESTS)
    sunfall_unity(test_${folder})
  endif()
  # A few shards per program rather than one process per test case: start-up
  # under the sanitizers costs more than most tests, and every test must hold
  # up in a shared process anyway.
  set(shards 4)
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${folder}.shard${i} COMMAND test_${folder} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${folder}.shard${i} PROPERTIES
      LABELS ${folder}
      ENVIRONMENT "GTEST_SHARD_INDEX=${i};GTEST_TOTAL_SHARDS=${shards}")
  endforeach()
endfunction()

# sunfall_write_library_links(FILE)
# Writes, at configure time, each library folder's direct links to the other
# library folders as the build has them (from the targets' LINK_LIBRARIES),
# one "library: link link" line per library: the layout check (tests/layout)
# reads the allowed links from here rather than from a table of its own.
function(sunfall_write_library_links file)
  set(lines "")
  foreach(folder IN LISTS SUNFALL_FOLDERS)
    if(NOT TARGET ${folder})
      continue()
    endif()
    get_target_property(libs ${folder} LINK_LIBRARIES)
    set(ours "")
    foreach(lib IN LISTS libs)
      if(lib IN_LIST SUNFALL_FOLDERS)
        list(APPEND ours ${lib})
      endif()
    endforeach()
    list(JOIN ours " " ours)
    string(APPEND lines "${folder}: ${ours}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${lines}" @ONLY)
endfunction()
