#include <kelvane_build/settings.hpp>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-V" || a == "--version") {
      std::printf("%s %s\n", "Orvik Launcher", kelvane_build::display_version);
      return 0;
    }
  }
  return 0;
}
