/*
 * Fills in the macOS facts of a machine profile by running system tools and parsing what they
 * print. probe takes one shared Profile through five steps: architecture, Rosetta, version,
 * processor brand and displays. The Rosetta step depends on the native architecture stored by the
 * first step, so that order must stay. A step that can't get its answer doesn't stop the later
 * ones; problems go into the profile's notes. The parsers touch no profile: they return an empty
 * result or false on bad input, and the steps decide what that means.
 */
#include "ov_machine/macos.hpp"

#include "kelvane_build/settings.hpp"

#include "kelvane_base/json.hpp"
#include "kelvane_base/text.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace ov_machine::macos {

using model::Arch;
namespace text = kelvane_base::text;

namespace {

constexpr std::string_view kArchMalformed = "macOS native CPU architecture output was malformed.";
constexpr std::string_view kTranslationMalformed = "macOS translation status output was malformed.";
constexpr std::string_view kArchUnknown = "macOS native CPU architecture could not be determined.";
constexpr std::string_view kRosettaUnchecked =
    "Rosetta installation directory could not be checked.";
constexpr std::string_view kVersionMalformed = "macOS version output was malformed.";
constexpr std::string_view kBrandUnavailable = "macOS CPU brand was unavailable or malformed.";
constexpr std::string_view kDisplaysMalformed =
    "macOS display profiler JSON was malformed or incomplete.";

// Has to match the wording command::capture uses for this failure, because run_flag recognises it
// by comparing whole notes.
constexpr std::string_view kCommandFailed = "command failed";

enum class Reading { Zero, One, Unusable };

// Accepts exactly "0" or "1" after trimming. Missing output and odd text such as "01" both become
// Unusable, so callers look at the output itself to tell them apart.
Reading read_flag(const std::optional<std::string>& out) {
  if (!out) return Reading::Unusable;
  const std::string_view t = text::trim(*out);
  if (t == "0") return Reading::Zero;
  if (t == "1") return Reading::One;
  return Reading::Unusable;
}

struct Flag {
  std::optional<std::string> output;
  Reading reading = Reading::Unusable;
  // The tool ran and refused, as sysctl does for a name the system lacks.
  bool command_failed = false;
};

Flag run_flag(const ToolPaths& tools, const command::Limits& limits, const char* name,
              std::vector<std::string>& notes) {
  Flag f;
  // The list already holds notes from earlier work. Comparing sizes makes sure the last note was
  // added by this call before it is read as this command's outcome.
  const std::size_t before = notes.size();
  f.output = command::capture(tools.sysctl, {"-n", name}, notes, limits);
  f.reading = read_flag(f.output);
  if (!f.output && notes.size() > before) {
    f.command_failed = notes.back() == command::note(tools.sysctl, kCommandFailed);
  }
  return f;
}

void step_architecture(model::Profile& p, const ToolPaths& tools, const command::Limits& limits) {
  const Flag a = run_flag(tools, limits, "hw.optional.arm64", p.notes);
  const Flag t = run_flag(tools, limits, "sysctl.proc_translated", p.notes);
  // Only text that arrived but made no sense is reported here. With no output at all, capture was
  // the one holding the notes list.
  if (a.output && a.reading == Reading::Unusable) p.notes.emplace_back(kArchMalformed);
  if (t.output && t.reading == Reading::Unusable) p.notes.emplace_back(kTranslationMalformed);

  std::optional<std::string> machine;
  // hw.machine is the last resort, asked only when sysctl refused both names. If just one was
  // refused, or a command failed in another way, machine stays empty.
  if (a.command_failed && t.command_failed) {
    machine = command::capture(tools.sysctl, {"-n", "hw.machine"}, p.notes, limits);
  }

  const Arch process = p.process_arch;
  Arch native = Arch::Other;
  bool emulated = false;
  // The arm64 flag is weighed first, then the translation flag, then hw.machine. A 0 here is
  // overruled by a translation reading of 1: a translated process runs on Apple silicon whatever
  // the first flag says, giving Arm64 and emulated.
  if (a.reading == Reading::Zero) {
    native = t.reading == Reading::One ? Arch::Arm64 : Arch::X64;
    emulated = t.reading == Reading::One;
  } else if (a.reading == Reading::One) {
    native = Arch::Arm64;
    // An x64 process on an arm64 processor can only be running translated, so this holds even when
    // the translation flag was unusable.
    emulated = t.reading == Reading::One || process == Arch::X64;
  } else if (t.reading == Reading::One) {
    native = Arch::Arm64;
    emulated = true;
  } else if (t.reading == Reading::Zero && process == Arch::Arm64) {
    // Not being translated proves nothing alone, but an untranslated arm64 process must be on an
    // arm64 processor. For an x64 process with the same readings, native stays Other and the
    // unknown note is added.
    native = Arch::Arm64;
    emulated = false;
  } else if (machine) {
    native = model::parse_arch(*machine);
    emulated = native == Arch::Arm64 && process == Arch::X64;
  }
  p.native_arch = native;
  p.emulated = emulated;
  if (native == Arch::Other) p.notes.emplace_back(kArchUnknown);
}

void step_rosetta(model::Profile& p, const ToolPaths& tools) {
  if (p.native_arch != Arch::Arm64) return;
  struct stat st {};
  // Only ENOENT proves absence. Other errors, such as a denied search of a parent folder, leave
  // the answer empty with a note. errno is read straight after stat, before another call can
  // change it.
  if (::stat(tools.rosetta.c_str(), &st) == 0) {
    p.rosetta_installed = true;
  } else if (errno == ENOENT) {
    p.rosetta_installed = false;
  } else {
    p.rosetta_installed.reset();
    p.notes.emplace_back(kRosettaUnchecked);
  }
}

void step_version(model::Profile& p, const ToolPaths& tools, const command::Limits& limits) {
  const auto out = command::capture(tools.sw_vers, {"-productVersion"}, p.notes, limits);
  // Cleared before the checks, so a failed or malformed run can't leave an earlier version behind.
  // Both fields end up set together or empty together.
  p.os_version.reset();
  p.os_name.reset();
  if (!out) return;
  const std::string_view v = text::trim(*out);
  if (!is_product_version(v)) {
    p.notes.emplace_back(kVersionMalformed);
    return;
  }
  p.os_version = std::string(v);
  p.os_name = "macOS " + std::string(v);
}

void step_brand(model::Profile& p, const ToolPaths& tools, const command::Limits& limits) {
  std::optional<std::string> brand;
  if (auto out = command::capture(tools.sysctl, {"-n", "machdep.cpu.brand_string"}, p.notes,
                                  limits)) {
    // Blank text or text with control characters gives nothing here, so it leads to the hw.model
    // fallback just as a failed command does.
    brand = model_text(*out);
  }
  if (!brand) {
    if (auto out = command::capture(tools.sysctl, {"-n", "hw.model"}, p.notes, limits)) {
      brand = model_text(*out);
    }
  }
  if (!brand) {
    p.notes.emplace_back(kBrandUnavailable);
    return;
  }
  p.cpu.brand = std::move(brand);
}

void step_displays(model::Profile& p, const ToolPaths& tools, const command::Limits& limits) {
  const auto out =
      command::capture(tools.system_profiler, {"SPDisplaysDataType", "-json"}, p.notes, limits);
  if (!out) return;
  auto gpus = parse_displays(*out);
  if (!gpus) {
    p.gpus.clear();
    p.notes.emplace_back(kDisplaysMalformed);
    return;
  }
  p.gpus = std::move(*gpus);
}

// Looks for known makers anywhere in the lowercased text, so "Intel (0x8086)" becomes "Intel". The
// table comes before the sppci_ test: "sppci_vendor_amd" still yields AMD, while an sppci_ key
// with no known maker yields nothing. Other text is kept, trimmed.
std::optional<std::string> vendor_of(const std::string& raw) {
  const std::string lower = text::to_lower_ascii(raw);
  struct Known {
    std::string_view needle;
    std::string_view vendor;
  };
  static constexpr Known known[] = {
      {"apple", "Apple"},   {"intel", "Intel"},   {"0x8086", "Intel"}, {"nvidia", "NVIDIA"},
      {"0x10de", "NVIDIA"}, {"amd", "AMD"},       {"0x1002", "AMD"},
  };
  for (const auto& k : known) {
    if (lower.find(k.needle) != std::string::npos) return std::string(k.vendor);
  }
  // Compared as a whole, not searched for: "corporation" contains "ati", and a search would turn
  // such makers into AMD.
  if (lower == "ati") return std::string("AMD");
  // An untranslated key of the profiler says nothing about the maker.
  if (lower.rfind("sppci_", 0) == 0) return std::nullopt;
  return model_text(raw);
}

// The returned views point into the caller's text and must not outlive it.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // Where the current word began; a plain offset, as g++ 12 at -O1 takes an
  // optional one here for uninitialised.
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t start = kNone;
  while (i < s.size()) {
    // next_char moves i past the whole character, so the word's end has to be saved first. In "8
    // GB" the space is at 1 and i becomes 2; cutting at 1 gives "8".
    const std::size_t at = i;
    const char32_t c = text::next_char(s, i);
    if (text::is_white_space(c)) {
      if (start != kNone) out.push_back(s.substr(start, at - start));
      start = kNone;
    } else if (start == kNone) {
      start = at;
    }
  }
  if (start != kNone) out.push_back(s.substr(start));
  return out;
}

}  // namespace

