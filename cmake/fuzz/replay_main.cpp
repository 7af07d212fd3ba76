// Runs a fuzz target without libFuzzer, so the normal build compiles every
// target and the test run gives each one a short, repeatable workout: every
// seed file named on the command line (or found in a named folder), every
// prefix of each seed (a file cut short anywhere), single-byte changes of
// each seed, and some random inputs. A crash or a sanitizer report fails it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& input) {
  // A copy of exactly the input's size, so that reading past it is caught
  // by the address sanitizer when the build has one.
  std::vector<std::uint8_t> bytes(input.begin(), input.end());
  LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p = argv[i];
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(p, ec))
        if (e.is_regular_file(ec)) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) seeds.push_back(read(f));
    } else if (std::filesystem::is_regular_file(p, ec)) {
      seeds.push_back(read(p));
    } else {
      std::fprintf(stderr, "no such seed: %s\n", argv[i]);
      return 2;
    }
  }
  std::mt19937 random(20240601);
  std::size_t runs = 0;
  run("");
  for (const auto& seed : seeds) {
    run(seed);
    // Every cut of a short seed, evenly spaced cuts of a long one.
    const std::size_t step = seed.size() <= 4096 ? 1 : seed.size() / 4096;
    for (std::size_t n = 0; n < seed.size(); n += step) run(seed.substr(0, n));
    for (int i = 0; i < 2000 && !seed.empty(); ++i) {
      std::string changed = seed;
      changed[random() % changed.size()] = static_cast<char>(random() & 0xFF);
      run(changed);
    }
    runs += seed.size() / step + 2000;
  }
  for (int i = 0; i < 2000; ++i) {
    std::string junk(random() % 256, '\0');
    for (auto& c : junk) c = static_cast<char>(random() & 0xFF);
    run(junk);
  }
  std::printf("%zu seeds, about %zu inputs\n", seeds.size(), runs + 2001);
  return 0;
}
