/*
 * Parses http and https URLs into normalized parts, so that equal addresses compare equal and
 * checks on the host see its final form. Fragment and query are cut off first, curl splits what
 * remains, and the host and path are then rewritten by the WHATWG-style helpers here. A host takes
 * one of three routes: bracketed IPv6, IPv4 when its last label is a number, or an ASCII domain.
 * Any part that cannot be normalized refuses the whole URL.
 */
#include "ov_launcher_feed/url.hpp"

#include "kelvane_base/text.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <unicode/uidna.h>

#include <array>
#include <memory>
#include <vector>

namespace ov_launcher_feed {
namespace {

struct CurlUrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

// curl allocates the text, so it is copied and released with curl_free. A part the URL does not
// have comes back as nullopt, not as an empty string.
std::optional<std::string> get_part(CURLU* h, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(h, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// ------------------------------------------------------------ IPv4 (WHATWG)

// One part of a WHATWG IPv4 address: decimal, 0x-hex or 0-octal; an empty
// text after the prefix is 0. Values are capped above 2^32: they fail anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    // Hex letters are read in any radix and weeded out here, along with the 8 in "08", whose
    // leading zero makes it octal.
    if (d >= radix) return std::nullopt;
    v = v * radix + d;
    // Keeps long digit strings from wrapping around to a small, valid-looking number; the next
    // step from 2^40 still fits in 64 bits.
    if (v > (std::uint64_t{1} << 40)) v = std::uint64_t{1} << 40;
  }
  return v;
}

// Returns at least one part, even for empty text, so callers may use back() straight away.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  // One trailing dot is allowed, so "1.2.3.4." is judged by its "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Digits alone are enough, even where ipv4_number would refuse them: "a.09" is sent to
  // parse_ipv4 and rejected there instead of passing as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes the others leave. "127.1" has two numbers, so the limit is
  // 2^24, and 127 shifted by 24 plus 1 gives 127.0.0.1. With four numbers the limit is 256.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
         std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

// ------------------------------------------------------------ IPv6 (WHATWG)

std::optional<std::string> parse_ipv6(std::string_view inner) {
  // inet_pton needs a terminated string, which a view does not promise.
  std::string text(inner);
  std::array<unsigned char, 16> addr{};
  if (inet_pton(AF_INET6, text.c_str(), addr.data()) != 1) return std::nullopt;
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (addr[2 * i] << 8) | addr[2 * i + 1];
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // The strict comparison keeps the first of equal runs, and as best_len starts at 1 a lone zero
    // is never compressed.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // A piece before the run has already written one colon, so only a run at the start needs
      // both: 2001:db8:0:0:0:0:0:1 becomes [2001:db8::1].
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    unsigned v = pieces[i];
    // Runs at least once, so a zero piece is written as "0".
    do {
      piece.insert(piece.begin(), digits[v & 15]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ------------------------------------------------------------ domains

const UIDNA* uts46() {
  // Nontransitional processing with the bidi and joiner checks, as WHATWG's
  // "domain to ASCII" asks; ICU instances are immutable and thread-safe.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    // A failed open is remembered as null for the life of the process, and domain_to_ascii then
    // refuses every domain.
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

bool forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?':
    case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  // The length cap also keeps the int32_t casts below in range.
  if (!idna || domain.size() > 4096) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                       out.data(), static_cast<int32_t>(out.size()), &info,
                                       &status);
  // A result too long for the buffer ends here too, as ICU reports the overflow as a failure, so
  // len fits in out afterwards.
  if (U_FAILURE(status)) return std::nullopt;
  // WHATWG runs UTS #46 with CheckHyphens and VerifyDnsLength off.
  constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                               UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                               UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  if (out.empty()) return std::nullopt;
  // Checked on the output, because the mapping can turn other characters into forbidden ASCII
  // ones.
  for (unsigned char c : out)
    if (forbidden_domain_char(c) || c >= 0x80) return std::nullopt;
  return out;
}

std::optional<std::string> serialize_host(std::string_view host) {
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return std::nullopt;
    return parse_ipv6(host.substr(1, host.size() - 2));
  }
  auto ascii = domain_to_ascii(host);
  if (!ascii) return std::nullopt;
  // The test follows the ASCII mapping, so an address typed in full-width digits is still
  // recognized as IPv4.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ------------------------------------------------------------ path

bool is_single_dot(std::string_view s) {
  return s == "." || s == "%2e" || s == "%2E";
}
bool is_double_dot(std::string_view s) {
  // Two characters can only be the literal dots; longer text may spell one or both as %2e in
  // either case.
  if (s.size() == 2) return s == "..";
  std::string lower = kelvane_base::text::to_lower_ascii(s);
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// "%" is not in the set, so escapes already in the path stay as they are and are not encoded
// twice.
bool in_path_encode_set(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
         c == '`' || c == '{' || c == '}';
}

// WHATWG path state for a special URL, on a path that begins with "/".
std::string normalize_path(std::string_view raw) {
  std::vector<std::string> out;
  std::size_t start = 1;
  while (true) {
    std::size_t slash = raw.find('/', start);
    bool last = slash == std::string_view::npos;
    std::string_view seg = raw.substr(start, last ? std::string_view::npos : slash - start);
    if (is_double_dot(seg)) {
      // At the root there is nothing to remove, so "/../a" becomes "/a".
      if (!out.empty()) out.pop_back();
      // A closing dot segment leaves an empty one behind to keep the trailing slash: "/a/b/.."
      // becomes "/a/".
      if (last) out.emplace_back();
    } else if (is_single_dot(seg)) {
      if (last) out.emplace_back();
    } else {
      std::string encoded;
      static constexpr char hex[] = "0123456789ABCDEF";
      for (unsigned char c : seg) {
        if (in_path_encode_set(c)) {
          encoded += '%';
          encoded += hex[c >> 4];
          encoded += hex[c & 15];
        } else {
          encoded += static_cast<char>(c);
        }
      }
      out.push_back(std::move(encoded));
    }
    if (last) break;
    start = slash + 1;
  }
  std::string path;
  for (const auto& s : out) path += "/" + s;
  return path.empty() ? "/" : path;
}

}  // namespace

std::string Url::origin() const {
  std::string o = scheme + "://" + host;
  if (port) o.append(":").append(std::to_string(*port));
  return o;
}

std::optional<Url> parse_url(std::string_view text) {
  if (text.empty() || text.size() > 65536) return std::nullopt;
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F || c == '\\') return std::nullopt;
  if (!kelvane_base::text::is_valid_utf8(text)) return std::nullopt;

  // The first "#" starts the fragment and the first "?" before it the query,
  // in every state of the WHATWG parser; curl only sees what comes before.
  Url url;
  std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }

  std::unique_ptr<CURLU, CurlUrlFree> h(curl_url());
  if (!h) return std::nullopt;
  std::string copy(text);
  // The path is left as written, since normalize_path resolves the dot segments, including the
  // escaped ones. NUL bytes were refused above, so c_str() covers the whole text.
  if (curl_url_set(h.get(), CURLUPART_URL, copy.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
    return std::nullopt;

  auto scheme = get_part(h.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  url.scheme = kelvane_base::text::to_lower_ascii(*scheme);
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;

  if (get_part(h.get(), CURLUPART_ZONEID)) return std::nullopt;
  if (get_part(h.get(), CURLUPART_OPTIONS)) return std::nullopt;
  url.username = get_part(h.get(), CURLUPART_USER).value_or("");
  url.password = get_part(h.get(), CURLUPART_PASSWORD).value_or("");

  auto host = get_part(h.get(), CURLUPART_HOST);
  if (!host) return std::nullopt;
  auto serialized = serialize_host(*host);
  if (!serialized) return std::nullopt;
  url.host = std::move(*serialized);

  if (auto port = get_part(h.get(), CURLUPART_PORT)) {
    unsigned long p = 0;
    for (char c : *port) {
      if (c < '0' || c > '9') return std::nullopt;
      p = p * 10 + static_cast<unsigned>(c - '0');
      // Tested after each digit, so a long port cannot overflow p.
      if (p > 65535) return std::nullopt;
    }
    bool is_default = (url.scheme == "http" && p == 80) || (url.scheme == "https" && p == 443);
    if (!is_default) url.port = static_cast<std::uint16_t>(p);
  }

  std::string raw_path = get_part(h.get(), CURLUPART_PATH).value_or("/");
  // normalize_path starts reading after the first character and relies on it being a slash.
  if (raw_path.empty() || raw_path.front() != '/') raw_path.insert(raw_path.begin(), '/');
  url.path = normalize_path(raw_path);
  return url;
}

}  // namespace ov_launcher_feed
