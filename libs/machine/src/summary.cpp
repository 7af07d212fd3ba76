/*
 * Turns a machine profile into ordered label and value pairs for display, in English or Arabic.
 * The language code selects one of two constant word tables, and summary then appends the rows in
 * a fixed order, using the table's word for unknown where a value is missing. Rows that make sense
 * only on some systems, such as Rosetta or the C library, are left out elsewhere. Profile::summary
 * forwards to the free function.
 */
#include "ov_machine/summary.hpp"

#include "kelvane_base/text.hpp"

#include <fmt/format.h>

namespace ov_machine::summary {

using model::Arch;
using model::Os;
using model::Profile;

namespace {

// The tables fill these fields by position. They all have the same type, so a swapped or forgotten
// entry still compiles and shows up only as a wrong or empty label; a new field needs its text at
// the same place in both tables.
struct Words {
  std::string_view unknown, yes, no, mb;
  std::string_view os, os_version, machine_arch, process_arch, emulation, rosetta, processor,
      physical, logical, features, ram, disk, gpus, no_gpu, distro, libc, session, no_session,
      probe_status, probe_failed;
};

constexpr Words kEnglish{
    "Unknown",
    "Yes",
    "No",
    "MB",
    "Operating system",
    "OS version",
    "Machine architecture",
    "Process architecture",
    "Running through emulation",
    "Rosetta installed",
    "Processor",
    "Physical cores",
    "Logical cores",
    "Features visible to this process",
    "RAM",
    "Free space on install volume",
    "Graphics processors",
    "None detected",
    "Distribution",
    "C library",
    "Desktop session",
    "No graphical session",
    "Probe status",
    "Some probes failed; dependent checks may be skipped",
};

// Entries must stay in the same order as in kEnglish.
constexpr Words kArabic{
    "غير معروف",
    "نعم",
    "لا",
    "ميغابايت",
    "نظام التشغيل",
    "إصدار نظام التشغيل",
    "بنية الجهاز",
    "بنية العملية",
    "التشغيل باستخدام المحاكاة",
    "أداة Rosetta مثبتة",
    "المعالج",
    "الأنوية الفعلية",
    "الأنوية المنطقية",
    "الميزات المتاحة لهذه العملية",
    "الذاكرة",
    "المساحة الخالية على قرص التثبيت",
    "معالجات الرسومات",
    "لم يُكتشف معالج رسومات",
    "التوزيعة",
    "مكتبة C",
    "جلسة سطح المكتب",
    "لا توجد جلسة رسومية",
    "حالة الفحص",
    "تعذر جمع بعض البيانات؛ قد تُتجاوز الفحوص التي تعتمد عليها",
};

// Compares only the part before the first "_" or "-", so "ar", "AR" and "ar_EG" match while "arn"
// does not. Without a separator cut is npos and substr takes the whole code. Anything else,
// including an empty code, leads to English.
bool is_arabic(std::string_view code) {
  const auto cut = code.find_first_of("_-");
  const std::string_view primary = code.substr(0, cut);
  return primary.size() == 2 && kelvane_base::text::equals_ignore_ascii_case(primary, "ar");
}

// Architecture names are the same in both languages; only the fallback word comes from the table.
std::string arch_text(Arch a, const Words& w) {
  switch (a) {
    case Arch::X64: return "x64";
    case Arch::Arm64: return "arm64";
    case Arch::X86: return "x86";
    case Arch::Other: break;
  }
  return std::string(w.unknown);
}

std::string amount(std::uint64_t mb, const Words& w) { return fmt::format("{} {}", mb, w.mb); }

// A measured zero prints as "0"; the word for unknown is used only when there is no value.
template <class T>
std::string number_or(const std::optional<T>& v, const Words& w) {
  return v ? fmt::format("{}", *v) : std::string(w.unknown);
}

// The separator goes before every part except the first, so an empty list gives an empty string.
// Callers test for that case and show a word instead.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> summary(const Profile& p,
                                                         std::string_view language) {
  const Words& w = is_arabic(language) ? kArabic : kEnglish;
  std::vector<std::pair<std::string, std::string>> rows;
  // Labels are copied into strings, so the returned rows own their text.
  auto row = [&rows](std::string_view label, std::string value) {
    rows.emplace_back(std::string(label), std::move(value));
  };

  // The name found on the machine wins; the generic system name is only a fallback.
  std::string os_value;
  if (p.os_name) {
    os_value = *p.os_name;
  } else {
    switch (p.os) {
      case Os::Windows: os_value = "Windows"; break;
      case Os::Macos: os_value = "macOS"; break;
      case Os::Linux: os_value = "Linux"; break;
      case Os::Other: os_value = w.unknown; break;
    }
  }
  row(w.os, std::move(os_value));
  row(w.os_version, p.os_version ? *p.os_version : std::string(w.unknown));
  row(w.machine_arch, arch_text(p.native_arch, w));
  row(w.process_arch, arch_text(p.process_arch, w));
  row(w.emulation, std::string(p.emulated ? w.yes : w.no));
  // On other machines the row is omitted, since showing unknown there would suggest a failed
  // probe.
  if (p.os == Os::Macos && p.native_arch == Arch::Arm64) {
    // Tells three states apart: not measured, installed and not installed.
    row(w.rosetta, std::string(!p.rosetta_installed ? w.unknown
                               : *p.rosetta_installed ? w.yes
                                                      : w.no));
  }
  row(w.processor, p.cpu.brand ? *p.cpu.brand : std::string(w.unknown));
  row(w.physical, number_or(p.cpu.physical_cores, w));
  row(w.logical, number_or(p.cpu.logical_cores, w));
  // An empty feature list is shown as unknown, whereas an empty GPU list below is shown as none
  // detected.
  row(w.features, p.cpu.features.empty() ? std::string(w.unknown) : join(p.cpu.features));
  row(w.ram, p.ram_mb ? amount(*p.ram_mb, w) : std::string(w.unknown));
  row(w.disk, p.disk_free_mb ? amount(*p.disk_free_mb, w) : std::string(w.unknown));
  if (p.gpus.empty()) {
    row(w.gpus, std::string(w.no_gpu));
  } else {
    std::vector<std::string> names;
    for (const auto& g : p.gpus) {
      // Memory is added only when known: a GPU named G with 8192 MB reads "G (8192 MB)" in
      // English, otherwise just "G".
      names.push_back(g.vram_mb ? fmt::format("{} ({})", g.name, amount(*g.vram_mb, w)) : g.name);
    }
    row(w.gpus, join(names));
  }
  if (p.os == Os::Linux) {
    row(w.distro, p.distro_id ? *p.distro_id : std::string(w.unknown));
    if (!p.libc) {
      row(w.libc, std::string(w.unknown));
    } else {
      // The kind is still shown when only the version is missing, with the word for unknown after
      // it.
      row(w.libc, fmt::format("{} {}", model::to_text(p.libc->kind),
                              p.libc->version ? *p.libc->version : std::string(w.unknown)));
    }
    std::string session;
    if (!p.session) {
      session = w.unknown;
    } else {
      switch (*p.session) {
        case model::Session::Wayland: session = "Wayland"; break;
        case model::Session::X11: session = "X11"; break;
        // None is a finding, that no graphical session exists, and is worded differently from an
        // unset session.
        case model::Session::None: session = w.no_session; break;
      }
    }
    row(w.session, std::move(session));
  }
  // The notes themselves are not shown; one or more of them produce this single row.
  if (!p.notes.empty()) row(w.probe_status, std::string(w.probe_failed));
  return rows;
}

}  // namespace ov_machine::summary

namespace ov_machine::model {

std::vector<std::pair<std::string, std::string>> Profile::summary(
    std::string_view language) const {
  return ov_machine::summary::summary(*this, language);
}

}  // namespace ov_machine::model
