/*
 * Works out which apps the list shows and in what order. visible_ids gathers one status per entry
 * and hands them to visible_keys, which filters by the chosen filter and the search text, sorts
 * the remaining rows and returns their keys. Rows carry their catalog position, which settles ties
 * and so makes the order fully determined. The sort helpers dereference optional values, so
 * has_value must be asked before primary.
 */
#include "kelvane_launcher_ui/state/visible_apps.hpp"

#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_launcher_core/feed.hpp"
#include "kelvane_launcher_core/version.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>

namespace kelvane_launcher_ui::app {

namespace {

using model::Status;
using settings::Filter;
using settings::SortKey;

bool installed_kind(Status s) {
  return s == Status::UpToDate || s == Status::UpdateAvailable || s == Status::Installed;
}

// Hidden apps appear under the Hidden filter alone. The other filters test the hidden mark first,
// so a hidden app with an update is not listed under Updates.
bool passes_filter(Filter filter, bool hidden, Status status) {
  switch (filter) {
    case Filter::All: return !hidden;
    case Filter::Installed: return !hidden && installed_kind(status);
    case Filter::Updates: return !hidden && status == Status::UpdateAvailable;
    case Filter::NotInstalled: return !hidden && !installed_kind(status);
    case Filter::Hidden: return hidden;
  }
  return !hidden;
}

// The query must already be lower case, as list_query makes it, because only the product's name
// and family are lowered here. An empty query matches every product.
bool matches(const core::catalog::provider::CatalogApp& product, const std::string& query) {
  if (query.empty()) return true;
  if (core::feed::to_lower(product.name).find(query) != std::string::npos) return true;
  return core::feed::to_lower(product.family).find(query) != std::string::npos;
}

// Holds a pointer into the caller's entries, so rows are usable only while that span stays alive.
// The index is the catalog position.
struct Row {
  std::size_t index = 0;
  const model::AppEntry* entry = nullptr;
  Status status = Status::Checking;
};

const core::version::Version* installed_version(const model::AppEntry& e) {
  return e.installed && e.installed->version ? &*e.installed->version : nullptr;
}

// Null covers two cases, no release found and a release without a version, and both sort as having
// no value.
const core::version::Version* latest_version(const model::AppEntry& e) {
  const auto* r = e.found_release();
  return r && r->version ? &*r->version : nullptr;
}

std::optional<std::int64_t> released_at(const model::AppEntry& e) {
  const auto* r = e.found_release();
  return r ? r->published_at : std::nullopt;
}

// The primary order of two rows by the sort key; rows without a value for
// the key are not asked here.
std::strong_ordering primary(SortKey key, const Row& a, const Row& b) {
  switch (key) {
    case SortKey::Suite: return a.index <=> b.index;
    // Names compare by character code, so case counts: "Zoom" comes before "alpha".
    case SortKey::Name: return a.entry->product->name.compare(b.entry->product->name) <=> 0;
    case SortKey::Status: return status_rank(a.status) <=> status_rank(b.status);
    case SortKey::Installed:
      // The dereferences here and in the next two cases rely on has_value having returned true for
      // both rows.
      return core::version::precedence(*installed_version(*a.entry), *installed_version(*b.entry));
    case SortKey::Latest: return core::version::precedence(*latest_version(*a.entry), *latest_version(*b.entry));
    case SortKey::Released: return *released_at(*a.entry) <=> *released_at(*b.entry);
  }
  return std::strong_ordering::equal;
}

// Whether the row has a value for keys that can lack one; always true for
// the others.
bool has_value(SortKey key, const Row& r) {
  switch (key) {
    case SortKey::Installed: return installed_version(*r.entry) != nullptr;
    case SortKey::Latest: return latest_version(*r.entry) != nullptr;
    case SortKey::Released: return released_at(*r.entry).has_value();
    default: return true;
  }
}

}  // namespace

// A lower rank comes first in ascending order, so apps with an update lead the list when sorting
// by status.
int status_rank(Status status) {
  switch (status) {
    case Status::UpdateAvailable: return 0;
    case Status::Installed: return 1;
    case Status::UpToDate: return 2;
    case Status::Available: return 3;
    case Status::Checking: return 4;
    case Status::NotAvailable: return 5;
    case Status::ComingSoon: return 6;
    case Status::Unchecked: return 7;
  }
  return 8;
}

// Trimming and lowering make "  Foo " search for "foo". A search of blanks becomes empty and so
// filters nothing out.
std::string list_query(std::string_view search) {
  return core::feed::to_lower(kelvane_base::text::trim(search));
}

// Leaves the Hidden filter once no app is hidden, as that list would be empty. Returns true only
// if it changed the settings.
bool correct_hidden_filter(settings::Settings& settings) {
  if (settings.filter != Filter::Hidden || !settings.hidden.empty()) return false;
  settings.filter = Filter::All;
  return true;
}

std::vector<std::string_view> visible_keys(std::span<const model::AppEntry> entries,
                                           std::span<const model::Status> statuses,
                                           const settings::Settings& settings, std::string_view search) {
  const std::string query = list_query(search);
  std::vector<Row> rows;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const model::AppEntry& e = entries[i];
    // A statuses span shorter than entries is tolerated: the entries past its end count as still
    // being checked.
    const Status status = i < statuses.size() ? statuses[i] : Status::Checking;
    const bool hidden = settings.hidden.contains(std::string(e.key()));
    if (!passes_filter(settings.filter, hidden, status)) continue;
    if (!matches(*e.product, query)) continue;
    rows.push_back({i, &e, status});
  }

  const SortKey key = settings.sort;
  const bool descending = settings.sort_descending;
  if (rows.size() >= 2) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
      const bool va = has_value(key, a);
      const bool vb = has_value(key, b);
      // Rows without a value go last in both directions.
      if (va != vb) return va;
      // If neither row has a value, the comparison falls through to the catalog position.
      if (va) {
        std::strong_ordering order = primary(key, a, b);
        // Swaps less and greater but keeps equal. Versions 1.0, 2.0 and none sort as 2.0, 1.0,
        // none when descending.
        if (descending) order = 0 <=> order;
        if (order != 0) return order < 0;
      }
      // Ties follow catalog order in both directions, as this step comes after the reversal.
      return a.index < b.index;
    });
  }

  std::vector<std::string_view> keys;
  keys.reserve(rows.size());
  for (const Row& r : rows) keys.push_back(r.entry->key());
  return keys;
}

std::vector<std::string_view> visible_ids(const LauncherUi& ui) {
  std::vector<model::Status> statuses;
  statuses.reserve(ui.entries.size());
  // Pushed in entry order, because visible_keys pairs statuses with entries by index.
  for (const auto& e : ui.entries) statuses.push_back(ui.status_of(e));
  return visible_keys(ui.entries, statuses, ui.settings, ui.search);
}

}  // namespace kelvane_launcher_ui::app
