// The system's tray facility. On Linux it is a StatusNotifierItem on the
// session bus. Elsewhere no native status-item layer is built into this
// program yet, so the facility keeps the menu model (ids, texts, order) and
// answers that it cannot put an icon into the menu bar; the launcher then
// runs without a tray: closing the window ends it, and a hidden start shows
// the window after all.
#include "tray.hpp"

#if defined(__linux__)
#include "tray_sni.hpp"
#endif

#include <mutex>

namespace orvik_launcher::tray {

#if defined(__linux__)

std::unique_ptr<Facility> system_facility() {
  return sni::facility(std::string(kelvane_launcher_core::catalog::provider::current().launcher.name));
}

#else

namespace {

class MenuModelOnly final : public Facility {
 public:
  kelvane_base::Result<ItemId> create_item(std::string_view) override { return next_id(); }
  kelvane_base::Result<ItemId> create_separator() override { return next_id(); }
  kelvane_base::Status append(ItemId) override { return kelvane_base::ok(); }
  kelvane_base::Status build_icon(const IconImage&, bool, bool, bool) override {
    return kelvane_base::fail("this system offers no tray facility");
  }
  void set_item_text(ItemId, std::string_view) override {}
  void set_tooltip(std::string_view) override {}
  void install_handlers(std::function<void(ItemId)>, std::function<void(const IconEvent&)>) override {}

 private:
  // Ids are unique across the process, as the system's are.
  static ItemId next_id() {
    static std::mutex mutex;
    static ItemId last = 0;
    std::lock_guard<std::mutex> lock(mutex);
    return ++last;
  }
};

}  // namespace

std::unique_ptr<Facility> system_facility() { return std::make_unique<MenuModelOnly>(); }

#endif

}  // namespace orvik_launcher::tray
