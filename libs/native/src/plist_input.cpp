#include "plist_input.hpp"

#include <cstdint>
#include <vector>

namespace kelvane_launcher_native::plist_input {

namespace {

// The walk of a binary plist visits a shared object once per reference; a
// real Info.plist has a few hundred objects.
constexpr std::size_t kMaxVisits = 65'536;

const std::string kNul = "a text holds a NUL character";
const std::string kDeep = "its values are nested too deeply";
const std::string kDamaged = "the binary form is damaged";

// ---- binary ("bplist00") ----

struct Binary {
  std::string_view data;
  std::uint64_t objects = 0;  // count
  std::uint64_t table = 0;    // where the offset table starts; objects lie before it
  unsigned offset_size = 0;
  unsigned ref_size = 0;

  std::optional<std::uint64_t> number(std::uint64_t at, unsigned size) const {
    if (size == 0 || size > 8 || at > data.size() || data.size() - at < size) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
  }

  std::optional<std::uint64_t> offset_of(std::uint64_t index) const {
    if (index >= objects) return std::nullopt;
    auto at = number(table + index * offset_size, offset_size);
    if (!at || *at < 8 || *at >= table) return std::nullopt;
    return at;
  }

  // The element count of the object at `at` and where its content starts.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> length(std::uint64_t at) const {
    unsigned char marker = static_cast<unsigned char>(data[at]);
    std::uint64_t n = marker & 0x0F;
    std::uint64_t content = at + 1;
    if (n == 0x0F) {
      auto int_marker = number(at + 1, 1);
      if (!int_marker || (*int_marker & 0xF0) != 0x10 || (*int_marker & 0x0F) > 3) return std::nullopt;
      unsigned size = 1u << (*int_marker & 0x0F);
      auto v = number(at + 2, size);
      if (!v) return std::nullopt;
      n = *v;
      content = at + 2 + size;
    }
    return std::pair{n, content};
  }

  // The content of `count` units of `unit` bytes must lie before the table.
  bool fits(std::uint64_t content, std::uint64_t count, std::uint64_t unit) const {
    if (content > table) return false;
    return count <= (table - content) / unit;
  }
};

std::optional<std::string> binary_refusal(std::string_view data) {
  if (data.size() < 8 + 32) return kDamaged;
  Binary b;
  b.data = data;
  const std::uint64_t trailer = data.size() - 32;
  b.offset_size = static_cast<unsigned char>(data[trailer + 6]);
  b.ref_size = static_cast<unsigned char>(data[trailer + 7]);
  b.objects = *b.number(trailer + 8, 8);
  const std::uint64_t top = *b.number(trailer + 16, 8);
  b.table = *b.number(trailer + 24, 8);
  if (b.offset_size == 0 || b.offset_size > 8 || b.ref_size == 0 || b.ref_size > 8) return kDamaged;
  if (b.objects == 0 || top >= b.objects || b.table < 8 || b.table > trailer) return kDamaged;
  if (b.objects > (trailer - b.table) / b.offset_size) return kDamaged;

  // The library turns UTF-16 text into UTF-8 and then insists that the
  // result has no NUL in it: such a text aborts the reader.
  for (std::uint64_t i = 0; i < b.objects; ++i) {
    auto at = b.offset_of(i);
    if (!at) return kDamaged;
    if ((static_cast<unsigned char>(data[*at]) >> 4) != 0x6) continue;
    auto len = b.length(*at);
    if (!len || !b.fits(len->second, len->first, 2)) return kDamaged;
    for (std::uint64_t u = 0; u < len->first; ++u) {
      std::uint64_t p = len->second + 2 * u;
      if (data[p] == '\0' && data[p + 1] == '\0') return kNul;
    }
  }

  // The library reads containers recursively; a cycle is endless nesting.
  std::vector<std::pair<std::uint64_t, std::size_t>> pending{{top, 1}};
  std::size_t visits = 0;
  while (!pending.empty()) {
    auto [index, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxDepth) return kDeep;
    if (++visits > kMaxVisits) return kDeep;
    auto at = b.offset_of(index);
    if (!at) return kDamaged;
    unsigned type = static_cast<unsigned char>(data[*at]) >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) continue;
    auto len = b.length(*at);
    if (!len) return kDamaged;
    std::uint64_t refs = len->first;
    if (type == 0xD) {
      if (refs > UINT64_MAX / 2) return kDamaged;
      refs *= 2;
    }
    if (!b.fits(len->second, refs, b.ref_size)) return kDamaged;
    for (std::uint64_t r = 0; r < refs; ++r) {
      auto child = b.number(len->second + r * b.ref_size, b.ref_size);
      if (!child || *child >= b.objects) return kDamaged;
      pending.emplace_back(*child, depth + 1);
    }
  }
  return std::nullopt;
}

// ---- XML ----

bool starts(std::string_view data, std::size_t at, std::string_view prefix) {
  return data.substr(at, prefix.size()) == prefix;
}

std::optional<std::string> xml_refusal(std::string_view data) {
  // XML allows no NUL; the library keeps one inside a text and then aborts
  // when that text is read.
  if (data.find('\0') != std::string_view::npos) return kNul;
  // The library reads elements recursively. Comments, CDATA sections,
  // declarations and processing instructions open nothing.
  std::size_t depth = 0;
  std::size_t at = 0;
  while ((at = data.find('<', at)) != std::string_view::npos) {
    std::string_view end = ">";
    if (starts(data, at, "<!--")) end = "-->";
    else if (starts(data, at, "<![CDATA[")) end = "]]>";
    std::size_t close = data.find(end, at + 1);
    if (close == std::string_view::npos) return std::nullopt;  // cut short: the library refuses it
    char next = at + 1 < data.size() ? data[at + 1] : '\0';
    if (next == '/') {
      if (depth > 0) --depth;
    } else if (next != '!' && next != '?' && data[close - 1] != '/') {
      if (++depth > kMaxDepth) return kDeep;
    }
    at = close + end.size();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> refusal(std::string_view data) {
  if (data.size() >= 8 && data.substr(0, 8) == "bplist00") return binary_refusal(data);
  return xml_refusal(data);
}

}  // namespace kelvane_launcher_native::plist_input
