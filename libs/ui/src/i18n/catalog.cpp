/*
 * Reads tab-separated translation text into lookup tables and matches finished English messages
 * against templates with {name} gaps. Catalog::parse cuts the text into lines, and the first field
 * of a line decides which table the entry joins. Message sources with a gap also go through
 * parse_template, and the resulting templates are sorted so that callers of Template::match can
 * take the first hit. A malformed line costs a warning and is skipped, and the rest of the catalog
 * still loads.
 */
#include "kelvane_launcher_ui/i18n/catalog.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/text.hpp"

#include <algorithm>

namespace kelvane_launcher_ui::i18n::catalog {
namespace {

constexpr std::string_view LOG_TARGET = "kelvane_launcher_ui::i18n::catalog";

// The text in double quotes with escapes, as the warnings show keys.
std::string quote_key(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = kelvane_base::text::next_char(s, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (kelvane_base::text::is_control(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          // next_char has moved i past the character, so this copies its original bytes, however
          // many there are.
          out.append(s, start, i - start);
        }
    }
  }
  out += '"';
  return out;
}

// Removes trailing characters with the Unicode White_Space property.
std::string_view trim_end(std::string_view s) {
  // Byte offset just past the last character that is not white space; "ab  " ends with 2, and a
  // blank line with 0.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = kelvane_base::text::next_char(s, i);
    if (!kelvane_base::text::is_white_space(c)) keep = i;
  }
  return s.substr(0, keep);
}

// Collects warnings in the caller's vector, or logs them when the pointer is null. The vector is
// not owned and must outlive this object.
class Warnings {
 public:
  explicit Warnings(std::vector<std::string>* sink) : sink_(sink) {}
  template <class... Args>
  void operator()(fmt::format_string<Args...> f, Args&&... args) {
    auto text = fmt::format(f, std::forward<Args>(args)...);
    if (sink_) {
      sink_->push_back(std::move(text));
    } else {
      kelvane_base::log::warn(LOG_TARGET, "{}", text);
    }
  }

 private:
  std::vector<std::string>* sink_;
};

std::size_t literal_bytes(const Template& t) {
  std::size_t n = 0;
  for (const auto& l : t.literals) n += l.size();
  return n;
}

}  // namespace

// Works in one pass, so an escaped backslash followed by n stays a backslash and an n instead of
// turning into a line break. Unknown escapes and a lone backslash at the end are kept as written.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c != '\\' || i + 1 == field.size()) {
      out.push_back(c);
      continue;
    }
    const char next = field[i + 1];
    if (next == 'n') {
      out.push_back('\n');
    } else if (next == 't') {
      out.push_back('\t');
    } else if (next == '\\') {
      out.push_back('\\');
    } else {
      out.push_back(c);
      out.push_back(next);
    }
    ++i;
  }
  return out;
}

