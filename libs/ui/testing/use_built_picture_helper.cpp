// Compiled into the test and benchmark programs that draw pictures: they do
// not live beside the launcher, where a running program looks for its
// picture helper, so they use the one this build made.
#include "kelvane_launcher_ui/toolkit/svg_helper.hpp"

namespace {

const bool configured = [] {
  kelvane_launcher_ui::images::set_svg_helper({KELVANE_PICTURE_HELPER_EXE});
  return true;
}();

}  // namespace
