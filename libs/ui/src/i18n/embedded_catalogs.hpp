#pragma once
// The catalog texts compiled into the program (generated source, see
// libs/ui/i18n/embed_catalogs.cmake). Each is UTF-8 in the catalog format.
namespace kelvane_launcher_ui::i18n::embedded {

extern const char CATALOG_RU[];
extern const char CATALOG_ZH_CN[];
extern const char CATALOG_DE[];
extern const char CATALOG_FR[];
extern const char CATALOG_PT_BR[];
extern const char CATALOG_ES[];
extern const char CATALOG_CS[];
extern const char CATALOG_PL[];
extern const char CATALOG_HU[];
extern const char CATALOG_JA[];
extern const char CATALOG_AR[];
// The English source texts: every key the other catalogs must translate.
// Not a catalog of the program (English is the fallback); the catalog check reads it.
extern const char CATALOG_EN[];

}  // namespace kelvane_launcher_ui::i18n::embedded
