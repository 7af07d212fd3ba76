/*
 * Describes a Linux computer from os-release, uname, the C library, the session's environment
 * variables, /proc/cpuinfo and the display drivers' sysfs entries. The probe reads each source
 * through a small helper and writes what it learns into the caller's profile; a value that cannot
 * be read stays absent, with a note for a missing os-release or processor name. Paths supplies the
 * file locations and can replace the machine name, C library and environment, so a different
 * computer can be described.
 */
#include "ov_machine/linux_host.hpp"

#include "ov_machine/macos.hpp"

#include <sys/utsname.h>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ov_machine::linux_host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoOsRelease = "Linux distribution could not be read from os-release.";
constexpr std::string_view kNoCpuBrand = "Linux CPU name was unavailable in /proc/cpuinfo.";
// The kernel's text files are small; nothing here reads more.
constexpr std::size_t kMaxFile = 256 * 1024;

std::optional<std::string> read_small(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Files under /proc report a size of 0, so the read asks for the full cap and then shrinks to
  // what arrived. Reaching the end early sets the stream's fail state but not bad(), hence the
  // test below; a longer file is cut at the cap.
  std::string text(kMaxFile, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  // The braces matter: with parentheses this line would declare a function instead of a stream.
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A version made of decimal parts separated by dots, as selection compares it.
bool dotted_version(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  // Starting as if a dot came before lets one test catch doubled dots: "24.04" passes, "24..04"
  // does not.
  char last = '.';
  for (char c : s) {
    if (c == '.' && last == '.') return false;
    if (c != '.' && (c < '0' || c > '9')) return false;
    last = c;
  }
  return true;
}

std::optional<std::string> env(const Paths& paths, const char* name) {
  // A supplied lookup replaces the real environment entirely; when it finds nothing, the process's
  // own variable is not consulted.
  if (paths.getenv) return paths.getenv(name);
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string machine_name(const Paths& paths) {
  if (paths.machine) return *paths.machine;
  utsname u{};
  if (::uname(&u) != 0) return {};
  return u.machine;
}

std::optional<model::Libc> libc_of(const Paths& paths) {
  if (paths.libc) return paths.libc;
#if defined(__GLIBC__)
  model::Libc l;
  l.kind = model::LibcKind::Glibc;
  l.version = gnu_get_libc_version();
  return l;
#else
  return std::nullopt;
#endif
}

// A recognised XDG_SESSION_TYPE decides alone; any other value falls through to the display
// variables, where an empty one counts as unset. WAYLAND_DISPLAY is tested first because a Wayland
// session usually sets DISPLAY too, for X11 programs.
std::optional<model::Session> session_of(const Paths& paths) {
  if (auto type = env(paths, "XDG_SESSION_TYPE")) {
    if (*type == "wayland") return model::Session::Wayland;
    if (*type == "x11") return model::Session::X11;
    if (*type == "tty") return model::Session::None;
  }
  const auto set = [&](const char* name) {
    auto v = env(paths, name);
    return v && !v->empty();
  };
  if (set("WAYLAND_DISPLAY")) return model::Session::Wayland;
  if (set("DISPLAY")) return model::Session::X11;
  return model::Session::None;
}

std::optional<std::string> cpu_brand(const std::string& cpuinfo) {
  // x86 names the processor "model name"; ARM kernels name the board or the
  // core ("Model", "Hardware").
  for (std::string_view key : {"model name", "Model", "Hardware"}) {
    std::istringstream in(cpuinfo);
    for (std::string line; std::getline(in, line);) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      if (trim(std::string_view(line).substr(0, colon)) != key) continue;
      if (auto brand = macos::model_text(std::string_view(line).substr(colon + 1))) return brand;
    }
  }
  return std::nullopt;
}

std::optional<std::string> vendor_name(std::string_view pci_id) {
  if (pci_id == "0x8086") return "Intel";
  if (pci_id == "0x10de") return "NVIDIA";
  if (pci_id == "0x1002") return "AMD";
  if (pci_id == "0x106b") return "Apple";
  return std::nullopt;
}

// The adapters the kernel's display drivers serve: one per "cardN" (the
// connectors "cardN-…" are not adapters), by number.
std::vector<model::Gpu> gpus_of(const fs::path& drm) {
  std::vector<std::pair<int, model::Gpu>> found;
  std::error_code ec;
  // A missing or unreadable folder sets the error code and yields an empty list rather than an
  // exception.
  for (fs::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 5 || name.compare(0, 4, "card") != 0) continue;
    if (!std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const fs::path device = it->path() / "device";
    const auto vendor_id = read_small(device / "vendor");
    if (!vendor_id) continue;
    model::Gpu g;
    const std::string id(trim(*vendor_id));
    g.vendor = vendor_name(id);
    std::error_code link_ec;
    const std::string driver = fs::read_symlink(device / "driver", link_ec).filename().string();
    // An unlisted vendor is shown by its raw id. Vendor 0x8086 with driver i915 gives "Intel
    // graphics (i915)"; without a readable driver link the brackets are left out.
    g.name = (g.vendor ? *g.vendor : id) + " graphics";
    if (!link_ec && !driver.empty()) g.name += " (" + driver + ")";
    if (auto vram = read_small(device / "mem_info_vram_total")) {
      const std::string bytes(trim(*vram));
      char* end = nullptr;
      const unsigned long long v = std::strtoull(bytes.c_str(), &end, 10);
      // The figure is in bytes and must be a number to its very end: 8589934592 becomes 8192 MiB.
      // Less than one MiB is left unknown instead of being stored as 0.
      if (!bytes.empty() && end && *end == '\0' && v >= 1024 * 1024) g.vram_mb = v / (1024 * 1024);
    }
    found.emplace_back(std::atoi(name.c_str() + 4), std::move(g));
  }
  // Directory order is arbitrary. Sorting by number, not by name, puts card2 before card10.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<model::Gpu> out;
  for (auto& [n, g] : found) out.push_back(std::move(g));
  return out;
}

}  // namespace

// Looks up one key in os-release text. The whole name left of the equals sign must match, so "ID"
// does not pick up "ID_LIKE". An empty assignment gives an empty text, while a key that never
// appears gives nothing; callers have to handle both.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
  std::istringstream in{std::string(text)};
  std::optional<std::string> value;
  for (std::string line; std::getline(in, line);) {
    const std::string_view l = trim(line);
    if (l.empty() || l.front() == '#') continue;
    const auto eq = l.find('=');
    if (eq == std::string_view::npos || l.substr(0, eq) != key) continue;
    std::string_view raw = l.substr(eq + 1);
    std::string v;
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
      const char quote = raw.front();
      raw = raw.substr(1, raw.size() - 2);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // Inside double quotes a backslash is dropped and the character after it kept, so \"
        // yields a plain quote. Single-quoted text is taken literally, and a backslash at the very
        // end stays.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
        v.push_back(raw[i]);
      }
    } else {
      v = std::string(raw);
    }
    // The last assignment of a key wins, as in the shell.
    value = std::move(v);
  }
  return value;
}

