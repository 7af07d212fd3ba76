/*
 * Folds the product lists of several repositories into one sorted list in which an id appears at
 * most once. Lists are taken in the order given, so the first repository to offer an id owns it
 * and later offers become conflicts. A second pass then brings back installed products from the
 * previous result that no loaded list supplied.
 */
#include "ov_launcher_feed/repositories.hpp"

#include <algorithm>
#include <unordered_map>

namespace ov_launcher_feed::repositories {

MergeResult merge_products(
    const std::vector<RepositoryProduct>& previous,
    const std::vector<std::pair<std::string, std::vector<RepositoryProduct>>>& loaded,
    const std::set<std::string>& installed_ids) {
  MergeResult out;
  std::unordered_map<std::string, std::string> owner;  // product id → providing repository

  for (const auto& [repo_id, products] : loaded) {
    for (const auto& p : products) {
      // A conflict is reported even once the list is full.
      if (auto it = owner.find(p.id); it != owner.end()) {
        out.conflicts[repo_id].push_back(p.id + " (" + it->second + ")");
        continue;
      }
      if (out.products.size() >= MAX_PRODUCTS) break;
      owner.emplace(p.id, repo_id);
      auto copy = p;
      copy.repo_id = repo_id;
      copy.kept_installed = false;
      out.products.push_back(std::move(copy));
    }
  }

  if (!installed_ids.empty()) {
    for (const auto& p : previous) {
      // Fresh entries are already in owner, so they win over the remembered copy.
      if (owner.contains(p.id)) continue;
      if (!installed_ids.contains(p.id)) continue;
      if (out.products.size() >= MAX_PRODUCTS) break;
      owner.emplace(p.id, p.repo_id);
      auto copy = p;
      // The copy keeps its earlier repo_id, unlike a loaded one.
      copy.kept_installed = true;
      out.products.push_back(std::move(copy));
    }
  }

  std::stable_sort(out.products.begin(), out.products.end(),
                   [](const RepositoryProduct& a, const RepositoryProduct& b) {
                     if (a.order != b.order) return a.order < b.order;
                     return a.id < b.id;
                   });
  return out;
}

}  // namespace ov_launcher_feed::repositories
