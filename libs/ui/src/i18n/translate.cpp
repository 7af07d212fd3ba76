/*
 * Looks up English text in a language's catalog and falls back to the English when there is no
 * entry. t and tr_ctx return views, either into the catalog or of the caller's own text, so that
 * text must live as long as the result. trn and message build new strings and fill their
 * placeholders through fmt. msg puts a small cache in front of message, shared by all threads
 * under one lock.
 */
#include "kelvane_launcher_ui/i18n/translate.hpp"

#include <array>
#include <mutex>
#include <optional>

namespace kelvane_launcher_ui::i18n::translate {
namespace {

struct LastMessage {
  std::string english;
  std::string result;
};

// One entry per language, by the language's row.
struct LastCache {
  std::mutex lock;
  std::array<std::optional<LastMessage>, lang::LANGUAGE_COUNT> entries;
};

// A local static is built on the first call, and the language makes that safe when several threads
// arrive together.
LastCache& last() {
  static LastCache cache;
  return cache;
}

// A placeholder without a pair stays in the text as written, and a pair without a placeholder
// changes nothing.
std::string fmt_pairs(std::string_view templ, const Pair* begin, const Pair* end) {
  // Room for each value once up front: lists format a text for every row of
  // every frame, and most texts hold each placeholder once.
  std::size_t room = templ.size();
  for (const Pair* p = begin; p != end; ++p) room += p->second.size();
  std::string out;
  out.reserve(room);
  out.assign(templ);
  for (const Pair* p = begin; p != end; ++p) {
    const std::string placeholder = std::string("{").append(p->first).append("}");
    std::size_t pos = 0;
    while ((pos = out.find(placeholder, pos)) != std::string::npos) {
      out.replace(pos, placeholder.size(), p->second);
      // Continues after the inserted value; a value that contains its own placeholder would
      // otherwise be replaced without end.
      pos += p->second.size();
    }
  }
  return out;
}

}  // namespace

std::string_view t(Lang lang, std::string_view english) {
  const auto& cat = lang->catalog();
  const auto it = cat.plain.find(english);
  return it == cat.plain.end() ? english : std::string_view(it->second);
}

// An entry under the context wins, then the plain entry, then the English text.
std::string_view tr_ctx(Lang lang, std::string_view context, std::string_view english) {
  const auto& cat = lang->catalog();
  if (const auto inner = cat.contexts.find(context); inner != cat.contexts.end()) {
    if (const auto it = inner->second.find(english); it != inner->second.end()) return it->second;
  }
  const auto it = cat.plain.find(english);
  return it == cat.plain.end() ? english : std::string_view(it->second);
}

std::string fmt(std::string_view templ, std::initializer_list<Pair> pairs) {
  return fmt_pairs(templ, pairs.begin(), pairs.end());
}

std::string fmt(std::string_view templ, const std::vector<Pair>& pairs) {
  return fmt_pairs(templ, pairs.data(), pairs.data() + pairs.size());
}

// Cuts the template once so that fill has nothing to search. N occurrences give N + 1 pieces: "{n}
// of {n}" becomes "", " of " and "".
OnePlaceholder::OnePlaceholder(std::string_view templ, std::string_view name) {
  // Appended, not concatenated: g++ 12 misreads "{" + string as an overflow.
  std::string placeholder = "{";
  placeholder.append(name).append("}");
  std::size_t from = 0;
  for (std::size_t at = templ.find(placeholder); at != std::string_view::npos; at = templ.find(placeholder, from)) {
    pieces_.emplace_back(templ.substr(from, at - from));
    from = at + placeholder.size();
  }
  // Added even when empty, so there is at least one piece and the subtraction in fill cannot wrap.
  pieces_.emplace_back(templ.substr(from));
  for (const auto& p : pieces_) size_ += p.size();
}

std::string OnePlaceholder::fill(std::string_view value) const {
  std::string out;
  // The exact final length: for "{n} of {n}" and the value "12" that is 4 + 2 * 2 = 8 bytes.
  out.reserve(size_ + (pieces_.size() - 1) * value.size());
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (i > 0) out.append(value);
    out.append(pieces_[i]);
  }
  return out;
}

// The catalog key is both English forms joined by a bar, such as "{n} file|{n} files", so changing
// either form loses the translation.
std::string trn(Lang lang, std::uint64_t n, std::string_view one, std::string_view other) {
  const std::size_t index = lang->plural(n);
  std::string_view text = n == 1 ? one : other;
  std::string key;
  key.reserve(one.size() + 1 + other.size());
  key.append(one).append("|").append(other);
  const auto& plurals = lang->catalog().plurals;
  if (const auto it = plurals.find(key); it != plurals.end() && !it->second.empty()) {
    const auto& forms = it->second;
    // An entry with fewer forms than the language's rule expects uses its last one: index 2 with
    // two forms takes the second.
    text = index < forms.size() ? forms[index] : forms.back();
  }
  const std::string count = std::to_string(n);
  return fmt(text, {Pair{"n", count}});
}

std::string message(Lang lang, std::string_view english) {
  const auto& cat = lang->catalog();
  // An exact entry goes before the templates, which are tried in the catalog's sorted order.
  if (const auto it = cat.messages.find(english); it != cat.messages.end()) return it->second;
  for (const auto& templ : cat.templates) {
    if (auto values = templ.match(english)) {
      std::vector<Pair> pairs;
      pairs.reserve(values->size());
      // Values are paired with names by position but filled in by name, so a translation may
      // reorder or repeat the gaps.
      for (std::size_t i = 0; i < values->size(); ++i) pairs.emplace_back(templ.names[i], (*values)[i]);
      return fmt(templ.translation, pairs);
    }
  }
  return std::string(english);
}

std::string msg(Lang lang, std::string_view english) {
  const std::size_t row = lang.index();
  if (row >= lang::LANGUAGE_COUNT) return message(lang, english);  // a row made outside the table
  auto& cache = last();
  // Held across the match too, so two threads never interleave entry and result.
  std::lock_guard guard(cache.lock);
  auto& entry = cache.entries[row];
  // One entry is kept per language, so this helps when the same message is asked for repeatedly;
  // two alternating messages push each other out.
  if (entry && entry->english == english) return entry->result;
  std::string result = message(lang, english);
  entry = LastMessage{std::string(english), result};
  return result;
}

}  // namespace kelvane_launcher_ui::i18n::translate