// The distribution's own id is tried before its relatives, and the first recognised name decides.
// With id "linuxmint" and id_like "ubuntu debian", the first is unknown and "ubuntu" gives Deb.
// Names are compared whole and in lower case.
model::PackageFamily package_family(const std::optional<std::string>& id, const std::vector<std::string>& id_like) {
  std::vector<std::string> ids = id_like;
  if (id) ids.insert(ids.begin(), *id);
  for (const auto& i : ids) {
    if (i == "debian" || i == "ubuntu") return model::PackageFamily::Deb;
    if (i == "fedora" || i == "rhel" || i == "centos" || i == "suse" || i == "opensuse") return model::PackageFamily::Rpm;
  }
  return model::PackageFamily::Other;
}

void probe(model::Profile& p, const Paths& paths) {
  p.os = model::Os::Linux;
  p.native_arch = model::parse_arch(machine_name(paths));

  auto release = read_small(paths.os_release);
  // The fallback is read when the first file cannot be opened or read, not when it merely lacks a
  // key.
  if (!release) release = read_small(paths.os_release_fallback);
  if (release) {
    p.os_name = os_release_value(*release, "PRETTY_NAME");
    if (!p.os_name || p.os_name->empty()) p.os_name = os_release_value(*release, "NAME");
    if (p.os_name && p.os_name->empty()) p.os_name.reset();
    // Selection compares versions as dotted numbers, so a text such as "rolling" leaves os_version
    // absent.
    if (auto v = os_release_value(*release, "VERSION_ID"); v && dotted_version(*v)) p.os_version = *v;
    p.distro_id = os_release_value(*release, "ID");
    if (p.distro_id && p.distro_id->empty()) p.distro_id.reset();
    if (auto like = os_release_value(*release, "ID_LIKE")) p.id_like = words(*like);
    // Needs distro_id and id_like, so it has to follow both assignments.
    p.package_family = package_family(p.distro_id, p.id_like);
  } else {
    p.notes.emplace_back(kNoOsRelease);
  }

  p.libc = libc_of(paths);
  p.session = session_of(paths);

  const auto cpuinfo = read_small(paths.cpuinfo);
  if (auto brand = cpuinfo ? cpu_brand(*cpuinfo) : std::nullopt) {
    p.cpu.brand = std::move(brand);
  } else {
    p.notes.emplace_back(kNoCpuBrand);
  }
  p.gpus = gpus_of(paths.drm);
}

}  // namespace ov_machine::linux_host
