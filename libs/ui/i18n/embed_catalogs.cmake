# Turns the message catalogs (data files) into one C++ source with a string
# constant per language, so the program carries its translations inside.
# Run as: cmake -DOUTPUT=<file.cpp> -DCATALOG_DIR=<dir> -P embed_catalogs.cmake
set(codes ru zh-CN de fr pt-BR es cs pl hu ja ar)
set(body "// Generated at build time from libs/ui/i18n/catalogs/*.tsv. Do not edit.\n")
string(APPEND body "#include \"i18n/embedded_catalogs.hpp\"\n\n")
string(APPEND body "namespace kelvane_launcher_ui::i18n::embedded {\n\n")
foreach(code IN LISTS codes ITEMS en)
  file(READ "${CATALOG_DIR}/${code}.tsv" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(TOUPPER "${code}" name)
  string(REPLACE "-" "_" name "${name}")
  string(APPEND body "extern const char CATALOG_${name}[] = \"${escaped}\";\n")
endforeach()
string(APPEND body "\n}  // namespace kelvane_launcher_ui::i18n::embedded\n")
# Rewrite only on change so that an unchanged catalog set does not recompile.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUTPUT}" "${body}")
endif()
