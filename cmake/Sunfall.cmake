# Helpers shared by the folders' CMake files.

set(SUNFALL_WARNINGS -Wall -Wextra)

# sunfall_library(NAME [LINK targets...])
# A static library of every .cpp below the calling folder (subfolders
# included), with the project root on the include path so headers are
# included as "folder/File.h".
function(sunfall_library name)
  cmake_parse_arguments(A "" "" "LINK;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SUNFALL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_LINK})
endfunction()

# sunfall_tests(FOLDER [LINK targets...])
# One GoogleTest executable, test_FOLDER, from tests/FOLDER/*.cpp; each test
# program runs as a few ctest shards labelled FOLDER.
function(sunfall_tests folder)
  cmake_parse_arguments(A "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${folder} ${srcs})
  target_compile_options(test_${folder} PRIVATE ${SUNFALL_WARNINGS})
  target_link_libraries(test_${folder} PRIVATE ${A_LINK} sunfall_test_support GTest::gmock GTest::gtest_main)
  target_precompile_headers(test_${folder} PRIVATE <gtest/gtest.h> <nlohmann/json.hpp>)
  # Test code is not where the time goes at run time (the libraries keep
  # their optimisation), but optimising it under the sanitizers costs about a
  # third of the build.
  target_compile_options(test_${folder} PRIVATE $<$<CONFIG:Debug>:-O0>)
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
