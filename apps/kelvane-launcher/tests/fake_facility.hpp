/*
 * Records what tray code asks of a Facility in one State and answers from it without touching a
 * real tray. Creating an entry only stores its text under a fresh id; it joins the menu when that
 * id is appended. A test sets fail_at or going beforehand, then reads State or calls the stored
 * handlers itself. State sits behind a shared_ptr, so a test holding its own copy can still read
 * it once the facility is destroyed.
 */
#pragma once
// A tray facility for tests: it keeps the menu as a list of entries, can be
// told to fail at one step, and lets the test deliver the system's events.
#include "tray.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik_launcher::tray::testing {

struct FakeFacility final : Facility {
  struct State {
    std::map<ItemId, std::string> texts;  // separators: "---"
    std::vector<ItemId> menu;
    std::optional<IconImage> icon;
    bool template_image = false, left_menu = false, right_menu = false;
    std::vector<std::string> tooltips;
    int text_changes = 0;
    std::function<void(ItemId)> on_menu;
    std::function<void(const IconEvent&)> on_icon;
    std::string fail_at;  // "item", "separator", "append", "icon"
    ItemId next = 100;
    // What the facility's going takes: a system's waits for its own thread.
    std::function<void()> going;

    std::vector<std::string> menu_texts() const {
      std::vector<std::string> out;
      for (ItemId id : menu) out.push_back(texts.at(id));
      return out;
    }
    // Also finds entries created but never appended. Ids start at 100, so 0 means no match; for
    // equal texts such as "---" the lowest id wins.
    ItemId id_of(std::string_view text) const {
      for (const auto& [id, t] : texts)
        if (t == text) return id;
      return 0;
    }
  };
  std::shared_ptr<State> s = std::make_shared<State>();
  FakeFacility() = default;
  FakeFacility(const FakeFacility&) = delete;
  FakeFacility& operator=(const FakeFacility&) = delete;
  ~FakeFacility() override {
    if (s->going) s->going();
  }

  // A refusal returns before anything is stored and uses up no id.
  kelvane_base::Result<ItemId> create_item(std::string_view text) override {
    if (s->fail_at == "item") return kelvane_base::fail("menu item refused");
    s->texts[s->next] = std::string(text);
    return s->next++;
  }
  kelvane_base::Result<ItemId> create_separator() override {
    if (s->fail_at == "separator") return kelvane_base::fail("separator refused");
    s->texts[s->next] = "---";
    return s->next++;
  }
  kelvane_base::Status append(ItemId item) override {
    if (s->fail_at == "append") return kelvane_base::fail("append refused");
    s->menu.push_back(item);
    return kelvane_base::ok();
  }
  kelvane_base::Status build_icon(const IconImage& image, bool templ, bool left, bool right) override {
    if (s->fail_at == "icon") return kelvane_base::fail("status item refused");
    s->icon = image;
    s->template_image = templ;
    s->left_menu = left;
    s->right_menu = right;
    return kelvane_base::ok();
  }
  // An id that was never created makes at() throw. Setting the same text again still counts as a
  // change.
  void set_item_text(ItemId item, std::string_view text) override {
    s->texts.at(item) = std::string(text);
    ++s->text_changes;
  }
  void set_tooltip(std::string_view text) override { s->tooltips.emplace_back(text); }
  void install_handlers(std::function<void(ItemId)> on_menu,
                        std::function<void(const IconEvent&)> on_icon) override {
    // The first non-empty handler stays; later installs leave it in place.
    if (!s->on_menu) s->on_menu = std::move(on_menu);
    if (!s->on_icon) s->on_icon = std::move(on_icon);
  }
};

}  // namespace orvik_launcher::tray::testing
