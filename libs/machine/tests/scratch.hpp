#pragma once
// Test helpers: a scratch folder removed afterwards, and fake macOS tools
// linked into one so each test says how they behave.
#include "ov_machine/macos.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace testing_support {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ov-machine-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path path_;
};

// sysctl, sw_vers and system_profiler in a scratch folder, all the fixture
// script; the Rosetta folder is a path inside it that does not exist yet.
class FakeTools {
 public:
  FakeTools() {
    const std::filesystem::path script = std::filesystem::path(KELVANE_TEST_FIXTURES) / "fake-tool";
    for (const char* name : {"sysctl", "sw_vers", "system_profiler"}) {
      std::filesystem::create_symlink(script, dir.path() / name);
    }
    paths.sysctl = (dir.path() / "sysctl").string();
    paths.sw_vers = (dir.path() / "sw_vers").string();
    paths.system_profiler = (dir.path() / "system_profiler").string();
    paths.rosetta = (dir.path() / "rosetta").string();
  }

  // The tool named `key` ("sysctl.-n.hw.optional.arm64") prints `out`.
  void prints(const std::string& key, const std::string& out, int exit_code = 0) const {
    dir.write(key + ".out", out);
    if (exit_code != 0) dir.write(key + ".exit", std::to_string(exit_code));
  }
  void hangs(const std::string& key) const { dir.write(key + ".hang", ""); }
  void floods(const std::string& key) const { dir.write(key + ".flood", ""); }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(dir.read("calls.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  ScratchDir dir;
  ov_machine::macos::ToolPaths paths;
};

}  // namespace testing_support
