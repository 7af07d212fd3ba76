/*
 * Checks how the launcher makes itself start at login: where the agent file lies, which command it
 * holds, and what switching it on and off leaves on disk. The command is built from an executable
 * path by way of its enclosing bundle, turned into plist text and stored under HOME. The text is
 * compared byte for byte and also parsed by libplist, so a slip in the escaping shows even if the
 * expected string shares it. Tests that touch the disk point HOME at a temporary folder before the
 * first login call, because the agent's path is derived from it.
 */
#include "kelvane_launcher_native/login.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "test_support.hpp"

namespace login = kelvane_launcher_native::login;
namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

// The agent's program arguments as libplist reads them back.
std::vector<std::string> arguments_via_libplist(const std::string& xml, std::string* label) {
  plist_t root = nullptr;
  // A text that doesn't parse leaves root null, and the empty list returned then can't equal the
  // arguments a test expects.
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  std::vector<std::string> out;
  if (!root) return out;
  char* s = nullptr;
  plist_get_string_val(plist_dict_get_item(root, "Label"), &s);
  if (s) *label = s;
  // libplist hands out strings allocated with malloc, so the caller frees them; free accepts null
  // when the key was missing.
  free(s);
  plist_t args = plist_dict_get_item(root, "ProgramArguments");
  for (uint32_t i = 0; args && i < plist_array_get_size(args); ++i) {
    char* a = nullptr;
    plist_get_string_val(plist_array_get_item(args, i), &a);
    out.emplace_back(a ? a : "");
    free(a);
  }
  uint8_t run = 0;
  plist_get_bool_val(plist_dict_get_item(root, "RunAtLoad"), &run);
  // RunAtLoad has no return value of its own: an agent without it, or with false, loses its
  // arguments here and so fails the caller's comparison.
  if (!run) out.clear();
  plist_free(root);
  return out;
}

}  // namespace

TEST(LoginAgent, PathUnderHome) {
  ScopedEnv home("HOME", "/Users/someone");
  EXPECT_EQ(*login::agent(),
            fs::path("/Users/someone/Library/LaunchAgents") / (std::string(kelvane_build::app_id) + ".plist"));
}

TEST(LoginAgent, BundleWalk) {
  struct Case {
    const char* exe;
    const char* bundle;  // empty: none
  };
  // The innermost folder ending in .app wins, as Inner.app does over Outer.app. The suffix is
  // matched by case, a folder named just ".app" doesn't count, and the path itself may be the
  // bundle.
  const Case cases[] = {
      {"/Applications/A & B.app/Contents/MacOS/launcher", "/Applications/A & B.app"},
      {"/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/x",
       "/Applications/Outer.app/Contents/Helpers/Inner.app"},
      {"/opt/.app/bin/launcher", ""},
      {"/opt/Thing.APP/bin/launcher", ""},
      {"/opt/bin/launcher", ""},
      {"/opt/Direct.app", "/opt/Direct.app"},
  };
  for (const auto& c : cases) {
    auto b = login::enclosing_bundle(c.exe);
    EXPECT_EQ(b ? b->string() : std::string(), c.bundle) << c.exe;
  }
}

TEST(LoginAgent, ExactTextReadBackByLibplist) {
  auto args = login::program_arguments("/Applications/A & B.app/Contents/MacOS/launcher");
  EXPECT_EQ(args, (std::vector<std::string>{"/usr/bin/open", "-a", "/Applications/A & B.app", "--args", "--hidden"}));
  std::string text = login::agent_text("com.orvik.launcher", args);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "  <key>Label</key>\n"
            "  <string>com.orvik.launcher</string>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array>\n"
            "    <string>/usr/bin/open</string>\n"
            "    <string>-a</string>\n"
            "    <string>/Applications/A &amp; B.app</string>\n"
            "    <string>--args</string>\n"
            "    <string>--hidden</string>\n"
            "  </array>\n"
            "  <key>RunAtLoad</key>\n"
            "  <true/>\n"
            "</dict>\n"
            "</plist>\n");
  std::string label;
  EXPECT_EQ(arguments_via_libplist(text, &label), args);
  EXPECT_EQ(label, "com.orvik.launcher");
  // Only the angle brackets and the ampersand become entities; both kinds of quote stay as they
  // are in element text.
  auto odd = login::agent_text("x", {"/a<b>\"c'&d"});
  EXPECT_NE(odd.find("    <string>/a&lt;b&gt;\"c'&amp;d</string>\n"), std::string::npos);
  EXPECT_EQ(arguments_via_libplist(odd, &label), std::vector<std::string>{"/a<b>\"c'&d"});
}

TEST(LoginAgent, EnableAndDisable) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  // With APPIMAGE unset the command must come from the running executable. The test binary lies in
  // no bundle, so the expected arguments are its own path and --hidden, without /usr/bin/open.
  ScopedEnv appimage("APPIMAGE", std::nullopt);
  EXPECT_FALSE(login::is_enabled());
  ASSERT_TRUE(login::set_enabled(true).ok());
  // Enabling twice must succeed, as must disabling twice below, where the second call finds no
  // file to remove.
  ASSERT_TRUE(login::set_enabled(true).ok());
  EXPECT_TRUE(login::is_enabled());
  fs::path file = *login::agent();
  std::string text = test_support::read_file(file);
  auto exe = *kelvane_launcher_native::paths::executable_path();
  EXPECT_EQ(text, login::agent_text(kelvane_build::app_id, {exe.string(), "--hidden"}));
  // The closing tag has 8 characters and the newline is the ninth, so the last 9 characters show
  // that the text was written to its end.
  EXPECT_EQ(text.substr(text.size() - 9), "</plist>\n");
  EXPECT_FALSE(fs::exists(file.parent_path() / (std::string(kelvane_build::app_id) + ".tmp")));
  ASSERT_TRUE(login::set_enabled(false).ok());
  ASSERT_TRUE(login::set_enabled(false).ok());
  EXPECT_FALSE(login::is_enabled());
}

TEST(LoginAgent, AppImagePathReplacesTheExecutable) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  // This path lies in a bundle, unlike the test binary's, so finding the bundle in the file proves
  // that the variable was used.
  ScopedEnv appimage("APPIMAGE", "/Applications/A & B.app/Contents/MacOS/launcher");
  ASSERT_TRUE(login::set_enabled(true).ok());
  EXPECT_NE(test_support::read_file(*login::agent()).find("<string>/Applications/A &amp; B.app</string>"),
            std::string::npos);
}

TEST(LoginAgent, FolderInPlaceOfTheFile) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  // An empty folder takes the agent's place. It counts as enabled because something exists there,
  // but disabling must report an error and not remove it.
  fs::create_directories(*login::agent());
  EXPECT_TRUE(login::is_enabled());
  auto r = login::set_enabled(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("couldn't remove " + login::agent()->string() + " (", 0), 0u) << r.error();
}
