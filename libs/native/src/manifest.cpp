/*
 * Stores install records as a JSON document whose "apps" object maps identifiers to records. load
 * moves damaged bytes aside and starts empty, but leaves a file it cannot read in place and marks
 * the manifest unreadable. save honours that mark: it reads the file again and merges its records
 * or moves it aside before writing. read is the quiet variant, which turns every problem into an
 * empty manifest and leaves the file alone.
 */
#include "kelvane_launcher_native/manifest.hpp"

#include <system_error>

#include "install/json_reader.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_native/paths.hpp"

namespace kelvane_launcher_native::manifest {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;
using kelvane_base::json::Json;
using kelvane_base::json::OrderedJson;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::manifest";
// Far beyond the records of every product there is; a larger file is not ours.
constexpr std::uint64_t kMaxManifest = 16ull * 1024 * 1024;

// Refuses a bad path instead of repairing it, because a repaired path would name a different file
// when the record is read back.
Result<std::string> path_text(const fs::path& p) {
  std::string s = p.string();
  if (!kelvane_base::text::is_valid_utf8(s)) {
    return fail("path is not valid UTF-8: {}", p.string());
  }
  return s;
}

Result<std::string> string_field(const Json& v, std::string_view what) {
  if (!v.is_string()) return fail("{} for `{}`", install_json::invalid_type(v, "a string"), what);
  return v.get<std::string>();
}

}  // namespace

// One path that is not valid UTF-8 fails the whole record, so a file list is never stored with
// gaps.
Result<OrderedJson> to_json(const Record& record) {
  auto path = path_text(record.path);
  if (!path.ok()) return path.error_value();
  OrderedJson files = OrderedJson::array();
  for (const auto& f : record.files) {
    auto t = path_text(f);
    if (!t.ok()) return t.error_value();
    files.push_back(*t);
  }
  OrderedJson o = OrderedJson::object();
  o["version"] = record.version;
  o["kind"] = std::string(kelvane_launcher_core::platform::name(record.kind));
  o["path"] = *path;
  o["installed_at"] = record.installed_at;
  o["files"] = std::move(files);
  o["needs_root"] = record.needs_root;
  return o;
}

// Version, kind, path and installed_at are required, while files and needs_root may be absent and
// then keep the defaults of Record. The first problem found decides the message.
Result<Record> record_from_json(const Json& v) {
  if (!v.is_object()) return fail("{}", install_json::invalid_type(v, "struct Record"));
  Record r;
  // The pointer it returns leads into v, so it may be used only while v is alive.
  auto need = [&](const char* key) -> Result<const Json*> {
    auto it = v.find(key);
    if (it == v.end()) return fail("missing field `{}`", key);
    return &*it;
  };
  auto version = need("version");
  if (!version.ok()) return version.error_value();
  auto vs = string_field(**version, "version");
  if (!vs.ok()) return vs.error_value();
  r.version = *vs;

  auto kind = need("kind");
  if (!kind.ok()) return kind.error_value();
  auto k = kelvane_launcher_core::platform::package_kind_from_json(**kind);
  if (!k.ok()) return k.error_value();
  r.kind = *k;

  auto path = need("path");
  if (!path.ok()) return path.error_value();
  auto ps = string_field(**path, "path");
  if (!ps.ok()) return ps.error_value();
  r.path = *ps;

  auto at = need("installed_at");
  if (!at.ok()) return at.error_value();
  auto when = kelvane_base::json::get_i64(**at, "installed_at");
  if (!when.ok()) return when.error_value();
  r.installed_at = *when;

  if (auto it = v.find("files"); it != v.end()) {
    if (!it->is_array()) return fail("{}", install_json::invalid_type(*it, "a sequence"));
    for (const auto& f : *it) {
      auto s = string_field(f, "files");
      if (!s.ok()) return s.error_value();
      r.files.emplace_back(*s);
    }
  }
  if (auto it = v.find("needs_root"); it != v.end()) {
    if (!it->is_boolean()) return fail("{}", install_json::invalid_type(*it, "a boolean"));
    r.needs_root = it->get<bool>();
  }
  return r;
}

namespace {

// Only identifiers inside "apps" may repeat; the later record wins there.
bool apps_object(const std::vector<std::string>& keys) {
  return keys.size() == 1 && keys[0] == "apps";
}

// All or nothing: one bad record fails the text, and the message starts with that record's
// identifier. load then sets the whole file aside instead of quietly dropping a single record.
Result<Manifest> parse_text(std::string_view text) {
  auto parsed = install_json::parse(text, apps_object);
  if (!parsed.parsed) return fail("{}", parsed.error.text());
  const Json& doc = parsed.parsed->value;
  if (!doc.is_object()) return fail("{}", install_json::invalid_type(doc, "struct Manifest"));
  auto apps = doc.find("apps");
  if (apps == doc.end()) return fail("missing field `apps`");
  if (!apps->is_object()) return fail("{}", install_json::invalid_type(*apps, "a map"));
  Manifest m;
  for (auto it = apps->begin(); it != apps->end(); ++it) {
    auto r = record_from_json(it.value());
    if (!r.ok()) return fail("{}: {}", it.key(), r.error());
    m.apps[it.key()] = std::move(*r);
  }
  return m;
}

}  // namespace

