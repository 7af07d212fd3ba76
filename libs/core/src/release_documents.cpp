/*
 * Builds releases from what GitHub publishes, by two routes. The JSON route parses an answer and
 * passes each release object to release_from_value, which keeps only assets with a valid file name
 * and an address below the repository's own download path. The other route needs no JSON:
 * tag_from_redirect takes the tag from a redirect address, parse_sha256sums reads the checksum
 * list, and release_from_sums composes the asset addresses from both. Fields that are not
 * essential fall back to a default or stay empty instead of failing the release.
 */
#include "kelvane_launcher_core/release_documents.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_launcher_core/time.hpp"
#include "kelvane_launcher_core/version.hpp"

namespace kelvane_launcher_core::release {
namespace {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::json::Json;

// Compared with size(), so this is a limit in bytes. A longer tag is refused, not shortened,
// because a shortened tag would name a different release.
constexpr std::size_t MAX_TAG = 64;
constexpr std::size_t MAX_MESSAGE = 200;
constexpr std::size_t MAX_NAME = 120;
constexpr std::size_t MAX_NOTES = 65'536;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view s) {
  for (char c : s) {
    if (!is_hex(c)) return false;
  }
  return true;
}

bool has_any(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

std::string release_page_base(std::string_view web, std::string_view repo) {
  return std::string(web) + "/" + std::string(repo) + "/releases";
}

// A bad name or address drops the asset. A missing or malformed digest or size only leaves that
// field unset, so a reader must expect assets without a checksum.
std::optional<Asset> asset_from_value(const Json& v, const std::string& download_base) {
  if (!v.is_object()) return std::nullopt;
  auto name = v.find("name");
  if (name == v.end() || !name->is_string()) return std::nullopt;
  Asset a;
  a.name = name->get<std::string>();
  if (!valid_file_name(a.name)) return std::nullopt;
  auto url = v.find("browser_download_url");
  if (url == v.end() || !url->is_string()) return std::nullopt;
  a.url = url->get<std::string>();
  if (!address_under(a.url, download_base)) return std::nullopt;
  auto digest = v.find("digest");
  if (digest != v.end() && digest->is_string()) {
    const std::string& d = digest->get_ref<const std::string&>();
    // 71 is the 7 characters of "sha256:" plus 64 hex digits. The digits are stored in lower case,
    // as parse_sha256sums does, so digests from both routes compare equal as text.
    if (d.size() == 71 && d.starts_with("sha256:") && all_hex(std::string_view(d).substr(7))) {
      a.sha256 = kelvane_base::text::to_lower_ascii(std::string_view(d).substr(7));
    }
  }
  auto size = v.find("size");
  if (size != v.end()) {
    if (size->is_number_unsigned()) {
      a.size = size->get<std::uint64_t>();
    } else if (size->is_number_integer() && size->get<std::int64_t>() >= 0) {
      a.size = static_cast<std::uint64_t>(size->get<std::int64_t>());
    }
  }
  return a;
}

}  // namespace

// Tells whether an address lies at or below a base. With the base "x/app", "x/app" and "x/app/one"
// pass, while "x/apple" fails because its remainder "le" does not start a new segment. The
// comparison is case-sensitive, and an empty base matches nothing.
bool address_under(std::string_view url, std::string_view base) {
  if (base.empty() || !url.starts_with(base)) return false;
  std::string_view rest = url.substr(base.size());
  // The text after the base must start a new segment, unless the base
  // already ended one: this is the host (and path) boundary.
  if (!base.ends_with('/') && !rest.empty() && rest.front() != '/') return false;
  // A query or fragment would end the path early, and URL parsers for web addresses may read a
  // backslash as a slash, which would shift the segment borders used below.
  if (has_any(rest, "#?\\")) return false;
  // Dot segments, also percent-encoded, would lead out of the base once the
  // address is normalised by whoever fetches it.
  std::size_t start = 0;
  // The bound is inclusive so that an empty remainder, or the empty piece after a final slash,
  // still passes through once. The step to end + 1 then takes start past the size and ends the
  // loop.
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string segment;
    std::string_view raw = rest.substr(start, end - start);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Only the encoded dot is decoded, in either case, and only for the comparison: ".%2E"
      // becomes ".." and is refused. The address itself is not changed.
      if (raw[i] == '%' && i + 2 < raw.size() && raw[i + 1] == '2' && (raw[i + 2] == 'e' || raw[i + 2] == 'E')) {
        segment += '.';
        i += 2;
      } else {
        segment += raw[i];
      }
    }
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// Escapes each byte outside the kept set: a space becomes %20, "é" becomes %C3%A9, and a slash
// becomes %2F, so the text stays one segment.
std::string encode_path_segment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Through a signed char, a byte above 0x7F would be negative and the shift below would index
    // outside the hex table.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '+';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

Result<Release> release_from_value(const Json& value, std::string_view repo, std::string_view web) {
  if (value.is_object()) {
    // GitHub reports errors as an object with a "message" text, so this is tested before the tag.
    // Such an object is an error even if it also has a tag.
    auto message = value.find("message");
    if (message != value.end() && message->is_string()) {
      const std::string& m = message->get_ref<const std::string&>();
      if (m == "Not Found") return fail("no releases yet");
      return fail("GitHub says: {}", kelvane_base::text::shorten(m, MAX_MESSAGE));
    }
  }
  if (!value.is_object()) return fail("no release found");
  auto tag = value.find("tag_name");
  if (tag == value.end() || !tag->is_string()) return fail("no release found");
  const std::string& tag_text = tag->get_ref<const std::string&>();
  if (tag_text.empty() || tag_text.size() > MAX_TAG) return fail("no release found");

  Release r;
  r.tag = tag_text;
  const std::string page_base = release_page_base(web, repo);
  auto html = value.find("html_url");
  // An address outside the repository's release pages is replaced by the page that lists the
  // releases, so html_url is always filled.
  if (html != value.end() && html->is_string() && address_under(html->get_ref<const std::string&>(), page_base)) {
    r.html_url = html->get<std::string>();
  } else {
    r.html_url = page_base;
  }
  const std::string download_base = page_base + "/download/";
  auto assets = value.find("assets");
  if (assets != value.end() && assets->is_array()) {
    for (const Json& item : *assets) {
      if (auto a = asset_from_value(item, download_base)) r.assets.push_back(std::move(*a));
    }
  }
  // The version may be none when the tag is not a version. The release is still returned;
  // parse_github_release_list is the one that skips it.
  r.version = version::parse(r.tag);
  auto name = value.find("name");
  if (name != value.end() && name->is_string() && !name->get_ref<const std::string&>().empty()) {
    r.name = kelvane_base::text::shorten(name->get_ref<const std::string&>(), MAX_NAME);
  } else {
    r.name = r.tag;
  }
  auto published = value.find("published_at");
  if (published != value.end() && published->is_string()) {
    r.published_at = time::parse_rfc3339(published->get_ref<const std::string&>());
  }
  auto body = value.find("body");
  if (body != value.end() && body->is_string()) {
    r.notes = kelvane_base::text::shorten(body->get_ref<const std::string&>(), MAX_NOTES);
  }
  auto pre = value.find("prerelease");
  r.prerelease = pre != value.end() && pre->is_boolean() && pre->get<bool>();
  return r;
}

Result<Release> parse_github_release(std::string_view text, std::string_view repo, std::string_view web) {
  auto parsed = kelvane_base::json::parse_strict(text);
  if (!parsed.ok()) return fail("unreadable answer from GitHub ({})", parsed.error());
  return release_from_value(*parsed, repo, web);
}

// Picks by version, not by position or date. Entries that cannot be read or have no version are
// passed over, and a list with nothing suitable gives a success without a release. Only an
// unreadable answer or one that is not an array is an error.
Result<std::optional<Release>> parse_github_release_list(std::string_view text, std::string_view repo,
                                                         bool prereleases, std::string_view web) {
  auto parsed = kelvane_base::json::parse_strict(text);
  if (!parsed.ok()) return fail("unreadable answer from GitHub ({})", parsed.error());
  if (!parsed->is_array()) return fail("unexpected answer from GitHub");
  std::optional<Release> best;
  for (const Json& item : *parsed) {
    if (item.is_object()) {
      auto draft = item.find("draft");
      if (draft != item.end() && draft->is_boolean() && draft->get<bool>()) continue;
    }
    auto r = release_from_value(item, repo, web);
    if (!r.ok() || !r->version) continue;
    // Either sign is enough to count as a prerelease: a prerelease part in the version or the flag
    // set on the release.
    if (!prereleases && (!r->version->pre.empty() || r->prerelease)) continue;
    if (!best || version::is_newer(*r->version, *best->version)) best = std::move(*r);
  }
  return best;
}

// Reads lines of a digest, white space and a file name, where "*" may stand before the name. Lines
// that do not fit are skipped without an error, so the result can be shorter than the text, or
// empty.
std::vector<Sha256Sum> parse_sha256sums(std::string_view text) {
  std::vector<Sha256Sum> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = kelvane_base::text::trim(line);

    std::size_t i = 0;
    std::size_t digest_end = std::string_view::npos;
    while (i < line.size()) {
      // next_char moves i on, so the start of the character is remembered first; otherwise the
      // digest would include the white space.
      std::size_t at = i;
      if (kelvane_base::text::is_white_space(kelvane_base::text::next_char(line, i))) {
        digest_end = at;
        break;
      }
    }
    if (digest_end == std::string_view::npos) continue;
    const std::string_view digest = line.substr(0, digest_end);
    // i is past the first white-space character; skip the rest of the run.
    while (i < line.size()) {
      std::size_t j = i;
      if (!kelvane_base::text::is_white_space(kelvane_base::text::next_char(line, j))) break;
      i = j;
    }
    while (i < line.size() && line[i] == '*') ++i;
    // Only the first run of white space separates, so a name with spaces inside is kept whole.
    const std::string_view name = line.substr(i);
    if (digest.size() != 64 || !all_hex(digest) || !valid_file_name(name)) continue;
    out.push_back(Sha256Sum{kelvane_base::text::to_lower_ascii(digest), std::string(name)});
  }
  return out;
}

