// The About dialog's notices against the built program: every shared
// library the launcher loads, other than the system's own, is named there.
#include "kelvane_launcher_ui/ov_about.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace about = kelvane_launcher_ui::ov_about;

// The libraries the executable names as needed, from its dynamic section.
std::vector<std::string> needed_libraries(const std::string& exe) {
  std::vector<std::string> out;
  FILE* p = ::popen(("readelf -d '" + exe + "' 2>/dev/null").c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  ::pclose(p);
  const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  for (std::sregex_iterator it(text.begin(), text.end(), needed), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

TEST(Licences, NoticesNameEveryLibraryTheProgramLoads) {
  // Library file names, as their names begin, and the name the notices use;
  // an empty name is part of the system every program runs on.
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
  };
  const std::string notices(about::licence_sections()[2].text);
  const auto libraries = needed_libraries(KELVANE_LAUNCHER_EXE);
  ASSERT_FALSE(libraries.empty()) << "readelf found nothing in " << KELVANE_LAUNCHER_EXE;
  for (const auto& library : libraries) {
    const Known* k = nullptr;
    for (const auto& candidate : known)
      if (library.starts_with(candidate.file)) k = &candidate;
    if (!k) {
      ADD_FAILURE() << library << ": a library the notices were never checked against";
      continue;
    }
    if (!k->notice.empty()) {
      EXPECT_NE(notices.find(k->notice), std::string::npos) << library << " as " << k->notice;
    }
  }
}

}  // namespace