fs::path kept_aside_path(const fs::path& path, std::int64_t now) {
  std::string base = path.filename().string() + ".unreadable-" + std::to_string(now);
  fs::path candidate = path.parent_path() / base;
  std::error_code ec;
  // Tries the plain name first, then numbered ones: for "apps.json" at time 1700 that is
  // "apps.json.unreadable-1700", then the same with "-1", "-2" and so on up to "-999".
  // symlink_status does not follow links, so a dangling link also counts as a taken name.
  for (int n = 1; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found && n < 1000;
       ++n) {
    candidate = path.parent_path() / (base + "-" + std::to_string(n));
  }
  return candidate;
}

Manifest Manifest::read(const fs::path& path) {
  auto file = kelvane_base::stored_file::read(path, kMaxManifest);
  if (!file.read()) return {};
  auto m = parse_text(file.bytes);
  return m.ok() ? std::move(*m) : Manifest{};
}

std::optional<fs::path> keep_aside(const fs::path& path, std::string_view problem, std::string_view going_on) {
  std::error_code ec;
  // The new name is in the same folder, so the rename stays on one file system and needs no
  // copying.
  fs::path aside = kept_aside_path(path, paths::now());
  fs::rename(path, aside, ec);
  if (ec) {
    kelvane_base::log::error(kTarget, "{} is damaged ({}) and couldn't be kept aside ({}); {}", path.string(),
                             problem, ec.message(), going_on);
    return std::nullopt;
  }
  kelvane_base::log::warn(kTarget, "{} is damaged ({}); kept it as {} and {}", path.string(), problem,
                          aside.string(), going_on);
  return aside;
}

namespace {

// The empty manifest used from here on would replace the file on the next
// save; the bytes that did not parse are kept where a person can still
// recover them.
void keep_records_aside(const fs::path& path, const std::string& problem) {
  (void)keep_aside(path, problem, "started with no install records");
}

}  // namespace

// Separates three cases: a missing file is a normal first start, an unreadable one is left alone
// and marked, and an oversized or unparsable one is moved aside. The order matters, because the
// second test would otherwise catch missing files too.
Manifest Manifest::load(const fs::path& path) {
  auto file = kelvane_base::stored_file::read(path, kMaxManifest);
  if (file.state == kelvane_base::stored_file::State::Missing) return {};
  if (!file.read() && !file.oversized) {
    // Not read is not damaged: the records may be whole behind a permission
    // or a thing put in the file's place. They stay where they are, and no
    // save writes over them while they cannot be read.
    kelvane_base::log::error(kTarget,
                             "{} can't be read ({}); it is left as it is, nothing is written over it until it "
                             "can be read, and the launcher starts without its install records",
                             path.string(), file.problem);
    Manifest m;
    m.unreadable = file.problem;
    return m;
  }
  // An oversized file keeps the reader's own message; a file that was read but did not parse gets
  // the parser's message below.
  std::string problem = file.problem;
  if (file.read()) {
    auto m = parse_text(file.bytes);
    if (m.ok()) return std::move(*m);
    problem = m.error();
  }
  keep_records_aside(path, problem);
  return {};
}

Result<Manifest> Manifest::parse(std::string_view text) { return parse_text(text); }

Result<std::string> Manifest::render() const {
  OrderedJson apps_json = OrderedJson::object();
  for (const auto& [id, record] : apps) {
    auto r = to_json(record);
    if (!r.ok()) return r.error_value();
    apps_json[id] = std::move(*r);
  }
  OrderedJson doc = OrderedJson::object();
  doc["apps"] = std::move(apps_json);
  return kelvane_base::json::dump_pretty(doc);
}

Status Manifest::save(const fs::path& path) {
  // This branch may add records to apps, so a save can leave the manifest in memory with more
  // entries than before.
  if (unreadable) {
    // Loaded without the file's records: look again before writing.
    auto file = kelvane_base::stored_file::read(path, kMaxManifest);
    if (!file.read() && !file.oversized && file.state != kelvane_base::stored_file::State::Missing) {
      return fail("couldn't replace {} (it can't be read: {}, so it was left as it is)", path.string(),
                  file.problem);
    }
    if (file.read()) {
      // With a and b in the file and b and c in memory, the result holds a from the file and b and
      // c from memory.
      auto held = parse_text(file.bytes);
      if (held.ok()) {
        // Readable again: its records join the ones made since, which win.
        for (auto& [id, record] : held->apps) apps.try_emplace(id, std::move(record));
        kelvane_base::log::info(kTarget, "{} can be read again; its records are kept", path.string());
      } else {
        keep_records_aside(path, held.error());
      }
    } else if (file.oversized) {
      keep_records_aside(path, file.problem);
    }
    // The early return above leaves the mark set, so the next save looks at the file again.
    unreadable.reset();
  }
  // Rendering comes before the write, so a record that cannot be turned into JSON leaves the
  // stored file untouched.
  auto text = render();
  if (!text.ok()) return text.error_value();
  return paths::write_atomic(path, std::string_view(*text));
}

}  // namespace kelvane_launcher_native::manifest
