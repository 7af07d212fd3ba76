// Signed-document costs: loading and verifying a 1 MiB signed download index,
// and the downloaded-artifact check against `openssl dgst -sha256` on the
// same file in the same run. FEED_BENCH_ARTIFACT_MIB sets the artifact size
// (default 1024, that is 1 GiB).
#include "ov_launcher_feed/artifact.hpp"
#include "ov_launcher_feed/envelope.hpp"
#include "ov_launcher_feed/index.hpp"

#include "kelvane_base/base64.hpp"

#include <benchmark/benchmark.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace feed = ov_launcher_feed;

// Measures two costs on inputs that are built once per process and then shared by reference. For
// the first, an index is filled with products up to the size limit, signed in memory with a new
// key and loaded again and again with that key. For the second, a file of pseudo-random bytes is
// written to the temporary directory, its expected digest is taken from the openssl command, and
// our check is timed in turn with that command. Both inputs are requested before the timing loops
// start, so building them is not measured.
struct SignedIndex {
  std::string index, signature, key_b64, key_id;
};

// Only the product number and the platform vary between entries. Both hashes are 64 repeated
// letters, so they have the length of a SHA-256 in hex but match no file.
std::string entry_json(int product, const char* platform) {
  std::string id = "product-" + std::to_string(product);
  return std::string("{\"product\":\"") + id + "\",\"platform\":\"" + platform +
         "\",\"version\":\"1.2.305\",\"upstream_version\":\"1.2.3\",\"revision\":5,"
         "\"machine_version\":\"1.2.305\",\"url\":\"channel/beta/" + id + "/" + id + "-1.2.3-" + platform +
         ".dmg\",\"artifact_sha256\":\"" + std::string(64, 'a') +
         "\",\"size\":123456789,\"requirements\":{\"min_os\":{\"macos\":\"13.0\"},\"ram_mb\":8192,"
         "\"cpu_features\":[\"avx2\"],\"gpu\":\"recommended\"},\"published\":1700000000,"
         "\"release_notes\":{\"en\":\"channel/beta/" + id + "/notes.en.md\",\"ar\":\"channel/beta/" + id +
         "/notes.ar.md\"},\"sha256\":\"" + std::string(64, 'b') + "\",\"manifest_url\":\"channel/beta/" + id +
         "/" + platform + "/manifest.json\"}";
}

// The largest index below the 1 MiB limit, signed with a fresh P-256 key
// the way the maker's channels are.
const SignedIndex& signed_index() {
  // The library may call a benchmark function several times while it settles on an iteration
  // count. The static keeps those calls on one key, one text and one signature.
  static const SignedIndex s = [] {
    const char* platforms[] = {"linux-arm64", "linux-x64", "macos-arm64", "macos-x64", "windows-arm64", "windows-x64"};
    std::string body = "{\"schema\":2,\"created\":1000,\"expires\":4000000000,\"products\":[";
    for (int p = 0;; ++p) {
      std::string product = std::string(p ? "," : "") + "{\"id\":\"product-" + std::to_string(p) + "\",\"platforms\":{";
      for (int i = 0; i < 6; ++i) product += std::string(i ? "," : "") + "\"" + platforms[i] + "\":" + entry_json(p, platforms[i]);
      product += "}}";
      // The 2 is for the closing "]}", and product already holds its leading comma. With a limit
      // of 1048576, a body of 1046000 bytes and a product of 3000 would need 1049002, so that
      // product is left out whole and the JSON stays well formed.
      if (body.size() + product.size() + 2 > feed::max_index_bytes) break;
      body += product;
    }
    body += "]}";

    EVP_PKEY* key = EVP_EC_gen("P-256");
    std::size_t len = 0;
    // With a null buffer the call only reports the length, which sizes the string for the second
    // call.
    EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", nullptr, 0, &len);
    std::string point(len, '\0');
    EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", reinterpret_cast<unsigned char*>(point.data()), len, &len);
    // The signature covers what signed_message returns for the body, so body must not change after
    // this line.
    std::string message = feed::signed_message(body);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    std::string der(len, '\0');
    // The sizing call gave an upper bound. This one sets len to the bytes really written, which
    // can be fewer as DER integers vary in length, so the parse below goes by len and not by
    // der.size().
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(der.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(md);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len));
    std::string rs(64, '\0');
    // Each number is padded on the left to 32 bytes. Without that, an r that fits in 31 bytes
    // would leave s at the wrong offset in the 64-byte signature.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(rs.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(rs.data()) + 32, 32);
    ECDSA_SIG_free(sig);
    EVP_PKEY_free(key);

    SignedIndex s;
    s.index = std::move(body);
    s.key_b64 = kelvane_base::base64::encode(point);
    // The id is computed from the base64 text, so key_b64 has to be set first.
    s.key_id = feed::key_id_of(s.key_b64);
    s.signature = "{\"key_id\":\"" + s.key_id + "\",\"sig\":\"" + kelvane_base::base64::encode(rs) + "\"}";
    return s;
  }();
  return s;
}

