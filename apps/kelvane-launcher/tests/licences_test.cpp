// The About dialog's notices against the built programs: every shared
// library the launcher or its picture helper (which ships beside it) loads,
// other than the system's own, is named there.
#include "kelvane_launcher_ui/dialogs/ov_about.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace about = kelvane_launcher_ui::ov_about;

std::string output_of(const std::string& command) {
  std::string text;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return text;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  ::pclose(p);
  return text;
}

// The libraries the executable names as needed, from its dynamic section.
std::vector<std::string> needed_libraries(const std::string& exe) {
  std::vector<std::string> out;
  const std::string text = output_of("readelf -d '" + exe + "' 2>/dev/null");
  const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  for (std::sregex_iterator it(text.begin(), text.end(), needed), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// Every library the loader maps for the executable, those that the named
// ones bring along included. Whether the link names a library itself or
// only through another (as the linker's --as-needed and the link order
// decide) differs between machines; what the program loads does not.
std::vector<std::string> loaded_libraries(const std::string& exe) {
  std::vector<std::string> out;
  const std::string text = output_of("ldd '" + exe + "' 2>/dev/null");
  const std::regex line(R"(^\s*(\S+\.so[^\s]*)\s)", std::regex::multiline);
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    const std::string path = (*it)[1];
    out.push_back(path.substr(path.rfind('/') + 1));
  }
  return out;
}

TEST(Licences, NoticesNameEveryLibraryTheProgramLoads) {
  // Library file names, as their names begin, and the name the notices use;
  // an empty name is part of the system every program runs on, or one of
  // the sanitizer runtimes of a test build, which is never shipped.
  struct Known {
    std::string_view file;
    std::string_view notice;
  };
  const Known known[] = {
      {"libc.so", ""},          {"libm.so", ""},          {"libstdc++.so", ""},   {"libgcc_s.so", ""},
      {"libpthread.so", ""},    {"libdl.so", ""},         {"ld-linux", ""},       {"libGL.so", ""},
      {"libX11.so", ""},        {"libcurl.so", "libcurl"}, {"libssl.so", "OpenSSL"}, {"libcrypto.so", "OpenSSL"},
      {"libsodium.so", "libsodium"}, {"libicu", "ICU"},   {"libfreetype.so", "FreeType"},
      {"libnotify.so", "libnotify"}, {"libplist", "libplist"}, {"libglfw.so", "GLFW"}, {"libimgui", "Dear ImGui"},
      {"libstb.so", "stb_image"}, {"libfmt.so", "{fmt}"}, {"libspdlog.so", "spdlog"}, {"libglib-2.0", "GLib"},
      {"libgio-2.0", "GIO"},    {"libgobject-2.0", "GObject"}, {"librsvg-2", "librsvg"}, {"libcairo.so", "cairo"},
      // librsvg decodes the raster pictures inside SVG files with it.
      {"libgdk_pixbuf-2.0", "gdk-pixbuf"},
      {"libasan.so", ""},       {"libubsan.so", ""},      {"liblsan.so", ""},     {"libtsan.so", ""},
  };
  auto known_as = [&](const std::string& library) -> const Known* {
    const Known* k = nullptr;
    for (const auto& candidate : known)
      if (library.starts_with(candidate.file)) k = &candidate;
    return k;
  };
  const std::string notices(about::licence_sections()[2].text);
  for (const std::string program : {KELVANE_LAUNCHER_EXE, KELVANE_PICTURE_HELPER_EXE}) {
    const auto needed = needed_libraries(program);
    ASSERT_FALSE(needed.empty()) << "readelf found nothing in " << program;
    // Each library the program names is one the notices were checked against.
    for (const auto& library : needed)
      if (!known_as(library)) ADD_FAILURE() << program << ": " << library << ": a library the notices were never checked against";
    // Each of those that is loaded, named by the program or brought along by
    // another library, has its notice.
    auto loaded = loaded_libraries(program);
    ASSERT_FALSE(loaded.empty()) << "ldd found nothing in " << program;
    loaded.insert(loaded.end(), needed.begin(), needed.end());
    for (const auto& library : loaded) {
      const Known* k = known_as(library);
      if (k && !k->notice.empty()) {
        EXPECT_NE(notices.find(k->notice), std::string::npos) << program << ": " << library << " as " << k->notice;
      }
    }
  }
}

// The window draws SVG pictures through the picture helper: the launcher
// itself maps no SVG renderer and none of the libraries only it needs
// (gdk-pixbuf is not among them: libnotify brings it along).
TEST(Licences, TheSvgRendererLoadsOnlyInThePictureHelper) {
  const std::string_view renderer[] = {"librsvg-2", "libcairo.so", "libpango", "libpixman", "libxml2"};
  for (const std::string program : {KELVANE_LAUNCHER_EXE, KELVANE_GENERIC_LAUNCHER_EXE}) {
    const auto loaded = loaded_libraries(program);
    ASSERT_FALSE(loaded.empty()) << "ldd found nothing in " << program;
    for (const auto& library : loaded)
      for (std::string_view r : renderer) EXPECT_FALSE(library.starts_with(r)) << program << " loads " << library;
  }
  const auto helper = loaded_libraries(KELVANE_PICTURE_HELPER_EXE);
  EXPECT_TRUE(std::any_of(helper.begin(), helper.end(), [](const std::string& l) { return l.starts_with("librsvg-2"); }));
}

}  // namespace
