#include "kelvane_launcher_ui/state/ov_shell.hpp"

#include "kelvane_base/json.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/version.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <variant>

namespace kelvane_launcher_ui::ov_shell {

namespace core = kelvane_launcher_core;
namespace provider = core::catalog::provider;
namespace tr = i18n::translate;

namespace {

const std::string& pick(const core::repository::Localized& text, std::string_view code) {
  return arabic_text(code) ? text.ar : text.en;
}

// Build identifiers in the order semantic-version tools give them: numeric
// ones by value and before alphanumeric ones, which compare as text.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  auto numeric = [](const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    auto strip = [](const std::string& s) { return std::string_view(s).substr(std::min(s.find_first_not_of('0'), s.size())); };
    auto sa = strip(a), sb = strip(b);
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    if (auto c = sa.compare(sb); c != 0) return c <=> 0;
    return a.size() <=> b.size();
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Precedence first; equal precedence is decided by the build metadata, so
// "1.0.0+2" ranks above "1.0.0+1" and above "1.0.0".
bool ranks_above(const core::version::Version& a, const core::version::Version& b) {
  if (auto c = core::version::precedence(a, b); c != 0) return c > 0;
  const std::size_t n = std::min(a.build.size(), b.build.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.build[i], b.build[i]); c != 0) return c > 0;
  return a.build.size() > b.build.size();
}

}  // namespace

bool arabic_text(std::string_view lang_code) { return lang_code.size() >= 2 && lang_code.substr(0, 2) == "ar"; }
bool right_to_left(std::string_view lang_code) { return lang_code == "ar"; }

std::string product_page(std::string_view key, std::string_view lang_code) {
  if (auto product = provider::dynamic::repository_product(key)) return pick(product->page, lang_code);
  const auto& catalog = provider::current();
  std::string_view slug = provider::orvik::ORVIK.launcher.key;
  if (catalog.find_product(key) != nullptr) slug = key;
  std::string out(catalog.website);
  out += '/';
  if (arabic_text(lang_code)) out += "ar/";
  out += "products/";
  out += slug;
  out += '/';
  return out;
}

std::string release_label(const provider::CatalogApp& product, const core::release::Release& release) {
  return release.label_after(product.name);
}

std::optional<std::string> channel_build_label(const core::version::Version& machine) {
  if (!machine.pre.empty() || !machine.build.empty()) return std::nullopt;
  const std::uint64_t revision = machine.patch % 100;
  if (revision == 0) return std::nullopt;
  return fmt::format("{}.{}.{} r{}", machine.major, machine.minor, machine.patch / 100, revision);
}

std::optional<std::string> installed_version_label(i18n::lang::Lang lang, const model::AppEntry& entry) {
  if (!entry.installed) return std::nullopt;
  if (!entry.installed->version) return std::string(tr::t(lang, "Installed"));
  const core::version::Version& installed = *entry.installed->version;
  if (const auto* release = entry.found_release(); release && release->version) {
    const std::string latest = release_label(*entry.product, *release);
    // The build the card names is the one installed: the same words for it.
    if (*release->version == installed) return latest;
    // The product's builds come from a signed channel, whose machine
    // versions map one to one onto its build names.
    if (channel_build_label(*release->version) == latest)
      if (auto named = channel_build_label(installed)) return named;
  }
  return core::version::to_string(installed);
}

std::string version_text(i18n::lang::Lang lang, const model::AppEntry& entry) {
  std::string out;
  const auto* release = entry.found_release();
  if (release) {
    out = provider::current().branded ? release_label(*entry.product, *release) : release->version_label();
  } else if (entry.latest_failed()) {
    // A lookup that failed names no version. Only a verified index that
    // judged the build makes it "Build blocked"; a channel that could not be
    // reached says nothing of it.
    if (model::build_blocked(entry)) out = tr::t(lang, "Build blocked");
  } else {
    out = tr::t(lang, "Coming soon");
  }
  if (release && !release->assets.empty()) {
    out += VERSION_SEPARATOR;
    out += size_text(release->assets.front().size, lang.code());
  }
  if (entry.installed) {
    if (!out.empty()) out += VERSION_SEPARATOR;
    out += tr::t(lang, "Installed");
    out += ' ';
    out += *installed_version_label(lang, entry);
  }
  return out;
}

std::string size_text(std::uint64_t bytes, std::string_view lang_code) {
  const bool ar = arabic_text(lang_code);
  const double b = static_cast<double>(bytes);
  if (bytes > 999'999'999) return fmt::format("{:.1f} {}", b / 1e9, ar ? "غ.ب" : "GB");
  if (bytes >= 1'000'000) return fmt::format("{:.1f} {}", b / 1e6, ar ? "م.ب" : "MB");
  if (bytes >= 1'000) return fmt::format("{:.1f} {}", b / 1e3, ar ? "ك.ب" : "KB");
  return fmt::format("{} {}", bytes, ar ? "بايت" : "B");
}

std::string localized_notes(i18n::lang::Lang lang, std::string_view notes) {
  auto parsed = kelvane_base::json::parse(notes);
  if (!parsed.ok() || !parsed->root.is_object()) return std::string(notes);
  const auto& object = parsed->root;
  for (std::string_view member : {lang.code(), std::string_view("en"), std::string_view("ar")}) {
    auto it = object.find(member);
    if (it == object.end()) continue;
    return it->is_string() ? it->get<std::string>() : std::string();
  }
  return {};
}

bool tamsel_open_to_update(const model::AppEntry& entry) {
  auto product = provider::dynamic::repository_product(entry.key());
  if (!product || !std::holds_alternative<core::repository::WrenfoldCatalog>(product->source)) return false;
  if (!entry.installed || !entry.installed->version) return false;
  const auto* release = entry.found_release();
  if (!release || !release->version) return false;
  const auto& installed = *entry.installed->version;
  if (!ranks_above(*release->version, installed)) return false;
  auto notes = kelvane_base::json::parse(release->notes);
  if (notes.ok() && notes->root.is_object()) {
    auto it = notes->root.find("installer_version");
    if (it != notes->root.end() && it->is_string()) {
      auto installer = core::version::parse(it->get<std::string>());
      if (installer && ranks_above(*installer, installed)) return false;
    }
  }
  return true;
}

}  // namespace kelvane_launcher_ui::ov_shell

namespace kelvane_launcher_ui::orvik_ui {

std::string detail_text(i18n::lang::Lang lang, std::string_view key, std::string_view english) {
  namespace provider = kelvane_launcher_core::catalog::provider;
  namespace tr = i18n::translate;
  if (!provider::current().branded) return std::string(english);
  const auto code = lang.code();
  if (auto product = provider::dynamic::repository_product(key)) {
    // A repository document writes its taglines in English and Arabic only
    // (the core repository's are its categories); the other languages
    // translate the English one where the catalog knows it, as the
    // navigation panel does its categories, so that one window reads in one
    // language.
    if (english == product->tagline.en) {
      if (ov_shell::arabic_text(code)) return product->tagline.ar;
      return std::string(tr::tr_ctx(lang, key, product->tagline.en));
    }
    // Display names are written once for both languages.
    const std::string& shown = product->display_name.empty() ? product->name : product->display_name;
    if (english == shown) return shown;
  }
  return std::string(tr::tr_ctx(lang, key, english));
}

}  // namespace kelvane_launcher_ui::orvik_ui
