/*
 * Converts machine profiles to JSON and back, and reads requirements from JSON. Enums travel as
 * text through tables indexed by enumerator, and the same table serves both directions. Writing
 * builds one ordered object that is dumped in compact or pretty form. Reading opens each object
 * with its list of field names, takes the fields one by one and returns the first error, so a
 * caller gets a complete result or none. The writer and the reader name the fields separately, so
 * a change to one needs the same change in the other.
 */
#include "ov_machine/model.hpp"

#include "kelvane_base/text.hpp"

#include <array>
#include <limits>

namespace ov_machine::model {

namespace json = kelvane_base::json;
using json::Json;
using json::OrderedJson;
using kelvane_base::fail;

namespace {

// In this table and those below, an entry's position is the numeric value of its enumerator. The
// order must follow the enum's declaration; swapping two entries would silently change the meaning
// of stored text.
constexpr std::array<std::string_view, 4> kOs{"windows", "macos", "linux", "other"};
constexpr std::array<std::string_view, 4> kArch{"x64", "arm64", "x86", "other"};
constexpr std::array<std::string_view, 3> kFamily{"deb", "rpm", "other"};
constexpr std::array<std::string_view, 2> kLibc{"glibc", "musl"};
constexpr std::array<std::string_view, 3> kSession{"wayland", "x11", "none"};
constexpr std::array<std::string_view, 3> kGpuReq{"none", "recommended", "required"};
constexpr std::array<std::string_view, 6> kPlatform{"windows-x64", "windows-arm64", "macos-arm64",
                                                    "macos-x64",   "linux-x64",     "linux-arm64"};
// Package has no JSON form; these are its names for log records.
constexpr std::array<std::string_view, 7> kPackage{"Msi", "PortableZip", "Dmg",  "AppImage",
                                                   "Deb", "Rpm",         "TarGz"};

// Compares exactly, including case, and casts the position back to the enum: in kArch, "arm64" is
// at 1 and becomes the enumerator with value 1, while "ARM64" finds nothing.
template <class E, std::size_t N>
std::optional<E> from_table(const std::array<std::string_view, N>& table, std::string_view t) {
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i] == t) return static_cast<E>(i);
  }
  return std::nullopt;
}

// A value outside the table gives an empty view instead of reading past the end. A new enumerator
// therefore needs its text added here too, or it would be written as an empty string.
template <std::size_t N, class E>
std::string_view in_table(const std::array<std::string_view, N>& table, E v) {
  auto i = static_cast<std::size_t>(v);
  return i < N ? table[i] : std::string_view{};
}

// ---- writing

