/*
 * Turns release notes written in a small subset of Markdown into typed lines and draws them. parse
 * splits the text at line breaks and classify gives each line its kind; show then draws the lines
 * top down in a child region, or a fallback text when there are none. The reading direction is
 * taken once from the surrounding region and passed down, so every line aligns the same way.
 * Nothing is kept between calls: the notes are parsed again on each show.
 */
#include "kelvane_launcher_ui/widgets/notes_view.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <algorithm>

namespace kelvane_launcher_ui::notes {

namespace tk = toolkit;

namespace {

constexpr std::string_view LINK_MARK = " in https://";
constexpr std::string_view CHANGELOG = "**Full Changelog**: ";

bool has_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // next_char moves i past the character it returns, which is what ends the loop.
    if (kelvane_base::text::is_white_space(kelvane_base::text::next_char(s, i))) return true;
  }
  return false;
}

NoteLine bullet(std::string_view rest) {
  const auto at = rest.rfind(LINK_MARK);
  if (at != std::string_view::npos) {
    std::string_view url = rest.substr(at + 4);
    if (!has_white_space(url.substr(8))) return {LineKind::Bullet, std::string(rest.substr(0, at)), std::string(url)};
  }
  return {LineKind::Bullet, std::string(rest), {}};
}

NoteLine classify(std::string_view line) {
  if (line.empty()) return {LineKind::Space, {}, {}};
  if (line.front() == '#') {
    // A line of only '#' finds no other character; min then turns npos into the line's length,
    // giving an empty heading instead of removing too much.
    line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
    return {LineKind::Heading, std::string(kelvane_base::text::trim(line)), {}};
  }
  // The marker needs its space, so a line starting with "**" is not taken for a bullet and can
  // still match the changelog prefix below.
  if (line.starts_with("- ") || line.starts_with("* ")) return bullet(line.substr(2));
  if (line.starts_with(CHANGELOG))
    return {LineKind::Changelog, {}, std::string(kelvane_base::text::trim(line.substr(CHANGELOG.size())))};
  return {LineKind::Text, std::string(line), {}};
}

// One item of a row `height` tall with its text centred vertically.
tk::Response item(tk::Ui& ui, const tk::Galley& g, float height, tk::Sense sense) {
  // The text's own height is the minimum, so a height of 0 means just as tall as the text. Space
  // is reserved even when the painting is skipped, which keeps the layout the same while scrolled
  // out of view.
  tk::Response r = ui.allocate_exact({g.size.x, std::max(height, g.size.y)}, sense);
  tk::Painter painter = ui.painter();
  if (painter.is_visible() && r.rect.intersects(painter.clip_rect()))
    painter.galley({r.rect.min.x, r.rect.center().y - g.size.y / 2}, g);
  return r;
}

tk::Response hyperlink(tk::Ui& ui, const tk::Galley& g, float height, std::string_view text, std::string_view url) {
  tk::Context& ctx = ui.ctx();
  tk::Response r = item(ui, g, height, tk::Sense::Click);
  if (r.hovered) {
    const float y = r.rect.center().y + g.size.y / 2;
    // The underline takes the colour of the first run so that it matches the text; a layout
    // without runs falls back to the theme's link colour.
    const tk::Color32 color = g.runs.empty() ? theme::palette(ctx).link : g.runs.front().color;
    ui.painter().line({r.rect.min.x, y}, {r.rect.max.x, y}, {1.0f, color});
    ctx.set_cursor(tk::Cursor::PointingHand);
  }
  ui.on_hover_text(r, url);
  ctx.describe({tk::Role::Link, std::string(text), r.enabled, false, r.rect});
  if (r.clicked) ctx.open_url(std::string(url));
  return r;
}

// One line of the notes: in a right-to-left region it hugs the right edge.
void line_text(tk::Ui& ui, bool rtl, tk::TextBlock block) {
  block.wrap = true;
  block.rtl = rtl;
  if (!rtl) {
    ui.text(block);
    return;
  }
  tk::Ui row = ui.child(tk::Direction::RightToLeft);
  row.text(block);
  ui.take(row);
}

void label(tk::Ui& ui, bool rtl, std::string_view text, tk::Color32 color) {
  line_text(ui, rtl, tk::TextBlock::plain(std::string(text), ui.ctx().text_style(tk::TextStyle::Body), color));
}

