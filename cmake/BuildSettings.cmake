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

string(LENGTH "${KELVANE_SIGNING_TAG}" _tag_len)
if(NOT _tag_len EQUAL 4)
  message(FATAL_ERROR "KELVANE_SIGNING_TAG must be four characters")
endif()

set(KELVANE_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated/include)
configure_file(${CMAKE_SOURCE_DIR}/cmake/settings.hpp.in
               ${KELVANE_GENERATED_INCLUDE}/kelvane_build/settings.hpp @ONLY)
