option(KELVANE_PCH "Precompile the heavy third-party headers" ON)

# The same few template-heavy headers (JSON, fmt, GoogleTest) are parsed by
# almost every source; parsing them once per target roughly halves build time.
function(kelvane_precompile target)
  if(KELVANE_PCH)
    target_precompile_headers(${target} PRIVATE
      <nlohmann/json.hpp> <fmt/format.h> <string> <string_view> <vector>
      <optional> <variant> <filesystem> <functional> <map> ${ARGN})
  endif()
endfunction()

# kelvane_library(<target> [DEPS <targets...>])
# One library per folder: public headers in include/, sources in src/, one
# test executable from tests/*.cpp. Globs keep parallel work from colliding in
# shared CMake files; CONFIGURE_DEPENDS picks up new files without a re-run.
function(kelvane_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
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
      kelvane_precompile(${target}_tests <gtest/gtest.h>)
      target_compile_definitions(${target}_tests PRIVATE
        KELVANE_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120)
    endif()
  endif()
endfunction()
