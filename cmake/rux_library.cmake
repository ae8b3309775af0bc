# rux_library(<name> DEPS <targets...>)
#
# Declares the static library of one folder under src/: every .cpp of the folder tree
# except *_test.cpp and *_bench.cpp. Its *_test.cpp files form one test program,
# <name>_tests, registered with CTest. Sources are globbed so that a new file needs no
# edit here; CONFIGURE_DEPENDS makes Ninja notice new files.
function(rux_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources ${sources})
  list(FILTER lib_sources EXCLUDE REGEX "_(test|bench)\\.cpp$")
  set(test_sources ${sources})
  list(FILTER test_sources INCLUDE REGEX "_test\\.cpp$")

  add_library(${name} STATIC ${lib_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  rux_use_pch(${name})

  if(RUX_BUILD_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    rux_use_pch(${name}_tests)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "RUX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# One precompiled header, built once by rux_base and reused by every other target.
function(rux_use_pch target)
  if(target STREQUAL "rux_base")
    target_precompile_headers(rux_base PRIVATE ${PROJECT_SOURCE_DIR}/src/pch.hpp)
  else()
    target_precompile_headers(${target} REUSE_FROM rux_base)
  endif()
endfunction()
