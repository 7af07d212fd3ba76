#pragma once
// The launcher's icon in the menu bar (the tray) and its small menu: show
// the window, check for updates, visit the web site, quit, and the catalog's
// optional source-repository and community pages. The tray never acts on the
// window or the backend itself: its event handlers, which the system calls
// outside the frame, only queue a TrayAction and wake the window thread; the
// frame step takes the actions, relabels the menu when the language changed
// and keeps the tooltip up to date.
#include "channel.hpp"

#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvik_launcher::tray {

inline constexpr std::string_view target = "OrvikLauncher::tray";

// One request from a tray event to the window thread.
namespace tray_action {
// Left-button release on the icon: toggles the window.
struct IconClicked {
  bool operator==(const IconClicked&) const = default;
};
struct Show {
  bool operator==(const Show&) const = default;
};
// A forced update check, at once.
struct CheckForUpdates {
  bool operator==(const CheckForUpdates&) const = default;
};
// Opens a web address of the catalog with the system's opener.
struct Open {
  std::string url;
  bool operator==(const Open&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
}  // namespace tray_action

using TrayAction = std::variant<tray_action::IconClicked, tray_action::Show,
                                tray_action::CheckForUpdates, tray_action::Open, tray_action::Quit>;

// The menu facility's own id of a menu item.
using ItemId = std::uint64_t;

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
enum class IconEventKind { Click, DoubleClick, Enter, Move, Leave };

struct IconEvent {
  IconEventKind kind = IconEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

// Decoded RGBA pixels, 8 bits per channel, rows top first: the window's
// own picture type, so the icon goes through the window's one decoder.
using IconImage = kelvane_launcher_ui::images::Rgba;

// The system's tray with one native menu. Every fallible step answers with
// the facility's own error text. The handlers may be called on whatever
// thread the system delivers events on.
class Facility {
 public:
  virtual ~Facility() = default;
  // An enabled text item without keyboard shortcut.
  virtual kelvane_base::Result<ItemId> create_item(std::string_view text) = 0;
  virtual kelvane_base::Result<ItemId> create_separator() = 0;
  // Appends an item to the end of the menu.
  virtual kelvane_base::Status append(ItemId item) = 0;
  // Puts the icon with the menu into the menu bar: no tooltip, no title.
  // A template image is drawn in the menu bar's tint from its alpha alone.
  virtual kelvane_base::Status build_icon(const IconImage& image, bool template_image,
                                          bool menu_on_left_click, bool menu_on_right_click) = 0;
  virtual void set_item_text(ItemId item, std::string_view text) = 0;
  virtual void set_tooltip(std::string_view text) = 0;
  // One callback each for item activations and icon mouse events. Like the
  // system's, a facility keeps the first ones installed in the process.
  virtual void install_handlers(std::function<void(ItemId)> on_menu,
                                std::function<void(const IconEvent&)> on_icon) = 0;
};

// This system's tray facility. Where the system offers none it still builds
// the menu model, and putting the icon into the menu bar fails; the launcher
// then runs without a tray.
std::unique_ptr<Facility> system_facility();

// The built-in icon artwork (PNG); images::decode_raster decodes it.
std::span<const unsigned char> icon_png();

using Callback = std::function<void()>;

// Turns one menu-item activation into an action: Show, Check for Updates
// and Quit first, then the link items in menu order; an id that matches
// nothing queues and wakes nothing. Quit calls on_quit before it queues,
// so a frozen window thread still meets the watchdog.
class MenuHandler {
 public:
  struct Link {
    ItemId item;
    std::string url;
  };
  MenuHandler(channel::Sender<TrayAction> tx, ItemId show, ItemId check, ItemId quit,
              std::vector<Link> links, Callback on_wake, Callback on_quit)
      : tx_(std::move(tx)), show_(show), check_(check), quit_(quit), links_(std::move(links)),
        on_wake_(std::move(on_wake)), on_quit_(std::move(on_quit)) {}
  void operator()(ItemId item) const;

 private:
  channel::Sender<TrayAction> tx_;
  ItemId show_, check_, quit_;
  std::vector<Link> links_;
  Callback on_wake_, on_quit_;
};

// Only a left-button click in the released state queues IconClicked; the
// menu opening on a click is the facility's own and queues nothing.
class IconHandler {
 public:
  IconHandler(channel::Sender<TrayAction> tx, Callback on_wake)
      : tx_(std::move(tx)), on_wake_(std::move(on_wake)) {}
  void operator()(const IconEvent& event) const;

 private:
  channel::Sender<TrayAction> tx_;
  Callback on_wake_;
};

// A menu item and the English text it is labelled from.
struct Label {
  ItemId item = 0;
  std::string english;
  bool operator==(const Label&) const = default;
};

// Positions in Tray::labels().
enum LabelIndex : std::size_t { SHOW = 0, CHECK = 1, VISIT = 2, SOURCE = 3, COMMUNITY = 4, QUIT = 5 };

// The English text the Check for Updates item is relabelled from.
inline constexpr std::string_view CHECK_FOR_UPDATES = "Check for Updates";

class Tray {
 public:
  // The product's tray: the system's facility, the active catalog, the
  // window's language and the built-in icon. Called once per process, on
  // the window thread. `on_wake` and `on_quit` may be called from any
  // thread and must outlive the tray.
  static kelvane_base::Result<Tray> create(kelvane_launcher_ui::i18n::lang::Lang language, Callback on_wake,
                                           Callback on_quit);
  static kelvane_base::Result<Tray> create(std::unique_ptr<Facility> facility,
                                           const kelvane_launcher_core::catalog::provider::Catalog& catalog,
                                           kelvane_launcher_ui::i18n::lang::Lang language,
                                           std::span<const unsigned char> png, Callback on_wake,
                                           Callback on_quit);

  Tray(Tray&&) noexcept = default;
  Tray& operator=(Tray&&) noexcept = default;

  // Every queued action, in queue order, without waiting.
  std::vector<TrayAction> take_actions() { return actions_.drain(); }

  // When `language` is not the one the items carry, relabels all six items
  // (the link items too when they are not in the menu) from their English
  // texts and remembers the language. True when it relabelled.
  bool relabel(kelvane_launcher_ui::i18n::lang::Lang language);

  // The tooltip for `updates` available updates: the launcher's display name
  // for none, else the catalog's one/many template in the language's plural
  // form with the count in place of "{n}".
  static std::string tooltip_text(const kelvane_launcher_core::catalog::provider::Catalog& catalog,
                                  kelvane_launcher_ui::i18n::lang::Lang language, std::uint64_t updates);
  // Applies the tooltip to the icon only when it differs from the last one.
  // True when it applied it.
  bool set_tooltip(std::string text);

  // relabel, then the tooltip for `updates`: what a frame does.
  void refresh(const kelvane_launcher_core::catalog::provider::Catalog& catalog,
               kelvane_launcher_ui::i18n::lang::Lang language, std::uint64_t updates);

  const std::string& tooltip() const { return tooltip_; }
  const std::string& language() const { return language_; }
  const std::array<Label, 6>& labels() const { return labels_; }
  Facility& icon() { return *icon_; }

 private:
  Tray(channel::Receiver<TrayAction> actions, std::unique_ptr<Facility> icon, std::array<Label, 6> labels)
      : actions_(std::move(actions)), icon_(std::move(icon)), labels_(std::move(labels)) {}

  channel::Receiver<TrayAction> actions_;
  std::unique_ptr<Facility> icon_;
  std::string tooltip_;
  std::string language_;
  std::array<Label, 6> labels_;
};

}  // namespace orvik_launcher::tray
