/*
 * Builds a large catalog by cycling through the built-in products and giving each copy its own key
 * and texts, then derives a repeatable set of check results from it. The number inside a key ties
 * the two halves together: the constructor writes it, and checked_states reads it back to choose
 * the version, installed state and outcome of that row. Nothing is random, so the same time gives
 * the same events.
 */
#pragma once
// The window's benchmarks list 512 products with names, families, icons and
// details pages of their own, in the built-in catalog's shape, and the states
// a finished check leaves on them: installed ones, updates, releases not yet
// published, failures.
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_core/version.hpp"

#include <fmt/format.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace bench_catalog {

namespace core = kelvane_launcher_core;
namespace provider = core::catalog::provider;

constexpr int PRODUCTS = 512;

struct Catalog512 {
  std::deque<std::string> texts;  // stable addresses for the views below
  std::vector<provider::CatalogApp> apps;
  std::vector<provider::Icon> icons;
  std::vector<core::details::AppDetails> details;
  provider::Catalog catalog = provider::orvik::ORVIK;

  // The returned view points into this object's deque, whose elements stay put as it grows, so it
  // is valid as long as the object lives.
  std::string_view keep(std::string s) { return texts.emplace_back(std::move(s)); }

  explicit Catalog512(bool branded) {
    const char* words[] = {"Studio", "Notes", "Mail", "Pixel", "Vault", "Sync", "Reader", "Maps",
                           "Board", "Scan", "Lens", "Sound", "Terminal", "Calendar", "Atlas", "Forge"};
    const char* fams[] = {"Creative", "Productivity", "Communication", "Utilities", "Developer", "Reading"};
    const auto& base = provider::orvik::ORVIK;
    for (int i = 0; i < PRODUCTS; ++i) {
      const provider::CatalogApp& model = base.products[i % base.products.size()];
      provider::CatalogApp a = model;
      // checked_states skips the five letters of the prefix to get the number back, so the two
      // must change together.
      a.key = keep(fmt::format("bench{:03}", i));
      // The 16 words times 32 numbers give 512 distinct names: row 17 is "Orvik Notes 2".
      a.name = keep(fmt::format("Orvik {} {}", words[i % 16], i / 16 + 1));
      a.family = keep(fmt::format("{} tools", fams[i % 6]));
      a.repo = keep(fmt::format("orvik/orvik-{}-{}", words[i % 16], i));
      a.is_new = i % 11 == 0;
      apps.push_back(a);
      // Looked up by the model's key, since the base catalog doesn't know the new one; the copy is
      // then rekeyed. A model without an icon leaves its copies without one.
      if (const provider::Icon* icon = base.find_icon(model.key)) {
        provider::Icon copy = *icon;
        copy.key = a.key;
        icons.push_back(copy);
      }
      if (const core::details::AppDetails* d = base.find_details(model.key)) {
        core::details::AppDetails copy = *d;
        copy.key = a.key;
        details.push_back(copy);
      }
    }
    // Done after the loop, when the lists are complete.
    catalog.products = apps;
    catalog.icons = icons;
    catalog.details = details;
    catalog.branded = branded;
  }
};

// The tag carries a leading "v", while the name and file use the bare version. The download host
// is under the reserved .invalid domain, so it cannot resolve.
inline core::release::Release release_of(std::string_view key, std::string version, std::int64_t published) {
  core::release::Release r;
  r.tag = "v" + version;
  r.version = core::version::parse(version);
  r.name = version;
  r.published_at = published;
  const std::string file = fmt::format("{}-{}-macos-universal.dmg", key, version);
  r.assets.push_back({file, 48'000'000, "https://example.invalid/" + file, std::nullopt});
  return r;
}

// What a finished check leaves: a mix of states over the 512 rows.
inline std::vector<core::protocol::Event> checked_states(const Catalog512& c, std::int64_t now) {
  namespace ev = core::protocol::event;
  namespace lr = core::protocol::latest_release;
  std::vector<core::protocol::Event> events;
  for (const auto& app : c.apps) {
    const std::string key(app.key);
    const int i = std::stoi(key.substr(5));
    // Row 42 gives 3.2.0. The first number is at least 1, so every latest version is above 0.9.0.
    const std::string latest = fmt::format("{}.{}.{}", 1 + i % 4, i % 10, i % 7);
    // Every app's installed state is reported, as a check's scan does.
    std::optional<core::status::Installed> installed;
    // One row in five is installed. Odd ones have 0.9.0 and so an update waiting, like row 7 with
    // 4.7.0 as latest; even ones, like row 42, are current.
    if (i % 5 == 2) {
      core::status::Installed copy;
      copy.version = *core::version::parse(i % 2 ? "0.9.0" : latest);
      copy.path = fmt::format("/Applications/{}.app", app.name);
      installed = copy;
    }
    // Sent before the row's release result; an empty value reports the app as not installed.
    events.push_back(ev::InstalledState{key, installed});
    switch (i % 5) {
      case 0:
      case 1:
        // Release ages run from 0 to 89 days and then repeat: row 95 is 5 days old.
        events.push_back(ev::ProductLatest{lr::Found{release_of(key, latest, now - 86'400 * (i % 90))}, key, false});
        break;
      case 2:
        // Installed rows age by the hour instead, so row 42 was published 42 hours ago.
        events.push_back(ev::ProductLatest{lr::Found{release_of(key, latest, now - 3'600 * i)}, key, true});
        break;
      case 3: events.push_back(ev::ProductLatest{lr::NotPublished{}, key, false}); break;
      default: events.push_back(ev::ProductLatest{lr::Failed{"the connection timed out"}, key, true}); break;
    }
  }
  return events;
}

}  // namespace bench_catalog
