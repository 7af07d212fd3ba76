/*
 * Builds the tray's menu and icon through a Facility and turns its events into queued actions.
 * Creation makes and orders the items, decodes and builds the icon, then installs two handlers
 * that hold senders to the queue the Tray receives from. After that, control runs two ways: events
 * put an action in the queue and wake the window thread, while refresh pushes language and tooltip
 * changes back to the facility. The Tray remembers what it last applied, so unchanged values cost
 * no facility call.
 */
#include "tray.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"

namespace orvik_launcher::tray {

using kelvane_base::Result;
using kelvane_launcher_core::catalog::provider::Catalog;
using kelvane_launcher_ui::i18n::lang::Lang;

namespace {

// The plain translation of an English text, or the text itself.
std::string translated(Lang language, std::string_view english) {
  if (auto t = language->catalog().plain_text(english)) return std::string(*t);
  return std::string(english);
}

}  // namespace

void MenuHandler::operator()(ItemId item) const {
  TrayAction action;
  if (item == show_) {
    action = tray_action::Show{};
  } else if (item == check_) {
    action = tray_action::CheckForUpdates{};
  } else if (item == quit_) {
    // Runs before the send and the wake, so it takes effect even when the window thread never
    // drains the queue.
    if (on_quit_) on_quit_();
    action = tray_action::Quit{};
  } else {
    const Link* link = nullptr;
    for (const auto& l : links_)
      if (l.item == item) {
        link = &l;
        break;
      }
    // Separators and unknown ids end here, before the send and the wake.
    if (link == nullptr) return;
    action = tray_action::Open{link->url};
  }
  // Queued before the wake, so the woken thread finds the action waiting.
  tx_.send(std::move(action));
  if (on_wake_) on_wake_();
}

void IconHandler::operator()(const IconEvent& event) const {
  if (event.kind != IconEventKind::Click || event.button != MouseButton::Left ||
      event.state != ButtonState::Up)
    return;
  tx_.send(tray_action::IconClicked{});
  if (on_wake_) on_wake_();
}

Result<Tray> Tray::create(Lang language, Callback on_wake, Callback on_quit) {
  return create(system_facility(), kelvane_launcher_core::catalog::provider::current(), language, icon_png(),
                std::move(on_wake), std::move(on_quit));
}

Result<Tray> Tray::create(std::unique_ptr<Facility> facility, const Catalog& catalog, Lang language,
                          std::span<const unsigned char> png, Callback on_wake, Callback on_quit) {
  // Step 1: six items labelled in the given language. The Check item is
  // created from the catalog's text but relabelled from the fixed English one.
  const std::array<std::string_view, 6> created_from = {
      catalog.tray_show,   catalog.tray_check,     catalog.tray_visit,
      catalog.tray_source, catalog.tray_community, catalog.tray_quit,
  };
  std::array<Label, 6> labels;
  // All six items are created even when the catalog has no source or community address; those two
  // are then just not appended. A failure returns early, and the facility is destroyed with
  // everything made so far.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto item = facility->create_item(translated(language, created_from[i]));
    if (!item.ok()) return item.error_value();
    labels[i] = Label{*item, std::string(created_from[i])};
  }
  labels[CHECK].english = std::string(CHECK_FOR_UPDATES);

  // Step 2: Show, Check, separator, Visit, separator, Quit.
  auto first_separator = facility->create_separator();
  if (!first_separator.ok()) return first_separator.error_value();
  auto second_separator = facility->create_separator();
  if (!second_separator.ok()) return second_separator.error_value();
  std::vector<ItemId> order = {labels[SHOW].item, labels[CHECK].item, *first_separator,
                               labels[VISIT].item, *second_separator, labels[QUIT].item};
  std::vector<MenuHandler::Link> links = {{labels[VISIT].item, std::string(catalog.website)}};

  // Step 3: the optional link items below Quit, without a separator.
  if (catalog.source_url) {
    // With a source address and no community one, the menu reads Show, Check, separator, Visit,
    // separator, Quit, Source.
    order.push_back(labels[SOURCE].item);
    links.push_back({labels[SOURCE].item, std::string(*catalog.source_url)});
  }
  if (catalog.community_url) {
    order.push_back(labels[COMMUNITY].item);
    links.push_back({labels[COMMUNITY].item, std::string(*catalog.community_url)});
  }
  for (ItemId item : order) {
    auto appended = facility->append(item);
    if (!appended.ok()) return appended.error_value();
  }

  // Step 4: the icon, drawn from its alpha channel in the menu bar's tint.
  auto image = kelvane_launcher_ui::images::decode_raster(png);
  if (!image.ok()) return image.error_value();
  auto built = facility->build_icon(*image, /*template_image=*/true, /*menu_on_left_click=*/true,
                                    /*menu_on_right_click=*/true);
  if (!built.ok()) return built.error_value();

  // Steps 5 and 6: the queue and the two handlers feeding it.
  channel::Receiver<TrayAction> actions;
  // Both handlers feed the same queue. on_wake is copied because both need it, while on_quit goes
  // to the menu alone.
  facility->install_handlers(
      MenuHandler(actions.sender(), labels[SHOW].item, labels[CHECK].item, labels[QUIT].item,
                  std::move(links), on_wake, std::move(on_quit)),
      IconHandler(actions.sender(), on_wake));

  // Step 7: empty language and tooltip, so the first frame applies both.
  return Tray(std::move(actions), std::move(facility), std::move(labels));
}

bool Tray::relabel(Lang language) {
  if (language.code() == language_) return false;
  // Translation starts from the stored English text, not from the label now shown, so repeated
  // language changes do not build on each other.
  for (const auto& label : labels_) icon_->set_item_text(label.item, translated(language, label.english));
  language_ = std::string(language.code());
  return true;
}

std::string Tray::tooltip_text(const Catalog& catalog, Lang language, std::uint64_t updates) {
  if (updates == 0) return std::string(catalog.launcher.name);
  return kelvane_launcher_ui::i18n::translate::trn(language, updates, catalog.tray_updates_one,
                                                   catalog.tray_updates_many);
}

bool Tray::set_tooltip(std::string text) {
  // Comparing the finished text catches a changed count and a changed language alike.
  if (text == tooltip_) return false;
  icon_->set_tooltip(text);
  tooltip_ = std::move(text);
  return true;
}

void Tray::refresh(const Catalog& catalog, Lang language, std::uint64_t updates) {
  // Both steps compare first, so this can run in every frame.
  relabel(language);
  set_tooltip(tooltip_text(catalog, language, updates));
}

}  // namespace orvik_launcher::tray