OrderedJson opt_text(const std::optional<std::string>& v) {
  // An unset value is written as null, so the key stays in the output. Both branches are wrapped
  // because the conditional operator needs a common type.
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}
// Also serves optional booleans such as rosetta_installed, where null, false and true are three
// different answers.
template <class N>
OrderedJson opt_num(const std::optional<N>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}
OrderedJson text_list(const std::vector<std::string>& v) {
  // Started as an explicit array so that an empty list is written as a list. The reader requires
  // these fields to be lists and refuses null.
  OrderedJson a = OrderedJson::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

// Fields appear in the output in the order they are assigned here. Unset ones are still written,
// as null, which keeps the set of keys the same for every profile.
OrderedJson to_ordered(const Profile& p) {
  OrderedJson o = OrderedJson::object();
  o["os"] = to_text(p.os);
  o["os_name"] = opt_text(p.os_name);
  o["os_version"] = opt_text(p.os_version);
  o["windows_build"] = opt_num(p.windows_build);
  o["windows_ubr"] = opt_num(p.windows_ubr);
  o["native_arch"] = to_text(p.native_arch);
  o["process_arch"] = to_text(p.process_arch);
  o["emulated"] = p.emulated;
  o["rosetta_installed"] = opt_num(p.rosetta_installed);
  o["distro_id"] = opt_text(p.distro_id);
  o["id_like"] = text_list(p.id_like);
  o["package_family"] = to_text(p.package_family);
  // Two levels of not knowing are kept apart: null for the whole field means no libc was recorded,
  // while an object with a null version means the kind is known but its version is not.
  if (p.libc) {
    OrderedJson l = OrderedJson::object();
    l["kind"] = to_text(p.libc->kind);
    l["version"] = opt_text(p.libc->version);
    o["libc"] = std::move(l);
  } else {
    o["libc"] = nullptr;
  }
  o["session"] = p.session ? OrderedJson(to_text(*p.session)) : OrderedJson(nullptr);
  OrderedJson cpu = OrderedJson::object();
  cpu["brand"] = opt_text(p.cpu.brand);
  cpu["physical_cores"] = opt_num(p.cpu.physical_cores);
  cpu["logical_cores"] = opt_num(p.cpu.logical_cores);
  cpu["features"] = text_list(p.cpu.features);
  o["cpu"] = std::move(cpu);
  o["ram_mb"] = opt_num(p.ram_mb);
  o["disk_free_mb"] = opt_num(p.disk_free_mb);
  OrderedJson gpus = OrderedJson::array();
  for (const auto& g : p.gpus) {
    OrderedJson e = OrderedJson::object();
    e["name"] = g.name;
    e["vendor"] = opt_text(g.vendor);
    e["vram_mb"] = opt_num(g.vram_mb);
    gpus.push_back(std::move(e));
  }
  o["gpus"] = std::move(gpus);
  o["notes"] = text_list(p.notes);
  return o;
}

// ---- reading

// A required field: present and not null.
Result<const Json*> required(const json::Record& r, std::string_view key) {
  // The returned pointer leads into the JSON value behind the record, so it can be used only while
  // that value lives.
  const Json* v = r.find(key);
  if (v == nullptr) return fail("missing field `{}`", key);
  if (v->is_null()) return fail("field `{}` must not be null", key);
  return v;
}

Result<std::optional<std::string>> read_opt_text(const json::Record& r, std::string_view key) {
  // Must come before the read: find returns a null pointer for a missing key, and the next line
  // dereferences its result.
  if (r.absent(key)) return std::optional<std::string>{};
  auto s = json::get_string(*r.find(key), key);
  if (!s) return s.error_value();
  return std::optional<std::string>(std::move(*s));
}

Result<std::optional<std::uint64_t>> read_opt_u64(const json::Record& r, std::string_view key,
                                                  std::uint64_t max) {
  // The caller's max makes an oversized number an error at reading time, so fields stored in 32
  // bits can be narrowed later without loss.
  if (r.absent(key)) return std::optional<std::uint64_t>{};
  auto n = json::get_u64(*r.find(key), key, 0, max);
  if (!n) return n.error_value();
  return std::optional<std::uint64_t>(*n);
}

Result<std::vector<std::string>> read_text_list(const Json& v, std::string_view key) {
  // An empty list is accepted. A single element that is not a string fails the whole list, so no
  // entry is silently dropped.
  if (!v.is_array()) return fail("field `{}` is not a list", key);
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto s = json::get_string(e, key);
    if (!s) return s.error_value();
    out.push_back(std::move(*s));
  }
  return out;
}

// The parse function supplies the allowed texts. A value of the wrong type and an unknown text
// give different errors, and the second quotes the text that was found.
template <class E>
Result<E> read_enum(const Json& v, std::string_view key,
                    std::optional<E> (*parse)(std::string_view)) {
  if (!v.is_string()) return fail("field `{}` is not a string", key);
  auto e = parse(v.get_ref<const std::string&>());
  if (!e) return fail("unknown value `{}` for field `{}`", v.get_ref<const std::string&>(), key);
  return *e;
}

