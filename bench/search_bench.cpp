// Search over a catalog of 512 products: synonyms attached, queries that do
// and do not trigger the keyboard-layout retry. Reports microseconds per query.
#include "ov_search/index.hpp"
#include "ov_search/synonyms.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

std::vector<ov_search::Entry> catalog() {
  const char* names[] = {"Brush Tool", "Crop Tool", "Gaussian Blur", "Photo Studio", "Layers",
                         "Image Size", "Pen Tool", "Curves", "Levels", "Black & White"};
  const char* arabic[] = {"محرر الصور", "أداة الفرشاة", "تمويه", "طبقات", "منحنيات"};
  std::vector<ov_search::Entry> entries;
  for (int i = 0; i < 512; ++i) {
    ov_search::Entry e;
    e.id = fmt::format("product-{}", i);
    // Every eighth product is titled exactly like a synonym row, so it carries synonyms.
    e.title = i % 8 == 0 ? names[(i / 8) % 10] : fmt::format("{} {}", names[i % 10], i);
    e.keywords = fmt::format("suite tools edition {}", i % 17);
    e.detail = fmt::format("A desktop application for photo editing, release line {}", i % 5);
    e.detail_alt = arabic[i % 5];
    e.aliases = {fmt::format("app{}", i), "editor"};
    entries.push_back(std::move(e));
  }
  return entries;
}

void BM_Search(benchmark::State& state, const char* query) {
  ov_search::synonyms();
  const ov_search::Index index(catalog());
  const std::vector<std::string> recent{"product-3", "product-40", "product-7"};
  for (auto _ : state) {
    auto groups = index.search(query, 512, recent);
    benchmark::DoNotOptimize(groups);
  }
}

BENCHMARK_CAPTURE(BM_Search, english_prefix, "photo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, arabic_synonym, "فرشاة")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, wrong_layout_retry, "حاخفخ ساعيهخ")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, in_order_letters, "pcs")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, nothing_matches, "zzqx")->Unit(benchmark::kMicrosecond);

}  // namespace