std::optional<std::string> model_text(std::string_view raw) {
  const std::string_view t = text::trim(raw);
  if (t.empty() || text::has_control(t)) return std::nullopt;
  return std::string(t);
}

bool is_product_version(std::string_view v) {
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = v.find('.', start);
    const std::string_view part =
        v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches empty input as well as a leading, doubled or trailing dot.
    if (part.empty()) return false;
    if (part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::uint32_t value = 0;
    // The digits are already checked, so this adds the range limit: a part of 4294967296 fails.
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size()) return false;
    if (parts == 0 && value == 0) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 2 || parts == 3;
}

// Needs a number and a unit as separate words and returns whole megabytes: "1.5 GB" gives 1536,
// "8GB" gives nothing. Words after the second are ignored.
std::optional<std::uint64_t> parse_vram(std::string_view s) {
  const auto w = words(s);
  if (w.size() < 2) return std::nullopt;
  double number = 0;
  auto [end, ec] = std::from_chars(w[0].data(), w[0].data() + w[0].size(), number);
  if (ec != std::errc{} || end != w[0].data() + w[0].size()) return std::nullopt;
  const std::string unit = text::to_lower_ascii(w[1]);
  double factor = 0;
  if (unit == "mb" || unit == "mib") {
    factor = 1;
  } else if (unit == "gb" || unit == "gib") {
    factor = 1024;
  } else if (unit == "tb" || unit == "tib") {
    factor = 1048576;
  } else {
    return std::nullopt;
  }
  const double mb = number * factor;
  // from_chars also reads "inf" and "nan", and casting a double of 2^64 or more to a 64-bit
  // integer is undefined, so both are stopped before the cast. Less than one megabyte counts as
  // unknown, not as 0.
  if (!std::isfinite(mb) || mb < 1 || mb >= 18446744073709551616.0) return std::nullopt;
  return static_cast<std::uint64_t>(mb);
}

