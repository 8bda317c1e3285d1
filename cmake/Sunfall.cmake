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
# case becomes a ctest entry labelled FOLDER.
function(sunfall_tests folder)
  cmake_parse_arguments(A "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${folder} ${srcs})
  target_compile_options(test_${folder} PRIVATE ${SUNFALL_WARNINGS})
  target_link_libraries(test_${folder} PRIVATE ${A_LINK} sunfall_test_support GTest::gmock GTest::gtest_main)
  target_precompile_headers(test_${folder} PRIVATE <gtest/gtest.h>)
  gtest_discover_tests(test_${folder}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${folder}
    DISCOVERY_TIMEOUT 60)
endfunction()