void BM_LoadSignedIndex(benchmark::State& state) {
  const SignedIndex& s = signed_index();
  std::size_t entries = 0;
  for (auto _ : state) {
    // The 2000 lies between the created value 1000 and the expires value 4000000000 written into
    // the index.
    auto f = feed::load_index_with_key(s.index, s.signature, false, 2000, s.key_id, s.key_b64);
    // Loading alone is not enough: any trust other than Verified ends the run, so no time is
    // reported for it.
    if (!f.ok() || f->trust != feed::Trust::Verified) {
      state.SkipWithError("the index did not load as verified");
      return;
    }
    entries = f->entries.size();
    benchmark::DoNotOptimize(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.index.size()));
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["index_bytes"] = static_cast<double>(s.index.size());
}
BENCHMARK(BM_LoadSignedIndex)->Unit(benchmark::kMillisecond);

// Owns the temporary file: destroying an object removes the file at its path, so users take the
// shared one by reference. The error code overload keeps a failed removal from throwing in the
// destructor.
struct Artifact {
  fs::path path;
  std::uint64_t size = 0;
  std::string digest;
  ~Artifact() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

const Artifact& artifact() {
  static const Artifact a = [] {
    Artifact a;
    std::uint64_t mib = 1024;
    if (const char* v = std::getenv("FEED_BENCH_ARTIFACT_MIB")) mib = std::strtoull(v, nullptr, 10);
    a.size = mib * 1048576;
    a.path = fs::temp_directory_path() / ("feed-bench-" + std::to_string(::getpid()) + ".bin");
    std::ofstream out(a.path, std::ios::binary);
    std::mt19937_64 gen(42);
    std::string block(1048576, '\0');
    for (std::uint64_t i = 0; i < mib; ++i) {
      // One draw fills 8 bytes. The block size is a multiple of 8, so the last copy, at 1048568,
      // ends exactly at the block's end.
      for (std::size_t j = 0; j < block.size(); j += 8) {
        std::uint64_t v = gen();
        std::memcpy(block.data() + j, &v, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // Closing flushes the stream before openssl reads the file; otherwise the digest could miss
    // the last bytes.
    out.close();
    std::string cmd = "openssl dgst -sha256 -r '" + a.path.string() + "'";
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char buf[65] = {0};
      // With -r the digest comes first on the line, so the first 64 characters are the hex. On a
      // shorter read digest stays empty, which the benchmark tests for.
      if (fread(buf, 1, 64, f) == 64) a.digest = buf;
      pclose(f);
    }
    return a;
  }();
  return a;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration checks the file with verify_artifact_path and then hashes
// it with the openssl command line; the reported time is ours, the counters
// give both throughputs and their ratio (target: at least 0.9).
void BM_VerifyArtifactVsOpenssl(benchmark::State& state) {
  const Artifact& a = artifact();
  if (a.digest.size() != 64) {
    state.SkipWithError("openssl dgst did not run");
    return;
  }
  feed::Entry e;
  e.size = a.size;
  e.artifact_sha256 = a.digest;
  std::string cmd = "openssl dgst -sha256 '" + a.path.string() + "' > /dev/null";
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto r = feed::verify_artifact_path(e, a.path);
    double t = seconds_since(start);
    if (!r.ok()) {
      state.SkipWithError("the artifact did not verify");
      return;
    }
    // Only our time goes to the library, so the openssl run below does not count in the reported
    // time.
    state.SetIterationTime(t);
    ours += t;
    start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("openssl dgst failed");
      return;
    }
    // This time includes starting a shell and the openssl process.
    theirs += seconds_since(start);
  }
  double n = static_cast<double>(state.iterations());
  double gib = static_cast<double>(a.size) / (1024.0 * 1024 * 1024);
  // For 1 GiB and 3 iterations taking 1.5 s in all, this gives 2 GiB/s. Both sides read the same
  // bytes, so theirs / ours is the ratio of throughputs, and above 1 we are faster.
  state.counters["ours_GiB_per_s"] = gib * n / ours;
  state.counters["openssl_GiB_per_s"] = gib * n / theirs;
  state.counters["ratio_vs_openssl"] = theirs / ours;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size));
}
BENCHMARK(BM_VerifyArtifactVsOpenssl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
