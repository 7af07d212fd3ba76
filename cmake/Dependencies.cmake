find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# -pthread on every compile, as GLib's packages already put it on some: it
# defines _REENTRANT, which the standard headers look at, and a precompiled
# header made without it is refused by a source compiled with it (and the
# other way round). The shared precompiled headers of
# cmake/KelvaneLibrary.cmake need one set of flags everywhere.
add_compile_options(-pthread)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
if(KELVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KELVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
