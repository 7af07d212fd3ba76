option(KELVANE_PCH "Precompile the heavy third-party headers" ON)

# The same few template-heavy headers (JSON, fmt, GoogleTest) are parsed by
# almost every source; precompiling them roughly halves build time. One
# precompiled header costs as much as several sources, so there are two in
# all, each made by a small target of its own that every library and program
# (or every test program) reuses: no target waits for another's sources.
# A reused header serves only sources compiled with the flags and macros it
# was made with (any other gets a -Winvalid-pch warning and parses it all), so
# the makers carry only the third-party libraries' macros, which every user
# has too, and -pthread is on every compile (cmake/Dependencies.cmake).
# A libFuzzer build gives some libraries flags of their own, so there every
# target makes its own.
#   kelvane_precompile(<target> [TEST])
function(kelvane_precompile target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(NOT KELVANE_PCH)
    return()
  endif()
  set(headers <nlohmann/json.hpp> <fmt/format.h> <string> <string_view> <vector>
      <optional> <variant> <filesystem> <functional> <map>)
  set(owner kelvane_pch_library)
  set(deps nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog)
  if(ARG_TEST)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    set(owner kelvane_pch_tests)
    list(APPEND deps GTest::gtest GTest::gmock)
  endif()
  if(KELVANE_FUZZ)
    target_precompile_headers(${target} PRIVATE ${headers})
    return()
  endif()
  if(NOT TARGET ${owner})
    set(source ${CMAKE_BINARY_DIR}/generated/${owner}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Makes the shared precompiled header (cmake/KelvaneLibrary.cmake).\n")
    add_library(${owner} OBJECT ${source})
    target_link_libraries(${owner} PRIVATE ${deps})
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# kelvane_library(<target> [DEPS <targets...>] [TEST_DEPS <targets...>]
#                  [SLOW_TESTS <Suite.Name...>])
# One library per folder: public headers in include/, sources in src/, one
# test executable from tests/*.cpp. Globs keep parallel work from colliding in
# shared CMake files; CONFIGURE_DEPENDS picks up new files without a re-run.
# CTest runs each test in a process of its own, and once more the whole test
# program in one process, so that no test leans on a process-wide cell that
# another left behind. SLOW_TESTS get a longer time limit of their own and
# stay out of that one-process run.
# Every time limit is for a test that hangs, not a measure of speed: the
# suite run at twice the cores with every core busy takes several times as
# long as on an idle machine, and under the sanitizers longer again.
function(kelvane_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;SLOW_TESTS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    kelvane_precompile(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  if(KELVANE_BUILD_TESTS)
    file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_srcs)
      add_executable(${target}_tests ${test_srcs})
      target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                         ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      kelvane_precompile(${target}_tests TEST)
      target_compile_definitions(${target}_tests PRIVATE
        KELVANE_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 300
        PROPERTIES TIMEOUT 600)
      set(filter "*")
      if(ARG_SLOW_TESTS)
        list(JOIN ARG_SLOW_TESTS ":" slow)
        set(filter "*:-${slow}")
        # Discovered tests exist only when CTest runs, so their time limit is
        # set by a file CTest reads after the discovery.
        set(limits ${CMAKE_CURRENT_BINARY_DIR}/${target}_slow_tests.cmake)
        file(CONFIGURE OUTPUT ${limits}
             CONTENT "set_tests_properties(${ARG_SLOW_TESTS} PROPERTIES TIMEOUT 2400)\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${limits})
      endif()
      add_test(NAME OneProcess.${target}_tests COMMAND ${target}_tests --gtest_filter=${filter})
      set_tests_properties(OneProcess.${target}_tests PROPERTIES TIMEOUT 3600)
    endif()
  endif()
endfunction()
