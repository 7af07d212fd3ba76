#pragma once
// One release of a product and its downloadable files, whatever source
// described it, and the JSON form in which the launcher stores them.
#include "kelvane_base/json.hpp"
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/version.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_core::release {

struct Asset {
  std::string name;  // file name; must pass valid_file_name before it touches the disk
  std::uint64_t size = 0;  // bytes; 0 when the source states none
  std::string url;
  std::optional<std::string> sha256;  // as given by the source; compared exactly

  bool operator==(const Asset&) const = default;
};

struct Release {
  std::string tag;
  std::optional<version::Version> version;
  std::string name;
  std::optional<std::int64_t> published_at;  // Unix seconds
  std::string html_url;
  std::string notes;
  bool prerelease = false;
  std::vector<Asset> assets;

  // The version's text form when there is one, else the tag.
  std::string version_label() const;
  // What the release is called beside its product's name: the rest of its
  // name after the product's name and one space, when the name starts so and
  // goes on ("Orvik Notes 1.1.0 r1" of "Orvik Notes" is "1.1.0 r1", the way
  // signed channels name a build); otherwise version_label.
  std::string label_after(std::string_view product_name) const;

  bool operator==(const Release&) const = default;
};

// True when an asset name may be used as a file name on disk: 1 to 200
// bytes, not "..", no leading ".", no control characters and none of
// " * / : < > ? \ |.
bool valid_file_name(std::string_view name);

// JSON form: every key, in field order. Optional fields are written as null.
kelvane_base::json::OrderedJson to_json(const Asset& asset);
kelvane_base::json::OrderedJson to_json(const Release& release);
kelvane_base::json::OrderedJson to_json(const std::optional<Release>& release);  // null or object

// Reading a parsed value. Errors: "missing field `tag`", a type error whose
// expectation names "struct Release"/"struct Asset", and the like.
kelvane_base::Result<Asset> asset_from_json(const kelvane_base::json::Json& value);
kelvane_base::Result<Release> release_from_json(const kelvane_base::json::Json& value);
kelvane_base::Result<std::optional<Release>> optional_release_from_json(
    const kelvane_base::json::Json& value);

// Parses the text of a document that holds these records: strict JSON as
// kelvane_base::json::parse_strict, except that a key given twice fails with
// "duplicate field `{key}`". Owners of files with releases read them with it.
kelvane_base::Result<kelvane_base::json::Json> read_document(std::string_view text);

// read_document followed by the matching *_from_json.
kelvane_base::Result<Release> parse_release(std::string_view text);
kelvane_base::Result<std::optional<Release>> parse_optional_release(std::string_view text);

}  // namespace kelvane_launcher_core::release