// Evaluates expr once, returns its error from the enclosing function, or moves the value into a
// new variable named var. It expands to several statements, so under an if it needs braces:
// without them only the first would be conditional. It also declares a second name ending in _r,
// so each var must be unique in its scope.
#define OV_TRY(var, expr)                    \
  auto var##_r = (expr);                     \
  if (!var##_r) return var##_r.error_value(); \
  auto var = std::move(*var##_r)

Result<Cpu> read_cpu(const Json& v) {
  auto rec = json::Record::open(v, {"brand", "physical_cores", "logical_cores", "features"});
  // Only a failure to open the object gets the `cpu` prefix. A missing inner field is reported by
  // its own name, as in "missing field `features`".
  if (!rec) return fail("field `cpu`: {}", rec.error());
  Cpu c;
  OV_TRY(brand, read_opt_text(*rec, "brand"));
  OV_TRY(phys, read_opt_u64(*rec, "physical_cores", std::numeric_limits<std::uint64_t>::max()));
  OV_TRY(logical, read_opt_u64(*rec, "logical_cores", std::numeric_limits<std::uint64_t>::max()));
  // The one mandatory field of the object: an empty list says that no features were found, and
  // null is refused.
  OV_TRY(fv, required(*rec, "features"));
  OV_TRY(features, read_text_list(*fv, "features"));
  c.brand = std::move(brand);
  c.physical_cores = phys;
  c.logical_cores = logical;
  c.features = std::move(features);
  return c;
}

Result<Gpu> read_gpu(const Json& v) {
  auto rec = json::Record::open(v, {"name", "vendor", "vram_mb"});
  if (!rec) return fail("field `gpus`: {}", rec.error());
  // A display must have a name, while vendor and memory may be unknown. This matches the writer,
  // which puts null for those two only.
  OV_TRY(nv, required(*rec, "name"));
  OV_TRY(name, json::get_string(*nv, "name"));
  OV_TRY(vendor, read_opt_text(*rec, "vendor"));
  OV_TRY(vram, read_opt_u64(*rec, "vram_mb", std::numeric_limits<std::uint64_t>::max()));
  // Filled by position, so this order must follow the member order of Gpu.
  return Gpu{std::move(name), std::move(vendor), vram};
}

Result<Libc> read_libc(const Json& v) {
  auto rec = json::Record::open(v, {"kind", "version"});
  if (!rec) return fail("field `libc`: {}", rec.error());
  // Leaving out libc altogether is allowed by the caller, but an object that is present must say
  // which kind it is.
  OV_TRY(kv, required(*rec, "kind"));
  OV_TRY(kind, read_enum<LibcKind>(*kv, "kind", &libc_kind_from_text));
  OV_TRY(version, read_opt_text(*rec, "version"));
  return Libc{kind, std::move(version)};
}

}  // namespace

// ---------------------------------------------------------------- texts

Arch parse_arch(std::string_view text) {
  // Takes the spellings that systems and tools report, with surrounding space and letter case
  // ignored: " AMD64" becomes X64. It has no error result; empty or unknown text becomes Other,
  // and callers can't tell the two apart.
  const std::string t = kelvane_base::text::to_lower_ascii(kelvane_base::text::trim(text));
  if (t == "x86_64" || t == "amd64" || t == "x64") return Arch::X64;
  if (t == "aarch64" || t == "arm64") return Arch::Arm64;
  if (t == "i386" || t == "i486" || t == "i586" || t == "i686" || t == "x86") return Arch::X86;
  return Arch::Other;
}

// The views returned by these overloads refer to string literals, so they stay valid for the whole
// run.
std::string_view to_text(Os v) { return in_table(kOs, v); }
std::string_view to_text(Arch v) { return in_table(kArch, v); }
std::string_view to_text(PackageFamily v) { return in_table(kFamily, v); }
std::string_view to_text(LibcKind v) { return in_table(kLibc, v); }
std::string_view to_text(Session v) { return in_table(kSession, v); }
std::string_view to_text(GpuRequirement v) { return in_table(kGpuReq, v); }
std::string_view to_text(Platform v) { return in_table(kPlatform, v); }
std::string_view to_text(Package v) { return in_table(kPackage, v); }

// The strict counterparts of to_text, used for stored data. Unlike parse_arch, arch_from_text
// knows only the table's spelling: "x64" is found, "x86_64" is not.
std::optional<Os> os_from_text(std::string_view t) { return from_table<Os>(kOs, t); }
std::optional<Arch> arch_from_text(std::string_view t) { return from_table<Arch>(kArch, t); }
std::optional<PackageFamily> package_family_from_text(std::string_view t) {
  return from_table<PackageFamily>(kFamily, t);
}
std::optional<LibcKind> libc_kind_from_text(std::string_view t) {
  return from_table<LibcKind>(kLibc, t);
}
std::optional<Session> session_from_text(std::string_view t) {
  return from_table<Session>(kSession, t);
}
std::optional<GpuRequirement> gpu_requirement_from_text(std::string_view t) {
  return from_table<GpuRequirement>(kGpuReq, t);
}
std::optional<Platform> platform_from_text(std::string_view t) {
  return from_table<Platform>(kPlatform, t);
}

// ---------------------------------------------------------------- profile JSON

std::string Profile::to_compact_json() const { return json::dump_compact(to_ordered(*this)); }

std::string Profile::to_pretty_json() const { return json::dump_pretty(to_ordered(*this)); }

// The same text as to_pretty_json. The Result type is for the caller's benefit; no branch here
// produces an error.
Result<std::string> Profile::serialize() const { return to_pretty_json(); }

Result<Profile> Profile::from_json(std::string_view text) {
  auto v = json::parse_strict(text);
  if (!v) return v.error_value();
  return from_json_value(*v);
}

Result<Profile> Profile::from_json_value(const Json& value) {
  // This list must hold every key that to_ordered writes. A new profile field needs four changes:
  // the writer, this list, a read below and an assignment at the end.
  auto rec = json::Record::open(
      value, {"os", "os_name", "os_version", "windows_build", "windows_ubr", "native_arch",
              "process_arch", "emulated", "rosetta_installed", "distro_id", "id_like",
              "package_family", "libc", "session", "cpu", "ram_mb", "disk_free_mb", "gpus",
              "notes"});
  if (!rec) return rec.error_value();
  const auto& r = *rec;
  // The Windows numbers are held in 32 bits and get the smaller limit; sizes in megabytes may use
  // the full 64 bits.
  constexpr auto u32max = std::numeric_limits<std::uint32_t>::max();
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();

  Profile p;
  OV_TRY(os_v, required(r, "os"));
  OV_TRY(os, read_enum<Os>(*os_v, "os", &os_from_text));
  OV_TRY(os_name, read_opt_text(r, "os_name"));
  OV_TRY(os_version, read_opt_text(r, "os_version"));
  OV_TRY(wb, read_opt_u64(r, "windows_build", u32max));
  OV_TRY(ubr, read_opt_u64(r, "windows_ubr", u32max));
  OV_TRY(na_v, required(r, "native_arch"));
  OV_TRY(native_arch, read_enum<Arch>(*na_v, "native_arch", &arch_from_text));
  OV_TRY(pa_v, required(r, "process_arch"));
  OV_TRY(process_arch, read_enum<Arch>(*pa_v, "process_arch", &arch_from_text));
  OV_TRY(em_v, required(r, "emulated"));
  OV_TRY(emulated, json::get_bool(*em_v, "emulated"));
  // Declared outside the block because a variable made by OV_TRY ends with it. Left empty, it
  // means unknown, which is not the same as false.
  std::optional<bool> rosetta;
  if (!r.absent("rosetta_installed")) {
    OV_TRY(ro, json::get_bool(*r.find("rosetta_installed"), "rosetta_installed"));
    rosetta = ro;
  }
  OV_TRY(distro_id, read_opt_text(r, "distro_id"));
  OV_TRY(il_v, required(r, "id_like"));
  OV_TRY(id_like, read_text_list(*il_v, "id_like"));
  OV_TRY(pf_v, required(r, "package_family"));
  OV_TRY(family, read_enum<PackageFamily>(*pf_v, "package_family", &package_family_from_text));
  std::optional<Libc> libc;
  if (!r.absent("libc")) {
    OV_TRY(l, read_libc(*r.find("libc")));
    libc = std::move(l);
  }
  std::optional<Session> session;
  if (!r.absent("session")) {
    OV_TRY(s, read_enum<Session>(*r.find("session"), "session", &session_from_text));
    session = s;
  }
  OV_TRY(cpu_v, required(r, "cpu"));
  OV_TRY(cpu, read_cpu(*cpu_v));
  OV_TRY(ram, read_opt_u64(r, "ram_mb", u64max));
  OV_TRY(disk, read_opt_u64(r, "disk_free_mb", u64max));
  OV_TRY(gpus_v, required(r, "gpus"));
  // read_gpu sees one element at a time, so the type of the list itself has to be checked here.
  if (!gpus_v->is_array()) return fail("field `gpus` is not a list");
  std::vector<Gpu> gpus;
  for (const auto& g : *gpus_v) {
    // Entries keep their order, and the first bad one ends the whole read, so a profile never
    // comes back with part of its displays.
    OV_TRY(gpu, read_gpu(g));
    gpus.push_back(std::move(gpu));
  }
  OV_TRY(notes_v, required(r, "notes"));
  OV_TRY(notes, read_text_list(*notes_v, "notes"));

  // Reached only after every field has been read, so the profile is never returned half filled.
  p.os = os;
  p.os_name = std::move(os_name);
  p.os_version = std::move(os_version);
  // The limit given when reading makes this cast lossless: 4294967295 is the largest value that
  // gets this far.
  if (wb) p.windows_build = static_cast<std::uint32_t>(*wb);
  if (ubr) p.windows_ubr = static_cast<std::uint32_t>(*ubr);
  p.native_arch = native_arch;
  p.process_arch = process_arch;
  p.emulated = emulated;
  p.rosetta_installed = rosetta;
  p.distro_id = std::move(distro_id);
  p.id_like = std::move(id_like);
  p.package_family = family;
  p.libc = std::move(libc);
  p.session = session;
  p.cpu = std::move(cpu);
  p.ram_mb = ram;
  p.disk_free_mb = disk;
  p.gpus = std::move(gpus);
  p.notes = std::move(notes);
  return p;
}

// ---------------------------------------------------------------- requirements JSON

Result<MinOs> min_os_from_json_value(const Json& value) {
  // All three minimums are optional, so an empty object is valid and sets none. The macos and
  // glibc versions are taken as plain text; their form is not checked here.
  auto rec = json::Record::open(value, {"windows_build", "macos", "glibc"});
  if (!rec) return fail("min_os: {}", rec.error());
  OV_TRY(wb, read_opt_u64(*rec, "windows_build", std::numeric_limits<std::uint32_t>::max()));
  OV_TRY(macos, read_opt_text(*rec, "macos"));
  OV_TRY(glibc, read_opt_text(*rec, "glibc"));
  MinOs m;
  if (wb) m.windows_build = static_cast<std::uint32_t>(*wb);
  m.macos = std::move(macos);
  m.glibc = std::move(glibc);
  return m;
}

// Unlike a profile, requirements have no mandatory field: what is left out keeps the default of
// Requirements, so an empty object means the defaults throughout.
Result<Requirements> Requirements::from_json_value(const Json& value) {
  auto rec = json::Record::open(value, {"min_os", "ram_mb", "disk_mb", "cpu_features", "gpu"});
  if (!rec) return fail("requirements: {}", rec.error());
  const auto& r = *rec;
  Requirements q;
  if (!r.absent("min_os")) {
    OV_TRY(m, min_os_from_json_value(*r.find("min_os")));
    q.min_os = std::move(m);
  }
  OV_TRY(ram, read_opt_u64(r, "ram_mb", std::numeric_limits<std::uint64_t>::max()));
  OV_TRY(disk, read_opt_u64(r, "disk_mb", std::numeric_limits<std::uint64_t>::max()));
  q.ram_mb = ram;
  q.disk_mb = disk;
  // Uses find instead of absent on purpose of the result: a missing key keeps the default list,
  // but an explicit null reaches read_text_list and is refused as not being a list.
  if (const Json* f = r.find("cpu_features")) {
    OV_TRY(features, read_text_list(*f, "cpu_features"));
    q.cpu_features = std::move(features);
  }
  if (!r.absent("gpu")) {
    // A text outside none, recommended and required is an error and does not fall back to the
    // default, so a misspelt requirement can't pass unnoticed.
    OV_TRY(g, read_enum<GpuRequirement>(*r.find("gpu"), "gpu", &gpu_requirement_from_text));
    q.gpu = g;
  }
  return q;
}

}  // namespace ov_machine::model
