# Turns the window's own artwork (the SVG files beside this script) into one
# C++ source with a constant per file, byte for byte: the file social/x.svg
# becomes SOCIAL_X, declared in src/widgets/builtin_art.hpp.
# Run as: cmake -DOUTPUT=<file.cpp> -DASSET_DIR=<dir> -P embed_assets.cmake
file(GLOB_RECURSE files RELATIVE "${ASSET_DIR}" "${ASSET_DIR}/*.svg")
list(SORT files)
set(body "// Generated at build time from libs/ui/assets/*.svg. Do not edit.\n")
string(APPEND body "#include \"widgets/builtin_art.hpp\"\n\n")
string(APPEND body "namespace kelvane_launcher_ui::widgets::art {\n\n")
foreach(file IN LISTS files)
  file(READ "${ASSET_DIR}/${file}" hex HEX)
  file(SIZE "${ASSET_DIR}/${file}" size)
  # Every byte escaped: no character of the file can end the literal early.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "\\.svg$" "" name "${file}")
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" name "${name}")
  string(TOUPPER "${name}" name)
  string(APPEND body "extern const std::string_view ${name}{\"${escaped}\", ${size}};\n")
endforeach()
string(APPEND body "\n}  // namespace kelvane_launcher_ui::widgets::art\n")
# Written only on change, so that unchanged artwork does not recompile (the
# text holds no "@": every byte of the files is escaped).
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${body}" @ONLY)