void bullet_row(tk::Ui& ui, bool rtl, const NoteLine& line, const theme::Palette& p) {
  tk::Context& ctx = ui.ctx();
  const tk::FontId body = ctx.text_style(tk::TextStyle::Body);
  const tk::Direction dir = rtl ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
  tk::Ui row = ui.child(dir, true);
  row.spacing().item_spacing.x = 4;

  const tk::Galley mark = ctx.layout(tk::TextBlock::plain("\u2022", body, p.text_faint));
  auto text_block = tk::TextBlock::plain(line.text, body, p.text);
  text_block.wrap = true;
  text_block.rtl = rtl;
  // Leaves room for the mark and one gap: 300 available with a mark 6 wide gives 300 - 6 - 4 =
  // 290. The floor of 10 keeps the wrap width positive in a very narrow region.
  text_block.max_width = std::max(10.0f, row.available().x - mark.size.x - row.spacing().item_spacing.x);
  const tk::Galley text = ctx.layout(text_block);
  const std::string link_text = line.url.empty() ? std::string() : link_label(line.url);
  const tk::Galley link =
      ctx.layout(tk::TextBlock::plain(link_text, {std::string(tk::PROPORTIONAL), 12}, p.link));

  // Everything is laid out before anything is placed, because all items of the row need the same
  // height to be centred on one line.
  float height = std::max({row.spacing().interact_size.y, mark.size.y, text.size.y});
  if (!line.url.empty()) height = std::max(height, link.size.y);
  item(row, mark, height, tk::Sense::Hover);
  const tk::Response r = item(row, text, height, tk::Sense::Hover);
  ctx.describe({tk::Role::Label, line.text, r.enabled, false, r.rect});
  if (!line.url.empty()) hyperlink(row, link, height, link_text, line.url);
  ui.take(row);
}

}  // namespace

// Shortens a URL to "#" and what follows its last slash, so one ending in "/pull/12" reads "#12".
// Without a slash the whole URL is kept.
std::string link_label(std::string_view url) {
  const auto slash = url.rfind('/');
  return std::string("#").append(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::vector<NoteLine> parse(std::string_view notes) {
  std::vector<NoteLine> out;
  // Notes that are blank throughout give no lines at all, rather than a list of Space lines, so
  // show can tell that there is nothing to draw.
  if (kelvane_base::text::trim(notes).empty()) return out;
  std::size_t start = 0;
  while (start < notes.size()) {
    std::size_t end = notes.find('\n', start);
    std::string_view line = notes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out.push_back(classify(kelvane_base::text::trim(line)));
    // A final line without a line break is still added before the loop stops. A trailing break
    // adds no extra line: "a\n\nb\n" gives Text, Space, Text.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

namespace {

void draw(tk::Ui& ui, bool rtl, const std::vector<NoteLine>& lines, const theme::Palette& p,
          std::string_view full_changelog) {
  for (const NoteLine& line : lines) {
    switch (line.kind) {
      case LineKind::Space: ui.add_space(2); break;
      case LineKind::Heading:
        ui.add_space(6);
        line_text(ui, rtl, widgets::heading(line.text, p.text_strong, 16));
        break;
      case LineKind::Bullet: bullet_row(ui, rtl, line, p); break;
      case LineKind::Changelog: {
        ui.add_space(6);
        // The parsed changelog line carries only its URL; the visible words come from the caller's
        // texts.
        const std::string_view text = full_changelog;
        const tk::Galley g = ui.ctx().layout(
            tk::TextBlock::plain(std::string(text), ui.ctx().text_style(tk::TextStyle::Body), p.link));
        if (rtl) {
          tk::Ui row = ui.child(tk::Direction::RightToLeft);
          hyperlink(row, g, 0, text, line.url);
          ui.take(row);
        } else {
          hyperlink(ui, g, 0, text, line.url);
        }
        break;
      }
      case LineKind::Text: label(ui, rtl, line.text, p.text_muted); break;
    }
  }
}

}  // namespace

void show(tk::Ui& ui, std::string_view notes, const NotesTexts& texts) {
  const theme::Palette p = theme::palette(ui.ctx());
  const std::vector<NoteLine> lines = parse(notes);
  // Lines stack top down whatever the region's direction; a right-to-left
  // region makes each of them read and align from the right.
  const bool rtl = ui.direction() == tk::Direction::RightToLeft;
  tk::Ui col = ui.child(tk::Direction::TopDown);
  if (lines.empty())
    label(col, rtl, texts.none, p.text_muted);
  else
    draw(col, rtl, lines, p, texts.full_changelog);
  ui.take(col);
}

}  // namespace kelvane_launcher_ui::notes
