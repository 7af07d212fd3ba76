#pragma once
// The translation calls. Every visible text is written in English and
// translated when it is drawn, into the language of the window that draws
// it, which the caller passes; what a catalog does not translate is shown
// as written.
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_launcher_ui::i18n::translate {

using lang::Lang;
using Pair = std::pair<std::string_view, std::string_view>;

// The translation in `lang`, or the argument itself. Allocates nothing: the
// view points into the catalog (which lives as long as the process) or at
// the argument.
std::string_view t(Lang lang, std::string_view english);
// The translation under a context, else without context, else the argument.
std::string_view tr_ctx(Lang lang, std::string_view context, std::string_view english);

// Fills "{name}" placeholders pair by pair, in the given order.
std::string fmt(std::string_view templ, std::initializer_list<Pair> pairs);
std::string fmt(std::string_view templ, const std::vector<Pair>& pairs);

// A text with one placeholder, cut at it once, for the texts a long list
// makes for every row of every frame: `fill` gives what `fmt` gives for
// that one pair.
class OnePlaceholder {
 public:
  OnePlaceholder(std::string_view templ, std::string_view name);
  std::string fill(std::string_view value) const;

 private:
  std::vector<std::string> pieces_;  // the text between the placeholders
  std::size_t size_ = 0;             // their length together
};

// The plural form for n of the entry "one|other", with "{n}" filled in.
std::string trn(Lang lang, std::uint64_t n, std::string_view one, std::string_view other);

// A runtime message translated exactly, or through the first matching template.
std::string message(Lang lang, std::string_view english);
// message() with a cache of the last message per language, for toasts that
// are drawn every frame; two windows in different languages never evict
// each other's entry. Safe from any thread.
std::string msg(Lang lang, std::string_view english);

}  // namespace kelvane_launcher_ui::i18n::translate