// A checksum list has no sizes, so each asset gets size 0, which here means unknown. The list
// itself is added as a last asset without a digest. The tag is stored as given and encoded only in
// the addresses.
Release release_from_sums(std::string_view repo, std::string_view tag, const std::vector<Sha256Sum>& sums,
                          std::string_view web) {
  const std::string base = release_page_base(web, repo);
  const std::string encoded_tag = encode_path_segment(tag);
  const std::string download = base + "/download/" + encoded_tag + "/";
  Release r;
  r.tag = std::string(tag);
  r.version = version::parse(tag);
  r.name = std::string(tag);
  r.html_url = base + "/tag/" + encoded_tag;
  for (const Sha256Sum& s : sums) {
    r.assets.push_back(Asset{s.name, 0, download + encode_path_segment(s.name), s.sha256});
  }
  r.assets.push_back(Asset{"SHA256SUMS.txt", 0, download + "SHA256SUMS.txt", std::nullopt});
  return r;
}

std::optional<std::string> tag_from_redirect(std::string_view location, std::string_view repo,
                                             std::string_view web) {
  const std::string base = release_page_base(web, repo) + "/tag/";
  if (!location.starts_with(base)) return std::nullopt;
  const std::string_view rest = location.substr(base.size());
  if (rest.empty() || rest.size() > MAX_TAG) return std::nullopt;
  for (char c : rest) {
    // Encoded or nested tags are refused, since neither "%" nor "/" is allowed.
    // encode_path_segment leaves all accepted characters as they are, so release_from_sums arrives
    // at the same page address again.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '.' || c == '_' || c == '-';
    if (!ok) return std::nullopt;
  }
  return std::string(rest);
}

}  // namespace kelvane_launcher_core::release
