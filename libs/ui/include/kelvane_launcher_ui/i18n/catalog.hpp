#pragma once
// One language's message catalog: the parsed form of its tab-separated text.
// English is both the key and the fallback, so a lookup that finds nothing
// leaves the caller showing the English text.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvane_launcher_ui::i18n::catalog {

// Hashes std::string and std::string_view alike, so lookups by view never
// build a temporary string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

struct Template {
  std::vector<std::string> literals;  // always one more than names
  std::vector<std::string> names;
  std::string translation;

  // The placeholder values when text matches, in the order of names.
  std::optional<std::vector<std::string>> match(std::string_view text) const;
};

// A backslash before n, t or a backslash stands for LF, TAB or a backslash;
// any other backslash is kept as written.
std::string unescape(std::string_view field);

// Splits a "@msg" source into literals and placeholder names; nothing when
// the source is no template (an unclosed "{" or two placeholders side by side).
std::optional<Template> parse_template(std::string_view source);

struct Catalog {
  TextMap<std::string> plain;
  TextMap<TextMap<std::string>> contexts;
  TextMap<std::string> ids;
  TextMap<std::vector<std::string>> plurals;
  TextMap<std::string> messages;
  std::vector<Template> templates;  // longest literals first

  // Faulty lines are skipped with a warning: logged, or collected into
  // `warnings` instead when the caller passes a list.
  static Catalog parse(std::string_view text, std::vector<std::string>* warnings = nullptr);

  // The translation of an English text without context, or nothing.
  std::optional<std::string_view> plain_text(std::string_view english) const;
};

}  // namespace kelvane_launcher_ui::i18n::catalog
