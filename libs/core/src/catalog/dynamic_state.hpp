#pragma once
// The state behind the repository-product catalog. The process holds one
// (DynamicState::process); tests make their own so that the per-process
// limits of one test do not reach into another.
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane_launcher_core::catalog::provider::dynamic {

// Everything a repository-product catalog refers to. Built completely before
// it is installed, then never changed.
struct OwnedCatalog {
  std::deque<std::string> texts;  // deque: elements never move once added
  std::deque<std::vector<std::uint8_t>> blobs;
  std::vector<CatalogApp> products;
  CatalogApp launcher;
  std::vector<details::AppDetails> details;
  std::vector<BundleId> bundle_ids;
  std::vector<Icon> icons;
  std::optional<Catalog> catalog;

  std::string_view keep(std::string s) { return texts.emplace_back(std::move(s)); }
};

class DynamicState {
 public:
  DynamicState();
  ~DynamicState();
  DynamicState(const DynamicState&) = delete;
  DynamicState& operator=(const DynamicState&) = delete;

  static DynamicState& process();

  kelvane_base::Status replace(const std::vector<RepositoryProduct>& products);
  std::optional<RepositoryProduct> product(std::string_view id);
  const Catalog* installed() const;
  Usage usage();
  // Back to the state of a new process, for tests that share one process.
  // Catalogs installed before stay alive: references handed out stay valid.
  void forget();

 private:
  std::mutex lock;  // guards the members below except `catalog`
  std::vector<RepositoryProduct> repository_products;
  bool has_catalog = false;
  std::uint64_t replacements = 0;
  std::uint64_t replaced_bytes = 0;
  std::vector<std::unique_ptr<OwnedCatalog>> installed_catalogs;  // never freed while in use
  // The newest installed catalog; read by `current` without waiting on anything.
  std::atomic<const Catalog*> catalog{nullptr};
  // Serialises replacements, so that the catalog lock is held only to compare
  // and to swap, never while icons are read.
  std::mutex replacing;
};

}  // namespace kelvane_launcher_core::catalog::provider::dynamic