// Yields one more literal than names: "Copied {n} of {total}" gives the literals "Copied ", " of "
// and "", and the names n and total. A brace that is not closed gives nullopt.
std::optional<Template> parse_template(std::string_view source) {
  Template t;
  std::size_t pos = 0;
  while (true) {
    const auto open = source.find('{', pos);
    if (open == std::string_view::npos) {
      t.literals.emplace_back(source.substr(pos));
      break;
    }
    const auto close = source.find('}', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    t.literals.emplace_back(source.substr(pos, open - pos));
    t.names.emplace_back(source.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  // Two gaps with nothing between them, as in "{a}{b}", leave no way to tell where the first value
  // ends. The first and last literals may be empty.
  for (std::size_t i = 1; i + 1 < t.literals.size(); ++i) {
    if (t.literals[i].empty()) return std::nullopt;
  }
  return t;
}

// Each gap but the last takes the shortest text up to the next literal. With the template "Copied
// {n} of {total}", "Copied 3 of 10" gives "3" and "10". Relies on literals holding one entry more
// than names.
std::optional<std::vector<std::string>> Template::match(std::string_view text) const {
  const std::size_t k = names.size();
  if (!text.starts_with(literals.front())) return std::nullopt;
  std::string_view rest = text.substr(literals.front().size());
  if (k == 0) {
    if (!rest.empty()) return std::nullopt;
    return std::vector<std::string>{};
  }
  std::vector<std::string> values;
  values.reserve(k);
  for (std::size_t i = 1; i < k; ++i) {
    if (rest.empty()) return std::nullopt;
    // Each value holds at least one whole character.
    std::size_t first = 0;
    kelvane_base::text::next_char(rest, first);
    const auto at = rest.find(literals[i], first);
    if (at == std::string_view::npos) return std::nullopt;
    values.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + literals[i].size());
  }
  const std::string& last = literals.back();
  // The last gap takes everything before the closing literal, even if that literal also occurs
  // earlier; equal sizes would mean an empty value and are refused.
  if (rest.size() <= last.size() || !rest.ends_with(last)) return std::nullopt;
  values.emplace_back(rest.substr(0, rest.size() - last.size()));
  return values;
}

Catalog Catalog::parse(std::string_view text, std::vector<std::string>* warnings) {
  Catalog cat;
  Warnings warn(warnings);
  std::size_t line_no = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines and comments are skipped, so warnings give the position in the
    // text, from 1.
    ++line_no;
    line = trim_end(line);
    if (line.empty() || line.front() == '#') continue;

    // Splitting comes before unescaping, so a tab written as an escape inside a field does not
    // count as a separator.
    const auto fields = kelvane_base::text::split(line, '\t');
    if (fields.size() != 3) {
      warn("i18n catalog: line {}: expected 3 tab-separated fields, got {}", line_no, fields.size());
      continue;
    }
    std::string context = unescape(fields[0]);
    std::string source = unescape(fields[1]);
    std::string translation = unescape(fields[2]);

    auto note_duplicate = [&](bool inserted) {
      if (!inserted) warn("i18n catalog: line {}: duplicate key {} {}", line_no, quote_key(context), quote_key(source));
    };
    // On a duplicate the later entry wins. The key is passed by value because the warning still
    // quotes source afterwards.
    auto put = [&](auto& map, std::string key, auto value) {
      auto [it, inserted] = map.insert_or_assign(std::move(key), std::move(value));
      note_duplicate(inserted);
    };

    if (context.empty()) {
      put(cat.plain, source, std::move(translation));
    } else if (context == "@id") {
      put(cat.ids, source, std::move(translation));
    } else if (context == "@msg") {
      if (source.find('{') != std::string::npos) {
        if (auto parsed = parse_template(source)) {
          // Copied, not moved, because the put below still needs the translation for the
          // exact-match table.
          parsed->translation = translation;
          cat.templates.push_back(std::move(*parsed));
        } else {
          warn("i18n catalog: line {}: @msg template can't be matched: {}", line_no, quote_key(source));
        }
      }
      put(cat.messages, source, std::move(translation));
    } else if (context == "@plural") {
      std::vector<std::string> forms;
      for (const auto form : kelvane_base::text::split(translation, '|')) forms.emplace_back(form);
      if (forms.size() > 6) {
        warn("i18n catalog: line {}: @plural expects 1 to 6 forms separated by '|', got {}", line_no,
             forms.size());
        continue;
      }
      put(cat.plurals, source, std::move(forms));
    } else {
      auto& inner = cat.contexts[context];
      put(inner, source, std::move(translation));
    }
  }
  // Templates with more literal text come first: "Could not open {file}" (15 bytes) is tried
  // before "Could not {what}" (10 bytes), which would match the same message. The stable sort
  // keeps catalog order among equals.
  std::stable_sort(cat.templates.begin(), cat.templates.end(), [](const Template& a, const Template& b) {
    return literal_bytes(a) > literal_bytes(b);
  });
  return cat;
}

// The view points into this catalog and must not outlive it.
std::optional<std::string_view> Catalog::plain_text(std::string_view english) const {
  const auto it = plain.find(english);
  if (it == plain.end()) return std::nullopt;
  return std::string_view(it->second);
}

}  // namespace kelvane_launcher_ui::i18n::catalog
