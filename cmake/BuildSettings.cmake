# Every value the product is built with lives here, once, as a cache variable.
# The code reads them only through the generated header kelvane_build/settings.hpp.
set(KELVANE_DISPLAY_VERSION "${PROJECT_VERSION}" CACHE STRING "The launcher's own version")
set(KELVANE_APP_ID "com.orvik.launcher" CACHE STRING
    "Reverse-DNS application identifier (also the bundle and code-signing identifier)")
set(KELVANE_BUNDLE_ID_PREFIX "com.orvik." CACHE STRING
    "Reverse-DNS prefix for products without a bundle identifier of their own")
set(KELVANE_DOWNLOAD_BASE "https://downloads.orvik.example" CACHE STRING
    "Base address of the maker's download server")
set(KELVANE_FEED_HOST "feed.orvik.example" CACHE STRING
    "Host of the maker's release-information feed service (reached over HTTPS)")
set(KELVANE_WEBSITE "https://orvik.example" CACHE STRING "The maker's product web site")
set(KELVANE_GITHUB_API "https://api.github.com" CACHE STRING "Source-hosting REST API base")
set(KELVANE_GITHUB_WEB "https://github.com" CACHE STRING "Source-hosting web base")
set(KELVANE_LAUNCHER_REPO "orvik/orvik-launcher" CACHE STRING
    "The launcher's repository path on the source-hosting service")
set(KELVANE_GITHUB_ORG "orvik" CACHE STRING
    "The maker's organisation account on the source-hosting service")
set(KELVANE_PRODUCT_BUNDLE_PREFIX "com.orvik.desktop." CACHE STRING
    "Reverse-DNS prefix of the bundle identifiers of the built-in catalog's products")
set(KELVANE_SIGNING_TAG "OVL1" CACHE STRING "Four-character signing-context tag")
set(KELVANE_BUILTIN_PUBLIC_KEY
    "BLDM8KsIFwWY3yGO6n85k6NxMywISyvShUOhD6qiQaTN6SPezaOl/bBlO5wWTLQQXn4CIWMWQ7RhaJVNauDqAi0="
    CACHE STRING "Built-in ECDSA P-256 public key (uncompressed point, Base64)")
set(KELVANE_BUILTIN_KEY_ID "f0119f9c7215e50f" CACHE STRING
    "Key id of the built-in key: first 16 hex characters of SHA-256 of its Base64 text")
set(KELVANE_SIGNING_TEAM "ORVIK12345" CACHE STRING "The maker's code-signing team identifier")
set(KELVANE_TAMSEL_BUNDLE_ID "com.orvik.tamsel" CACHE STRING "Bundle identifier of the Tamsel app")
set(KELVANE_TAMSEL_DOWNLOAD_PAGE "https://orvik.example/tamsel/download" CACHE STRING
    "The vendor's download page for Tamsel")

# Product pictures are fetched from "{base}/{folder}/{product}/{name}.jpg".
# The maker's catalog lists none and leaves both empty; a build that shows
# features and pictures on the details pages (the demo) names them here,
# with a JSON file of them per product (libs/core/cmake/EmbedCatalog.cmake
# reads it).
set(KELVANE_PICTURE_BASE "" CACHE STRING "First part of product picture addresses (empty: none)")
set(KELVANE_PICTURE_FOLDER "" CACHE STRING "Second part of product picture addresses (empty: none)")
set(KELVANE_PRODUCT_DETAILS "" CACHE FILEPATH
    "JSON file of the built-in products' features and pictures (empty: none)")

# Trust anchors for TLS: empty uses the system's certificate store; a PEM
# file replaces it (the demo build trusts only the certificate authority it
# made for its own server on this computer).
set(KELVANE_TLS_CA_FILE "" CACHE FILEPATH
    "PEM file of the certificate authorities the launcher trusts (empty: the system store)")
