// What strict reading costs over nlohmann's own parser, and what one log
// record costs to format, on documents shaped like a release index.
#include "kelvane_base/json.hpp"
#include "kelvane_base/log.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Times two parsers on the same generated text, then two logging steps on fixed inputs. The text
// is built and dumped before each parse loop, and equal entry counts give equal text, so the two
// byte rates can be compared directly.
std::string index_document(int entries) {
  kelvane_base::json::OrderedJson doc;
  doc["version"] = 1;
  auto& list = doc["entries"] = kelvane_base::json::OrderedJson::array();
  for (int i = 0; i < entries; ++i) {
    // A braced list of pairs that each start with a string becomes an object, while the two
    // platform names become an array. Each entry thus mixes strings, an integer, an array and a
    // fraction.
    list.push_back({{"product", "app-" + std::to_string(i)},
                    {"version", "1.2." + std::to_string(i)},
                    {"size", 123456789ULL + static_cast<unsigned long long>(i)},
                    {"sha256", std::string(64, 'a')},
                    {"platforms", {"macos-arm64", "macos-x64"}},
                    {"weight", 0.5}});
  }
  return kelvane_base::json::dump_compact(doc);
}

void BM_ParseStrict(benchmark::State& state) {
  const std::string text = index_document(static_cast<int>(state.range(0)));
  // The parsed result is a temporary, so freeing it is part of the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(kelvane_base::json::parse_strict(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStrict)->Arg(10)->Arg(1000);

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string text = index_document(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane_base::json::Json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNlohmann)->Arg(10)->Arg(1000);

void BM_FormatRecord(benchmark::State& state) {
  // The time is read once, which keeps the clock call out of the measurement.
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvane_base::log::format_record(
        kelvane_base::log::Level::Info, "kelvane_launcher_native::download",
        "app-1: downloaded 123456789 bytes\nverified", now, false));
  }
}
BENCHMARK(BM_FormatRecord);

void BM_FilterRejects(benchmark::State& state) {
  // The filter text is parsed before the loop, so only the allows call is timed.
  const auto filter = kelvane_base::log::Filter::parse(kelvane_base::log::default_filter_text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        filter.allows(kelvane_base::log::Level::Debug, "kelvane_launcher_native::download"));
  }
}
BENCHMARK(BM_FilterRejects);

}  // namespace