// All or nothing: one entry that is not an object, is empty or has no usable name rejects the
// whole report. An empty array is a valid answer with no displays.
std::optional<std::vector<model::Gpu>> parse_displays(std::string_view json_text) {
  auto parsed = kelvane_base::json::parse_strict(json_text);
  if (!parsed) return std::nullopt;
  const auto& root = *parsed;
  if (!root.is_object()) return std::nullopt;
  const auto it = root.find("SPDisplaysDataType");
  if (it == root.end() || !it->is_array()) return std::nullopt;

  std::vector<model::Gpu> gpus;
  for (const auto& e : *it) {
    if (!e.is_object() || e.empty()) return std::nullopt;
    model::Gpu g;
    bool named = false;
    // Tried in order of preference; a key whose text is unusable passes the turn to the next one.
    for (const char* key : {"sppci_model", "spdisplays_chipset-model", "_name"}) {
      const auto m = e.find(key);
      if (m == e.end() || !m->is_string()) continue;
      if (auto name = model_text(m->get_ref<const std::string&>())) {
        g.name = std::move(*name);
        named = true;
        break;
      }
    }
    if (!named) return std::nullopt;
    if (const auto v = e.find("spdisplays_vendor"); v != e.end() && v->is_string()) {
      g.vendor = vendor_of(v->get_ref<const std::string&>());
    }
    // The first key that parses wins. An entry with none of them readable is still kept, without a
    // memory size.
    for (const char* key : {"spdisplays_vram", "spdisplays_vram_shared", "spdisplays_vram_dynamic"}) {
      const auto m = e.find(key);
      if (m == e.end() || !m->is_string()) continue;
      if (auto mb = parse_vram(m->get_ref<const std::string&>())) {
        g.vram_mb = mb;
        break;
      }
    }
    gpus.push_back(std::move(g));
  }
  return gpus;
}

// A folder set at build time takes precedence over the system path, and the tool is then looked up
// there by its bare name.
std::string tool_path(std::string_view name, std::string_view system_path) {
  std::string_view folder = kelvane_build::macos_tools;
  if (folder.empty()) return std::string(system_path);
  return std::string(folder) + "/" + std::string(name);
}

void probe(model::Profile& profile) { probe(profile, ToolPaths{}); }

void probe(model::Profile& profile, const ToolPaths& tools, const command::Limits& limits) {
  step_architecture(profile, tools, limits);
  step_rosetta(profile, tools);
  step_version(profile, tools, limits);
  step_brand(profile, tools, limits);
  step_displays(profile, tools, limits);
}

}  // namespace ov_machine::macos
