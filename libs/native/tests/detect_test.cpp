/*
 * Tests how an installed app is found on macOS: which bundle paths are tried, what is read from a
 * bundle's Info.plist, and when a saved record is taken instead of a bundle. Bundles are made in
 * temporary folders, with libplist or, for files it would not write, byte by byte, and are then
 * given to read_bundle or detect. The branded flag of the catalog selects the mode and with it the
 * version key that counts. The Tamsel detector is state shared by the process, so the test that
 * replaces it also puts it back.
 */
#include "kelvane_launcher_native/detect.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <pthread.h>

#include <functional>

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "ov_launcher_feed/tamsel.hpp"
#include "bad_files.hpp"
#include "test_support.hpp"

namespace detect = kelvane_launcher_native::detect;
namespace provider = kelvane_launcher_core::catalog::provider;
namespace version = kelvane_launcher_core::version;
namespace fs = std::filesystem;
using kelvane_launcher_core::status::Origin;
using test_support::TempDir;

namespace {

// The names are handed to the app as a span, which does not own them, so this array has to live as
// long as kPhoto does.
constexpr std::string_view kFormer[] = {"Old Photo"};
provider::CatalogApp app(std::string_view key, std::string_view name, std::span<const std::string_view> former) {
  provider::CatalogApp a{};
  a.key = key;
  a.name = name;
  a.former_names = former;
  return a;
}
const provider::CatalogApp kPhoto = app("photo", "Orvik Photo", kFormer);
const provider::CatalogApp kTamsel = app(ov_launcher_feed::tamsel::PRODUCT_ID, "Tamsel", {});
const provider::BundleId kIds[] = {{"photo", "com.orvik.photo"}, {"ovtamsel", "com.orvik.tamsel"}};

// Starts from a copy of the real catalog and replaces its bundle ids with those above. Two results
// for the same bundle can then differ through the branded flag alone.
provider::Catalog catalog(bool branded) {
  provider::Catalog c = provider::orvik::ORVIK;
  c.bundle_ids = kIds;
  c.branded = branded;
  return c;
}

enum class Format { Xml, Binary };

// Writes Contents/Info.plist with libplist; `numbers` become integer values.
void write_bundle(const fs::path& bundle, const std::vector<std::pair<std::string, std::string>>& strings,
                  Format format = Format::Xml, const std::vector<std::pair<std::string, int>>& numbers = {}) {
  plist_t dict = plist_new_dict();
  // The dictionary takes over each node put into it, so freeing the dictionary at the end frees
  // them all.
  for (const auto& [k, v] : strings) plist_dict_set_item(dict, k.c_str(), plist_new_string(v.c_str()));
  for (const auto& [k, v] : numbers) plist_dict_set_item(dict, k.c_str(), plist_new_uint(static_cast<uint64_t>(v)));
  char* data = nullptr;
  uint32_t len = 0;
  if (format == Format::Xml) plist_to_xml(dict, &data, &len);
  else plist_to_bin(dict, &data, &len);
  // The length is passed along because a binary plist contains zero bytes, at which a plain C
  // string would end.
  test_support::write_file(bundle / "Contents/Info.plist", std::string(data, len));
  free(data);
  plist_free(dict);
}

// The two placeholder texts keep "no bundle accepted" apart from "bundle accepted, but no usable
// version", which the tables below rely on.
std::string version_of(const std::optional<kelvane_launcher_core::status::Installed>& i) {
  if (!i) return "<not installed>";
  return i->version ? version::to_string(*i->version) : "<no version>";
}

}  // namespace

TEST(Candidates, NamesInOrderAcrossBothFolders) {
  // The name is the outer order and the folder the inner one: the current name is tried in both
  // folders before a former name is tried in either. Without a home folder the four paths shrink
  // to two.
  detect::Roots roots{"/Applications", fs::path("/Users/u/Applications"), {}};
  EXPECT_EQ(detect::macos::candidates(kPhoto, roots),
            (std::vector<fs::path>{"/Applications/Orvik Photo.app", "/Users/u/Applications/Orvik Photo.app",
                                   "/Applications/Old Photo.app", "/Users/u/Applications/Old Photo.app"}));
  detect::Roots no_home{"/Applications", std::nullopt, {}};
  EXPECT_EQ(detect::macos::candidates(kPhoto, no_home),
            (std::vector<fs::path>{"/Applications/Orvik Photo.app", "/Applications/Old Photo.app"}));
}

