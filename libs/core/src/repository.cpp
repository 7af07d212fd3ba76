/*
 * Reads the product list of a repository from JSON, writes it back in compact form, and checks
 * downloaded icons against their entry. read_products calls read_product for each item, which
 * opens the record with its list of known fields and hands nested parts to the readers for
 * localized text, icon and source. The first error ends the reading, so a list is accepted whole
 * or not at all. The exception is a source with an unknown tag, which is kept as Unsupported.
 */
#include "kelvane_launcher_core/repository.hpp"

#include "kelvane_base/digest.hpp"
#include "kelvane_base/text.hpp"

#include <array>
#include <limits>

namespace kelvane_launcher_core::repository {
namespace {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::json::Json;
using kelvane_base::json::OrderedJson;
using kelvane_base::json::Record;

// Absent and wrongly typed fields get different messages, and null counts as a wrong type. An
// empty string is accepted. The record name is only used in the message.
Result<std::string> required_text(const Record& r, std::string_view field, std::string_view record) {
  const Json* v = r.find(field);
  if (v == nullptr) return fail("missing field `{}` in {}", field, record);
  if (!v->is_string()) return fail("invalid type for `{}`, expected a string in {}", field, record);
  return v->get<std::string>();
}

// Both languages are required; there is no fallback from one to the other here.
Result<Localized> read_localized(const Json& v) {
  auto r = Record::open(v, {"en", "ar"});
  if (!r.ok()) return fail("{}, expected struct Localized", r.error());
  auto en = required_text(*r, "en", "struct Localized");
  if (!en.ok()) return en.error_value();
  auto ar = required_text(*r, "ar", "struct Localized");
  if (!ar.ok()) return ar.error_value();
  return Localized{std::move(*en), std::move(*ar)};
}

// Checks that the fields are there and have the right types. Whether the digest is well formed is
// not checked here; a malformed one simply never matches in icon_matches.
Result<RepositoryIcon> read_icon(const Json& v) {
  auto r = Record::open(v, {"url", "sha256", "size"});
  if (!r.ok()) return fail("{}, expected struct RepositoryIcon", r.error());
  RepositoryIcon icon;
  auto url = required_text(*r, "url", "struct RepositoryIcon");
  if (!url.ok()) return url.error_value();
  auto sha = required_text(*r, "sha256", "struct RepositoryIcon");
  if (!sha.ok()) return sha.error_value();
  const Json* size = r->find("size");
  if (size == nullptr) return fail("missing field `size` in struct RepositoryIcon");
  auto n = kelvane_base::json::get_u64(*size, "size");
  if (!n.ok()) return n.error_value();
  return RepositoryIcon{std::move(*url), std::move(*sha), *n};
}

// The members of a tagged variant, given as an object (the tag among them is
// skipped) or as the values after the tag.
Result<ProductSource> read_source_members(const std::string& tag, const Json& members) {
  if (tag == "orvik-channel") {
    auto r = Record::open(members, {"index"});
    if (!r.ok()) return r.error_value();
    auto index = required_text(*r, "index", "struct variant ProductSource::OrvikChannel");
    if (!index.ok()) return index.error_value();
    return ProductSource{OrvikChannel{std::move(*index)}};
  }
  if (tag == "wrenfold-catalog") {
    auto r = Record::open(members, {"index", "catalog"});
    if (!r.ok()) return r.error_value();
    auto index = required_text(*r, "index", "struct variant ProductSource::WrenfoldCatalog");
    if (!index.ok()) return index.error_value();
    auto catalog = required_text(*r, "catalog", "struct variant ProductSource::WrenfoldCatalog");
    if (!catalog.ok()) return catalog.error_value();
    return ProductSource{WrenfoldCatalog{std::move(*index), std::move(*catalog)}};
  }
  // The members of an unknown kind of source are not looked at, so one such product does not make
  // the list unreadable. A tag that is missing or not a string is still an error, raised in
  // read_source.
  return ProductSource{Unsupported{}};
}

// The tag may stand anywhere among the keys; the members are read once the
// variant is known.
Result<ProductSource> read_source(const Json& v) {
  if (v.is_array()) {
    if (v.empty() || !v[0].is_string()) return fail("invalid type for the tag, expected variant identifier");
    // The array form carries the tag first and the values behind it: ["wrenfold-catalog", "a",
    // "b"] passes the tag and ["a", "b"] on. An array with only the tag passes an empty array.
    Json rest = Json::array();
    for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(v[i]);
    return read_source_members(v[0].get<std::string>(), rest);
  }
  if (!v.is_object()) return fail("invalid type, expected a tagged ProductSource");
  auto type = v.find("type");
  if (type == v.end()) return fail("missing field `type`, expected variant identifier");
  if (!type->is_string()) return fail("invalid type for `type`, expected variant identifier");
  // The whole object is passed on, with "type" still in it.
  return read_source_members(type->get<std::string>(), v);
}

OrderedJson localized_json(const Localized& l) {
  OrderedJson o = OrderedJson::object();
  o["en"] = l.en;
  o["ar"] = l.ar;
  return o;
}

}  // namespace

Result<RepositoryProduct> read_product(const Json& value) {
  constexpr std::string_view what = "struct RepositoryProduct";
  // A new field has to be added in three places: this list, the reading code below, and
  // write_products_compact.
  auto r = Record::open(value, {"id", "name", "display_name", "app_id", "category", "tagline",
                                "icon", "page", "status", "stage", "order", "source"});
  if (!r.ok()) return fail("{}, expected {}", r.error(), what);
  RepositoryProduct p;
  // Each name is paired with a pointer to the member it fills, so the order of the pairs is also
  // the order in which missing fields are reported.
  for (auto [field, target] : std::array<std::pair<std::string_view, std::string*>, 5>{
           {{"id", &p.id}, {"name", &p.name}, {"app_id", &p.app_id}, {"status", &p.status},
            {"stage", &p.stage}}}) {
    auto t = required_text(*r, field, what);
    if (!t.ok()) return t.error_value();
    *target = std::move(*t);
  }
  // The only field that may be absent, in which case the member keeps its initial value. If
  // present it must be a string, so null is refused.
  if (const Json* dn = r->find("display_name")) {
    if (!dn->is_string()) return fail("invalid type for `display_name`, expected a string in {}", what);
    p.display_name = dn->get<std::string>();
  }
  for (auto [field, target] : std::array<std::pair<std::string_view, Localized*>, 3>{
           {{"category", &p.category}, {"tagline", &p.tagline}, {"page", &p.page}}}) {
    const Json* v = r->find(field);
    if (v == nullptr) return fail("missing field `{}` in {}", field, what);
    auto l = read_localized(*v);
    if (!l.ok()) return l.error_value();
    *target = std::move(*l);
  }
  const Json* icon = r->find("icon");
  if (icon == nullptr) return fail("missing field `icon` in {}", what);
  auto i = read_icon(*icon);
  if (!i.ok()) return i.error_value();
  p.icon = std::move(*i);
  const Json* order = r->find("order");
  if (order == nullptr) return fail("missing field `order` in {}", what);
  // The limits make the narrowing cast below lossless: 2147483648 is an error and does not wrap to
  // a negative order.
  auto o = kelvane_base::json::get_i64(*order, "order", std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
  if (!o.ok()) return o.error_value();
  p.order = static_cast<std::int32_t>(*o);
  const Json* source = r->find("source");
  if (source == nullptr) return fail("missing field `source` in {}", what);
  auto s = read_source(*source);
  if (!s.ok()) return s.error_value();
  p.source = std::move(*s);
  return p;
}

Result<std::vector<RepositoryProduct>> read_products(const Json& value) {
  if (!value.is_array()) return fail("invalid type, expected a sequence of struct RepositoryProduct");
  std::vector<RepositoryProduct> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    auto p = read_product(item);
    // One bad product refuses the whole list, and the products read before it are discarded.
    if (!p.ok()) return p.error_value();
    out.push_back(std::move(*p));
  }
  return out;
}

// Writes the form that read_products accepts, with the keys in the same order as the field list in
// read_product. The order is fixed, so equal lists give equal text. display_name is written even
// when it was absent in the input.
std::string write_products_compact(const std::vector<RepositoryProduct>& products) {
  OrderedJson list = OrderedJson::array();
  for (const RepositoryProduct& p : products) {
    OrderedJson o = OrderedJson::object();
    o["id"] = p.id;
    o["name"] = p.name;
    o["display_name"] = p.display_name;
    o["app_id"] = p.app_id;
    o["category"] = localized_json(p.category);
    o["tagline"] = localized_json(p.tagline);
    OrderedJson icon = OrderedJson::object();
    icon["url"] = p.icon.url;
    icon["sha256"] = p.icon.sha256;
    icon["size"] = p.icon.size;
    o["icon"] = std::move(icon);
    o["page"] = localized_json(p.page);
    o["status"] = p.status;
    o["stage"] = p.stage;
    o["order"] = p.order;
    OrderedJson source = OrderedJson::object();
    if (const auto* c = std::get_if<OrvikChannel>(&p.source)) {
      source["type"] = "orvik-channel";
      source["index"] = c->index;
    } else if (const auto* w = std::get_if<WrenfoldCatalog>(&p.source)) {
      source["type"] = "wrenfold-catalog";
      source["index"] = w->index;
      source["catalog"] = w->catalog;
    } else {
      // The tag that was read is not stored, so it cannot be written back. This tag matches no
      // known source, and reading it again gives Unsupported once more.
      source["type"] = "Unsupported";
    }
    o["source"] = std::move(source);
    list.push_back(std::move(o));
  }
  return kelvane_base::json::dump_compact(list);
}

// Tests run from cheap to costly: both size checks come before the hash, so bytes of the wrong
// length are never hashed. An empty input passes only if the entry records size 0 and the matching
// digest, and its address does not end in ".png".
bool icon_matches(const RepositoryIcon& icon, std::string_view bytes) {
  if (bytes.size() > MAX_ICON_BYTES) return false;
  if (bytes.size() != icon.size) return false;
  // The recorded digest is put in lower case first, because read_icon stores it as it was written.
  if (kelvane_base::sha256_hex(bytes) != kelvane_base::text::to_lower_ascii(icon.sha256)) return false;
  const std::string url = kelvane_base::text::to_lower_ascii(icon.url);
  // Only addresses ending in ".png", in any letter case, get this extra test of the first eight
  // bytes. For others, size and digest decide alone.
  if (url.ends_with(".png")) {
    static constexpr unsigned char png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (bytes.size() < 8) return false;
    for (std::size_t i = 0; i < 8; ++i) {
      // The cast matters where char is signed: the first table value, 137, would otherwise be
      // compared with a negative number and never match.
      if (static_cast<unsigned char>(bytes[i]) != png[i]) return false;
    }
  }
  return true;
}

}  // namespace kelvane_launcher_core::repository
