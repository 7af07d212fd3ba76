# Fuzz targets: one program per fuzz/<name>.cpp of a library, each defining
# LLVMFuzzerTestOneInput over one reader.
#   With KELVANE_FUZZ (clang only) they are libFuzzer programs:
#     CC=clang CXX=clang++ cmake -B build-fuzz -DKELVANE_FUZZ=ON -DKELVANE_BUILD_TESTS=OFF \
#       -DKELVANE_BUILD_BENCH=OFF && cmake --build build-fuzz --target fuzz_index ...
#   and run from the seeds, with a scratch folder first (libFuzzer adds the
#   inputs it finds to the first folder named):
#     mkdir -p corpus && build-fuzz/libs/launcher-feed/fuzz_index -max_total_time=60 \
#       corpus libs/launcher-feed/fuzz/seeds/fuzz_index
#   Otherwise they are linked with a replay driver, built with everything
#   else, and each runs once as a test over its seeds in fuzz/seeds/<name>/
#   (cuts, byte changes and random inputs included), so no target rots and
#   every build gives each reader a short workout.
option(KELVANE_FUZZ "Build the libFuzzer targets of the document and stored-file readers (needs clang)" OFF)
if(KELVANE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KELVANE_FUZZ needs clang++ (libFuzzer)")
endif()
if(NOT KELVANE_FUZZ)
  add_library(kelvane_fuzz_replay STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz/replay_main.cpp)
  # The same targets built with Debian's clang and their seeds replayed: a
  # construct that g++ takes and clang refuses fails here, not in the next
  # fuzzing session (scripts/fuzz-clang.sh, unoptimised to stay cheap). The
  # sanitizer build leaves it out: it checks code, not compilers.
  if(KELVANE_BUILD_TESTS AND NOT KELVANE_SANITIZE)
    add_test(NAME fuzz_targets_build_with_clang
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fuzz-clang.sh ${CMAKE_BINARY_DIR}/fuzz-clang)
    set_tests_properties(fuzz_targets_build_with_clang PROPERTIES TIMEOUT 1800 LABELS fuzz)
  endif()
endif()

# kelvane_fuzz_instrument(<library>)
# A reader's bugs are as often in the libraries under it (JSON records, the
# settings text, the release feed) as in its own code: the library and every
# library of ours that it links, directly or not, get libFuzzer's coverage
# and AddressSanitizer, so the fuzzer is guided through all of them and
# AddressSanitizer sees all of them. Imported (system) libraries stay as
# they are.
function(kelvane_fuzz_instrument library)
  set(pending ${library})
  set(seen)
  while(pending)
    list(POP_FRONT pending t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(instrumented ${t} KELVANE_FUZZ_INSTRUMENTED)
      if(NOT instrumented)
        target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link,address)
        set_target_properties(${t} PROPERTIES KELVANE_FUZZ_INSTRUMENTED ON)
      endif()
      get_target_property(links ${t} LINK_LIBRARIES)
      if(links)
        list(APPEND pending ${links})
      endif()
    endif()
    get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
endfunction()

# kelvane_fuzz_targets(<library>)
function(kelvane_fuzz_targets library)
  file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  if(KELVANE_FUZZ)
    kelvane_fuzz_instrument(${library})
  endif()
  foreach(src ${fuzz_srcs})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${library})
    kelvane_precompile(${name})
    if(KELVANE_FUZZ)
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
    else()
      target_link_libraries(${name} PRIVATE kelvane_fuzz_replay)
      if(KELVANE_BUILD_TESTS)
        set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${name})
        if(EXISTS ${seeds})
          add_test(NAME ${name} COMMAND ${name} ${seeds})
        else()
          add_test(NAME ${name} COMMAND ${name})
        endif()
        set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
      endif()
    endif()
  endforeach()
endfunction()