# The macOS tools the installer and the machine profile run. Empty: the
# system's own tools where macOS keeps them. Elsewhere the default is our
# stand-ins, copied into the build tree (tools/macos-stand-ins).
if(APPLE)
  set(_default_macos_tools "")
else()
  set(_default_macos_tools "${CMAKE_BINARY_DIR}/macos-stand-ins")
endif()
set(KELVANE_MACOS_TOOLS "${_default_macos_tools}" CACHE PATH
    "Folder holding hdiutil, ditto, codesign, xattr, open, sysctl, sw_vers and system_profiler (empty: macOS's own)")

string(LENGTH "${KELVANE_SIGNING_TAG}" _tag_len)
if(NOT _tag_len EQUAL 4)
  message(FATAL_ERROR "KELVANE_SIGNING_TAG must be four characters")
endif()

# The stand-ins go wherever a build in this tree names them. The folder is
# globbed at every build, so a tree configured before a stand-in was added
# (the demo's build-demo/) copies it too.
string(FIND "${KELVANE_MACOS_TOOLS}" "${CMAKE_BINARY_DIR}/" _tools_in_tree)
if(_tools_in_tree EQUAL 0)
  file(GLOB _stand_ins CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/macos-stand-ins/*)
  list(FILTER _stand_ins EXCLUDE REGEX "\\.md$")
  file(COPY ${_stand_ins} DESTINATION ${KELVANE_MACOS_TOOLS}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_stand_ins})
endif()

# The header only declares the settings and the values live in one generated
# source (compiled into kelvane_base), so a changed value recompiles that one
# file instead of every file that includes the header. configure_file leaves
# an unchanged output alone, so the header keeps its time stamp.
set(_kelvane_settings
  display_version KELVANE_DISPLAY_VERSION
  app_id KELVANE_APP_ID
  bundle_id_prefix KELVANE_BUNDLE_ID_PREFIX
  download_base KELVANE_DOWNLOAD_BASE
  feed_host KELVANE_FEED_HOST
  website KELVANE_WEBSITE
  github_api KELVANE_GITHUB_API
  github_web KELVANE_GITHUB_WEB
  launcher_repo KELVANE_LAUNCHER_REPO
  github_org KELVANE_GITHUB_ORG
  product_bundle_prefix KELVANE_PRODUCT_BUNDLE_PREFIX
  signing_tag KELVANE_SIGNING_TAG
  builtin_public_key KELVANE_BUILTIN_PUBLIC_KEY
  builtin_key_id KELVANE_BUILTIN_KEY_ID
  signing_team KELVANE_SIGNING_TEAM
  tamsel_bundle_id KELVANE_TAMSEL_BUNDLE_ID
  tamsel_download_page KELVANE_TAMSEL_DOWNLOAD_PAGE
  tls_ca_file KELVANE_TLS_CA_FILE
  macos_tools KELVANE_MACOS_TOOLS)
set(KELVANE_SETTINGS_DECLARATIONS "")
set(KELVANE_SETTINGS_DEFINITIONS "")
list(LENGTH _kelvane_settings _n)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _kelvane_settings ${_i} _name)
  list(GET _kelvane_settings ${_j} _var)
  string(REPLACE "\\" "\\\\" _value "${${_var}}")
  string(REPLACE "\"" "\\\"" _value "${_value}")
  string(APPEND KELVANE_SETTINGS_DECLARATIONS "extern const char* const ${_name};  // ${_var}\n")
  string(APPEND KELVANE_SETTINGS_DEFINITIONS "const char* const ${_name} = \"${_value}\";\n")
endforeach()

set(KELVANE_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated/include)
set(KELVANE_GENERATED_SETTINGS ${CMAKE_BINARY_DIR}/generated/settings.cpp)
configure_file(${CMAKE_SOURCE_DIR}/cmake/settings.hpp.in
               ${KELVANE_GENERATED_INCLUDE}/kelvane_build/settings.hpp @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/settings.cpp.in ${KELVANE_GENERATED_SETTINGS} @ONLY)