TEST(ReadBundle, VersionKeysByMode) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<std::pair<std::string, int>> numbers;
    const char* plain;
    const char* branded;
  };
  // For "2.1" with build "2104", the plain mode reads the short version as 2.1.0, while the
  // branded mode looks at the build, which has no dot and gives no version. A build of "21.4"
  // gives 21.4.0 there. The key made of the app's name and "Version" wins in both modes, and an
  // integer value is not taken as a version text.
  const Case cases[] = {
      {"short and build",
       {{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "2104"}}, {}, "2.1.0", "<no version>"},
      {"short and dotted build",
       {{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "21.4"}}, {}, "2.1.0", "21.4.0"},
      {"named key wins",
       {{"Orvik PhotoVersion", "3.0.1"}, {"CFBundleShortVersionString", "2.1"}}, {}, "3.0.1", "3.0.1"},
      {"number only", {}, {{"CFBundleShortVersionString", 5}}, "<no version>", "<no version>"},
      {"unparseable", {{"CFBundleShortVersionString", "beta"}, {"CFBundleVersion", "7"}}, {}, "<no version>",
       "<no version>"},
  };
  for (Format f : {Format::Xml, Format::Binary}) {
    for (const auto& c : cases) {
      fs::path bundle = dir / (std::string(c.name) + (f == Format::Xml ? ".xml" : ".bin") + ".app");
      auto strings = c.strings;
      // Each bundle gets the right identifier, because without it read_bundle returns nothing and
      // the version could not be compared.
      strings.emplace_back("CFBundleIdentifier", "com.orvik.photo");
      write_bundle(bundle, strings, f, c.numbers);
      auto plain = detect::macos::read_bundle(catalog(false), kPhoto, bundle);
      auto branded = detect::macos::read_bundle(catalog(true), kPhoto, bundle);
      EXPECT_EQ(version_of(plain), c.plain) << c.name;
      EXPECT_EQ(version_of(branded), c.branded) << c.name;
      // A bundle without a readable version is still an installed app, with its path and origin
      // filled in.
      ASSERT_TRUE(plain);
      EXPECT_EQ(plain->origin, Origin::Bundle);
      EXPECT_EQ(plain->path, bundle.string());
    }
  }
}

TEST(ReadBundle, IdentityMustMatch) {
  TempDir dir;
  // The identifier differs from the catalog's by one capital letter, so the comparison must
  // respect case. The others have no identifier, no plist at all, or an array where the dictionary
  // should be.
  write_bundle(dir / "a.app", {{"CFBundleIdentifier", "com.orvik.Photo"}});
  write_bundle(dir / "b.app", {{"CFBundleName", "x"}});
  test_support::write_file(dir / "c.app/Contents/Info.plist", "not a plist");
  test_support::write_file(dir / "d.app/Contents/Info.plist",
                           "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
  for (const char* name : {"a.app", "b.app", "c.app", "d.app", "missing.app"})
    EXPECT_FALSE(detect::macos::read_bundle(catalog(false), kPhoto, dir / name)) << name;
}

// A disk image can carry anything at Contents/Info.plist; none of it may
// hold the reader up or make it throw.
TEST(ReadBundle, BadInfoFilesAreNoBundle) {
  TempDir dir;
  write_bundle(dir / "good.app", {{"CFBundleIdentifier", "com.orvik.photo"}, {"CFBundleVersion", "1.2.3"}});
  // The good bundle is read first, so that a refusal below can be put down to the shape of the
  // file and not to its contents.
  ASSERT_TRUE(detect::macos::read_bundle(catalog(false), kPhoto, dir / "good.app"));
  const std::string good = test_support::read_file(dir / "good.app/Contents/Info.plist");
  fs::path file = dir / "bad.app/Contents/Info.plist";
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    bad_files::place(file, shape, good);
    bad_files::check(shape, dir.path(), [&] {
      EXPECT_FALSE(detect::read_info_strings(dir / "bad.app"));
      EXPECT_FALSE(detect::macos::read_bundle(catalog(false), kPhoto, dir / "bad.app"));
      EXPECT_TRUE(bad_files::still_there(file, shape, good));
    });
  }
}

// Runs body on a thread with a small stack, as a worker thread is.
void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  // A lambda that captures nothing can be passed as the C function pointer pthread wants; the real
  // body travels through the void pointer.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  // Joining before the return keeps body alive while the thread uses it, and lets the caller read
  // what body wrote.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A binary plist of the given objects (offsets and references one byte wide
