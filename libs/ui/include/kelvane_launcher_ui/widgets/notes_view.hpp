#pragma once
// Release notes drawn from plain text with a few line rules: "#" headings,
// "-"/"*" bullets whose trailing " in https://…" becomes a short link, and a
// "**Full Changelog**: " line that becomes a link. Everything else is shown
// as it is, one label per line.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::notes {

enum class LineKind { Space, Heading, Bullet, Changelog, Text };

struct NoteLine {
  LineKind kind = LineKind::Text;
  std::string text;  // heading, bullet or line text; empty for Space and Changelog
  std::string url;   // bullet or changelog address; empty when there is no link
  bool operator==(const NoteLine&) const = default;
};

// What `show` draws, line by line; nothing when the notes are only white space.
std::vector<NoteLine> parse(std::string_view notes);
// A bullet link's text: "#" and the last "/"-separated part of the address.
std::string link_label(std::string_view url);

// The view's own words, translated by the caller.
struct NotesTexts {
  std::string_view full_changelog;  // the changelog link
  std::string_view none;            // shown for notes that are only white space
};

void show(toolkit::Ui& ui, std::string_view notes, const NotesTexts& texts);

}  // namespace kelvane_launcher_ui::notes
