/*
 * Runs JSON text through the requirements and platform readers and checks what they accept, reject
 * and treat as equal. Most tests go through `read`, which keeps the result with its error, or
 * through `value`, which unwraps it for comparisons and field checks. The rejection test needs the
 * error itself, so it calls `read` directly.
 */
#include "ov_launcher_feed/requirements.hpp"

#include <gtest/gtest.h>

namespace ov_launcher_feed {
namespace {

using kelvane_base::json::Json;

// The requirements as a document holds them: "-" for a missing key.
kelvane_base::Result<std::optional<Requirements>, Error> read(const char* text) {
  // The marker is caught before parsing because "-" is not JSON. A null pointer means no key at
  // all, while the text "null" arrives as a pointer to a JSON null; the first equality case
  // expects the two to match.
  if (std::string_view(text) == "-") return read_requirements(nullptr);
  Json v = Json::parse(text);
  return read_requirements(&v);
}

// A failed read and absent requirements both come back as nullopt, so only the recorded test
// failure tells them apart.
std::optional<Requirements> value(const char* text) {
  auto r = read(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? *r : std::nullopt;
}

TEST(Requirements, EqualityByTheDocumentsRules) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Absent and explicit values differ for some keys: `ram_mb` 0 is not the same as no `ram_mb`,
  // yet an empty `cpu_features` equals a missing one. Arrays are the positional form, so
  // [null,8192,10] puts 8192 in `ram_mb` and 10 in `disk_mb`. Feature order counts, and versions
  // compare as text.
  const Case cases[] = {
      {"null", "-", true},
      {"{}", "-", false},
      {"{}", "{}", true},
      {"{\"min_os\":{}}", "{}", false},
      {"{\"min_os\":null}", "{}", true},
      {"{\"gpu\":\"none\"}", "{}", false},
      {"{\"gpu\":\"none\"}", "{\"gpu\":\"none\"}", true},
      {"{\"cpu_features\":[]}", "{}", true},
      {"{\"cpu_features\":[\"avx2\",\"sse4.2\"]}", "{\"cpu_features\":[\"sse4.2\",\"avx2\"]}", false},
      {"{\"min_os\":{\"macos\":\"13\"}}", "{\"min_os\":{\"macos\":\"13.0\"}}", false},
      {"{\"ram_mb\":0}", "{}", false},
      {"{\"ram_mb\":8192,\"disk_mb\":10}", "[null,8192,10]", true},
      {"{\"min_os\":{\"windows_build\":22000}}", "{\"min_os\":[22000]}", true},
      {"{\"future\":{\"a\":[1,2]},\"ram_mb\":1}", "{\"ram_mb\":1}", true},
      {"{\"min_os\":{\"later\":true,\"glibc\":\"2.31\"}}", "{\"min_os\":{\"glibc\":\"2.31\"}}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_requirements(value(c.a), value(c.b)), c.equal);
  }
}

TEST(Requirements, UnreadableValues) {
  // 4294967296 is one more than 32 unsigned bits can hold; the check after the loop accepts
  // 4294967295, fixing the limit from both sides.
  const char* cases[] = {
      "{\"ram_mb\":-1}",
      "{\"ram_mb\":1.5}",
      "{\"ram_mb\":\"1\"}",
      "{\"disk_mb\":true}",
      "{\"min_os\":{\"windows_build\":4294967296}}",
      "{\"min_os\":{\"macos\":13}}",
      "{\"min_os\":5}",
      "{\"cpu_features\":null}",
      "{\"cpu_features\":[\"avx\",1]}",
      "{\"gpu\":\"Required\"}",
      "{\"gpu\":\"maybe\"}",
      "\"none\"",
      "[null,1,2,[],null,\"extra\"]",
  };
  for (const char* c : cases) {
    auto r = read(c);
    // Stops the test here, so `error()` is not asked of a successful result.
    ASSERT_FALSE(r.ok()) << c;
    EXPECT_EQ(r.error(), Error::Unreadable) << c;
  }
  auto largest = value("{\"min_os\":{\"windows_build\":4294967295}}");
  ASSERT_TRUE(largest && largest->min_os);
  EXPECT_EQ(largest->min_os->windows_build, 4294967295u);
}

TEST(Requirements, FieldsAreRead) {
  auto r = value(R"({"min_os":{"windows_build":19045,"macos":"13.5","glibc":"2.35"},"ram_mb":8192,
                    "disk_mb":2048,"cpu_features":["avx2","neon"],"gpu":"recommended"})");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->min_os);
  EXPECT_EQ(r->min_os->windows_build, 19045u);
  EXPECT_EQ(r->min_os->macos, "13.5");
  EXPECT_EQ(r->min_os->glibc, "2.35");
  EXPECT_EQ(r->ram_mb, 8192u);
  EXPECT_EQ(r->disk_mb, 2048u);
  EXPECT_EQ(r->cpu_features, (std::vector<std::string>{"avx2", "neon"}));
  EXPECT_EQ(r->gpu, GpuRequirement::Recommended);
  // A copy is deep: changing it leaves the original alone.
  auto copy = r;
  copy->cpu_features.push_back("sse2");
  copy->min_os->macos = "14";
  EXPECT_EQ(r->cpu_features.size(), 2u);
  EXPECT_EQ(r->min_os->macos, "13.5");
}

TEST(Requirements, PlatformKeysAreExact) {
  // The order must match the enumerator values, since each parsed platform is compared with its
  // index here.
  const char* good[] = {"windows-x64", "windows-arm64", "macos-arm64", "macos-x64", "linux-x64", "linux-arm64"};
  for (std::size_t i = 0; i < 6; ++i) {
    auto p = read_platform(Json(good[i]));
    ASSERT_TRUE(p.ok()) << good[i];
    EXPECT_EQ(static_cast<std::size_t>(*p), i);
  }
  for (Json bad : {Json("MacOS-arm64"), Json("macos-ARM64"), Json("macos"), Json(""), Json(2), Json(nullptr)})
    EXPECT_EQ(read_platform(bad).error(), Error::Unreadable) << bad.dump();
}

}  // namespace
}  // namespace ov_launcher_feed