// up to 255 objects, else four), object 0 at the top.
std::string bplist(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  for (const auto& o : objects) {
    // The position is noted before the object is added, so the first object is at offset 8, right
    // after the header.
    offsets.push_back(out.size());
    out += o;
  }
  // Writes a number with its highest byte first, as the format requires: be(258, 4) gives the
  // bytes 0, 0, 1, 2.
  auto be = [](std::uint64_t v, int size) {
    std::string s;
    for (int i = size - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  std::uint64_t table = out.size();
  for (auto o : offsets) out += be(o, 4);
  // The file ends in a trailer of 32 bytes: six zeros, the widths of an offset and of a reference
  // (both 4 here), then the object count, the index of the top object and the position of the
  // offset table, eight bytes each.
  out += std::string(6, '\0') + '\x04' + '\x04';
  out += be(objects.size(), 8) + be(0, 8) + be(table, 8);
  return out;
}
// The four bytes must agree with the reference width in the trailer of bplist; ref(5) gives 0, 0,
// 0, 5.
std::string ref(std::uint32_t index) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>((index >> (8 * i)) & 0xFF);
  return s;
}
std::string ascii(const std::string& text) {
  // A length below 15 fits into the marker byte, so "deep" starts with 0x54. Longer texts use
  // 0x5F, then 0x10 and a length byte: the 18 letters of "CFBundleIdentifier" give 5F 10 12. One
  // length byte allows 255 characters at most.
  if (text.size() < 15) return static_cast<char>(0x50 | text.size()) + text;
  return std::string("\x5F\x10") + static_cast<char>(text.size()) + text;
}
// The marker counts 16-bit units, not bytes, so four bytes give 0x62. The text must stay below 15
// units, as there is no long form here.
std::string utf16(const std::string& units) { return static_cast<char>(0x60 | (units.size() / 2)) + units; }

// The plist library aborts the process on a NUL inside a text and runs out
// of stack on deep nesting: an app carrying such an Info.plist is unreadable
// (and logged), and everything else goes on.
TEST(ReadBundle, InfoFilesThatWouldAbortTheReaderAreRefused) {
  using namespace std::string_literals;
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                           "  <key>CFBundleIdentifier</key><string>com.orvik.photo</string>\n";
  const std::string tail = "</dict>\n</plist>\n";
  auto nested_xml = [&](std::size_t depth) {
    std::string s = head + "  <key>deep</key>";
    for (std::size_t i = 0; i < depth; ++i) s += "<array>";
    for (std::size_t i = 0; i < depth; ++i) s += "</array>";
    return s + "\n" + tail;
  };
  // Object 0 is the top dictionary {CFBundleIdentifier: ..., deep: 3}; from 3
  // on, each array holds the next.
  auto nested_binary = [](std::size_t depth, bool cycle) {
    // 0xD2 is a dictionary of two pairs, with both key references first and then both values: keys
    // 1 and 4, values 2 and 3. Each 0xA1 is an array with one element.
    std::vector<std::string> o{"\xD2" + ref(1) + ref(4) + ref(2) + ref(3), ascii("CFBundleIdentifier"),
                               ascii("com.orvik.photo"), "\xA1" + ref(5), ascii("deep")};
    // An array points to the object that will be added next. At depth 200, objects 5 to 204 form
    // the chain and 205 is the closing text; with a cycle and depth 0, object 5 points back to 3.
    for (std::size_t i = 0; i < depth; ++i) o.push_back("\xA1" + ref(static_cast<std::uint32_t>(o.size() + 1)));
    o.push_back(cycle ? "\xA1" + ref(3) : ascii("x"));
    return bplist(o);
  };
  auto with_text = [](const std::string& key_object, const std::string& value_object) {
    return bplist({"\xD2" + ref(1) + ref(3) + ref(2) + ref(4), ascii("CFBundleIdentifier"),
                   ascii("com.orvik.photo"), key_object, value_object});
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool readable;
  };
  // The s suffix and the explicit lengths keep the NUL in the data, where a plain literal would be
  // cut off. In UTF-16 a zero unit is what counts, not a zero byte: 00 4E 01 00 holds two units,
  // neither of them zero, and stays readable.
  const Case cases[] = {
      {"XML text with a NUL", head + "  <key>CFBundleVersion</key><string>2.1\0.0</string>\n"s + tail, false},
      {"XML key with a NUL", head + "  <key>CFBundle\0Version</key><string>2.1.0</string>\n"s + tail, false},
      {"binary UTF-16 text with a NUL", with_text(ascii("CFBundleName"), utf16(std::string("\x00N\x00\0", 4))), false},
      {"binary UTF-16 key with a NUL", with_text(utf16(std::string("\x00K\x00\0", 4)), ascii("x")), false},
      {"binary ASCII text with a NUL", with_text(ascii("CFBundleName"), ascii(std::string("N\0x", 3))), true},
      {"binary UTF-16 text without a NUL", with_text(ascii("CFBundleName"), utf16(std::string("\x00N\x01\x00", 4))), true},
      {"XML nested 200 deep", nested_xml(200), true},
      {"XML nested 30000 deep", nested_xml(30'000), false},
      {"binary nested 200 deep", nested_binary(200, false), true},
      {"binary nested 30000 deep", nested_binary(30'000, false), false},
      {"binary array holding itself", nested_binary(0, true), false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::write_file(dir / "Orvik Photo.app/Contents/Info.plist", c.bytes);
    std::optional<kelvane_launcher_core::status::Installed> found;
    // The error output is captured around the read alone, so the log line looked for below belongs
    // to this case.
    testing::internal::CaptureStderr();
    on_small_stack([&] { found = detect::macos::read_bundle(catalog(true), kPhoto, dir / "Orvik Photo.app"); });
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(found.has_value(), c.readable);
    bool logged = log.find((dir / "Orvik Photo.app").string() + ": Info.plist not read") != std::string::npos;
    EXPECT_EQ(logged, !c.readable) << log;
  }
}

TEST(Detect, RecordsThenBundles) {
  TempDir dir;
  detect::Roots roots{dir / "Applications", dir / "home/Applications", {}};
  // A foreign bundle in the system folder is skipped for a matching one at home.
  write_bundle(dir / "Applications/Orvik Photo.app", {{"CFBundleIdentifier", "com.other.photo"}});
  write_bundle(dir / "home/Applications/Old Photo.app",
               {{"CFBundleIdentifier", "com.orvik.photo"}, {"CFBundleShortVersionString", "1.5"}});
  detect::Records records;
  // This record points to a folder that does not exist, so its version 9.9.9 must not show up. The
  // search then goes on to the bundles and ends at the former name in the home folder.
  kelvane_launcher_native::manifest::Record gone;
  gone.path = dir / "nowhere/Orvik Photo.app";
  gone.version = "9.9.9";
  records["photo"] = gone;
  auto found = detect::detect(catalog(false), kPhoto, records, roots);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->origin, Origin::Bundle);
  EXPECT_EQ(found->path, (dir / "home/Applications/Old Photo.app").string());
  EXPECT_EQ(version_of(found), "1.5.0");

  // A record whose bundle no longer carries the identifier still counts.
  kelvane_launcher_native::manifest::Record damaged;
  damaged.path = dir / "Applications/Orvik Photo.app";
  // The leading "v" is dropped and the missing part filled in, which makes 2.0.0. The origin is
  // Managed because the version comes from the record, not from the bundle at its path.
  damaged.version = "v2.0";
  records["photo"] = damaged;
  found = detect::detect(catalog(false), kPhoto, records, roots);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->origin, Origin::Managed);
  EXPECT_EQ(version_of(found), "2.0.0");

  EXPECT_FALSE(detect::detect(catalog(false), kPhoto, {}, detect::Roots{dir / "x", std::nullopt, {}}));
}

TEST(Detect, TamselInTheSignedModeOnly) {
  TempDir dir;
  detect::Roots roots{dir / "Applications", std::nullopt, {}};
  write_bundle(dir / "Applications/Tamsel.app",
               {{"CFBundleIdentifier", "com.orvik.tamsel"}, {"CFBundleShortVersionString", "4.0"}});
  int asked = 0;
  // The function refers to local variables of this test, so it must be taken out again before they
  // end. The steps up to there use EXPECT, which carries on after a failure and so still reaches
  // the reset.
  detect::set_tamsel_detect([&](const detect::Roots& given) -> std::optional<kelvane_launcher_core::status::Installed> {
    ++asked;
    EXPECT_EQ(given.system, roots.system);  // the caller's folders, not the system's
    return std::nullopt;
  });
  // In the branded mode the detector's answer is final: it finds nothing, and the Tamsel.app lying
  // in the folder is not used instead. The plain mode reads that bundle like any other and does
  // not ask the detector, so the count stays at 1.
  EXPECT_FALSE(detect::detect(catalog(true), kTamsel, {}, roots));
  EXPECT_EQ(asked, 1);
  auto plain = detect::detect(catalog(false), kTamsel, {}, roots);
  EXPECT_EQ(version_of(plain), "4.0.0");
  EXPECT_EQ(asked, 1);
  detect::set_tamsel_detect(nullptr);
}
