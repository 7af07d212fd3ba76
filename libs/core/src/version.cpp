/*
 * Parses version text into numbers and identifier lists, orders versions by SemVer precedence and
 * writes them back as text. The lenient parse tidies tags and Debian-style or two-part versions,
 * then leaves the grammar to parse_strict. Ordering looks at the three numbers first and then at
 * the pre-release identifiers. The functions share no mutable state, and text that doesn't fit
 * gives nullopt.
 */
#include "kelvane_launcher_core/version.hpp"

#include "kelvane_base/text.hpp"

#include <algorithm>
#include <charconv>

namespace kelvane_launcher_core::version {
namespace {

// Tags and bundle versions come from outside; a bound keeps a hostile one
// from costing anything.
constexpr std::size_t max_text_bytes = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Empty text is not a number; without this check all_of would answer true for it.
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// "0" is accepted and "01" refused, as SemVer allows no leading zeros in the core numbers.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;  // above 2^64-1
  return n;
}

// With the flag set, "01" fails but "0a1" passes, since only all-digit identifiers are numeric.
// One bad identifier fails the whole list.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_without_leading_zero) {
  std::vector<std::string> out;
  for (std::string_view id : kelvane_base::text::split(s, '.')) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
  }
  return out;
}

// Numeric identifiers are unbounded in SemVer; without leading zeros the
// longer one is the larger.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  // At equal length the byte order of digits is also their numeric order.
  return a.compare(b) <=> 0;
}

// A numeric identifier ranks below one with letters, so "9" comes before "alpha". Two with letters
// compare by bytes, so "RC" comes before "rc".
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) return compare_numeric(a, b);
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse_strict(std::string_view text) {
  std::string_view build_text, pre_text;
  bool has_build = false, has_pre = false;
  // The build part is cut off first because it may contain hyphens: in "1.0.0+a-b" the hyphen
  // starts no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    build_text = text.substr(plus + 1);
    text = text.substr(0, plus);
    has_build = true;
  }
  // Only the first hyphen splits, so "1.0.0-x-y" has the pre-release "x-y".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre_text = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }
  auto core = kelvane_base::text::split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version v;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (has_pre) {
    auto ids = identifiers(pre_text, true);
    if (!ids) return std::nullopt;
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = identifiers(build_text, false);
    if (!ids) return std::nullopt;
    v.build = std::move(*ids);
  }
  return v;
}

std::optional<Version> parse(std::string_view text) {
  text = kelvane_base::text::trim(text);
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Measured after trimming and after one leading "v" is gone, and before the text is copied.
  if (text.empty() || text.size() > max_text_bytes) return std::nullopt;

  // Debian-style "1.2.3~rc1-2": the revision after "-" goes, "~" marks the pre-release.
  std::string s(text);
  // Only a "~" triggers this: "1.2.3~rc1-2" becomes "1.2.3-rc1", while "1.2.3-2" keeps "2" as its
  // pre-release.
  if (s.find('~') != std::string::npos) {
    if (auto dash = s.find('-'); dash != std::string::npos) s.resize(dash);
    std::replace(s.begin(), s.end(), '~', '-');
  }
  if (auto v = parse_strict(s)) return v;

  // Two-part versions such as "3.4" or "3.4-beta" mean "3.4.0...".
  std::size_t cut = s.find_first_of("+-");
  std::string_view core = std::string_view(s).substr(0, cut);
  std::string_view rest = cut == std::string::npos ? std::string_view() : std::string_view(s).substr(cut);
  auto parts = kelvane_base::text::split(core, '.');
  if (parts.size() != 2 || !all_digits(parts[0]) || !all_digits(parts[1])) return std::nullopt;
  // "3.4-beta" becomes "3.4" + ".0" + "-beta". The strict parser still refuses "3.04" for its
  // leading zero.
  return parse_strict(std::string(core) + ".0" + std::string(rest));
}

// Build metadata is left out, so 1.0.0+a and 1.0.0+b are equal here and neither is newer than the
// other.
std::strong_ordering precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  std::size_t shared = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  // When the shared identifiers are equal, the longer list wins: rc.1 ranks above rc.
  return a.pre.size() <=> b.pre.size();
}

bool is_newer(const Version& a, const Version& b) { return precedence(a, b) > 0; }

std::string to_string(const Version& v) {
  std::string out = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
  auto join = [&out](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out += lead;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) out += '.';
      out += ids[i];
    }
  };
  // The pre-release must come before the build, the order in which parse_strict takes them apart.
  join('-', v.pre);
  join('+', v.build);
  return out;
}

}  // namespace kelvane_launcher_core::version
