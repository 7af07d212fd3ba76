/*
 * Builds a tree of typed values and converts it to and from a text notation with named records,
 * tuples, options, lists and maps. parse runs a recursive-descent Reader over the text, which
 * creates the tree through the Value factories; write walks a tree and appends to a single string.
 * Both directions share the ASCII identifier rules and the r# prefix, so a change to one side's
 * spelling has to be matched on the other. Fields::open and variant_index then interpret a parsed
 * value as a struct or an enumeration, and Fields keeps pointers into the value it was opened on,
 * which must outlive it.
 */
#include "kelvane_base/struct_text.hpp"

#include "kelvane_base/text.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace kelvane_base::struct_text {

Value::Value() = default;

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.flag_ = b;
  return v;
}
Value Value::integer(std::int64_t i) {
  // Negating the smallest int64 directly would overflow, so 1 is added before the negation and
  // again after the cast: -5 goes through -4 and 4 to 5, and -2^63 goes through 2^63-1 to 2^63.
  if (i < 0) return signed_magnitude(true, static_cast<std::uint64_t>(-(i + 1)) + 1);
  return signed_magnitude(false, static_cast<std::uint64_t>(i));
}
Value Value::unsigned_integer(std::uint64_t u) { return signed_magnitude(false, u); }
// Sign and magnitude are kept apart so that one kind covers the whole uint64 range as well as
// negative numbers; as_i64 and as_u64 decide later whether a value fits.
Value Value::signed_magnitude(bool negative, std::uint64_t magnitude) {
  Value v;
  v.kind_ = Kind::Integer;
  v.negative_ = negative && magnitude != 0;  // there is no negative zero among integers
  v.magnitude_ = magnitude;
  return v;
}
Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::Float;
  v.number_ = d;
  return v;
}
Value Value::text(std::string s) {
  Value v;
  v.kind_ = Kind::Text;
  v.text_ = std::move(s);
  return v;
}
Value Value::character(char32_t c) {
  Value v;
  v.kind_ = Kind::Char;
  v.char_ = c;
  return v;
}
// Shares text_ with Text; only the kind tells the bare word abc from the quoted "abc", and the two
// never compare equal.
Value Value::name(std::string identifier) {
  Value v;
  v.kind_ = Kind::Name;
  v.text_ = std::move(identifier);
  return v;
}
// An option keeps its content in items_: none there means None, one means Some. Some(None) thus
// stays distinct from None.
Value Value::none() {
  Value v;
  v.kind_ = Kind::Option;
  return v;
}
Value Value::some(Value inner) {
  Value v;
  v.kind_ = Kind::Option;
  v.items_.push_back(std::move(inner));
  return v;
}
Value Value::list(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  v.items_ = std::move(items);
  return v;
}
// Entries stay in the given order and duplicate keys are kept; nothing here looks for them.
Value Value::map(std::vector<Entry> entries) {
  Value v;
  v.kind_ = Kind::Map;
  v.entries_ = std::move(entries);
  return v;
}
// An empty type_name marks an unnamed record, written as bare parentheses.
Value Value::record(std::vector<Field> fields, std::string type_name) {
  Value v;
  v.kind_ = Kind::Record;
  v.fields_ = std::move(fields);
  v.type_name_ = std::move(type_name);
  return v;
}
Value Value::tuple(std::vector<Value> items, std::string type_name) {
  Value v;
  v.kind_ = Kind::Tuple;
  v.items_ = std::move(items);
  v.type_name_ = std::move(type_name);
  return v;
}

std::optional<bool> Value::as_bool() const {
  if (kind_ != Kind::Bool) return std::nullopt;
  return flag_;
}
std::optional<std::int64_t> Value::as_i64() const {
  if (kind_ != Kind::Integer) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative_) {
    if (magnitude_ > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude_);
  }
  // Negative numbers reach one further than positive ones. The magnitude 2^63 is returned as min()
  // directly, because it doesn't fit an int64 before it is negated.
  if (magnitude_ > max + 1) return std::nullopt;
  if (magnitude_ == max + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude_);
}
std::optional<std::uint64_t> Value::as_u64() const {
  if (kind_ != Kind::Integer || negative_) return std::nullopt;
  return magnitude_;
}
std::optional<double> Value::as_double() const {
  if (kind_ == Kind::Float) return number_;
  // Integers are accepted too, so a setting written as 3 serves where 3.0 is expected. Magnitudes
  // above 2^53 may be rounded.
  if (kind_ == Kind::Integer) {
    const auto d = static_cast<double>(magnitude_);
    return negative_ ? -d : d;
  }
  return std::nullopt;
}
// The pointer refers to the string inside this value, so it is good only while the value lives and
// isn't reassigned.
const std::string* Value::as_text() const { return kind_ == Kind::Text ? &text_ : nullptr; }
const std::string* Value::as_name() const { return kind_ == Kind::Name ? &text_ : nullptr; }
std::optional<char32_t> Value::as_char() const {
  if (kind_ != Kind::Char) return std::nullopt;
  return char_;
}

// Returns the first field of that name, whatever the record's type name is. Duplicates after it go
// unnoticed here; Fields::open is what reports them.
const Value* Value::field(std::string_view name) const {
  if (kind_ != Kind::Record) return nullptr;
  for (const auto& [k, v] : fields_)
    if (k == name) return &v;
  return nullptr;
}

bool Value::operator==(const Value& o) const {
  // Kinds must match before contents are compared, so the integer 1 differs from the float 1.0.
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Bool: return flag_ == o.flag_;
    case Kind::Integer: return negative_ == o.negative_ && magnitude_ == o.magnitude_;
    case Kind::Float:
      // NaN equals NaN here: the model compares spellings, not arithmetic.
      return (std::isnan(number_) && std::isnan(o.number_)) || number_ == o.number_;
    case Kind::Char: return char_ == o.char_;
    case Kind::Text:
    case Kind::Name: return text_ == o.text_;
    case Kind::Option:
    case Kind::List: return items_ == o.items_;
    // Order counts for map entries, as it does for record fields below: {1:2,3:4} differs from
    // {3:4,1:2}.
    case Kind::Map: return entries_ == o.entries_;
    case Kind::Record: return type_name_ == o.type_name_ && fields_ == o.fields_;
    case Kind::Tuple: return type_name_ == o.type_name_ && items_ == o.items_;
  }
  return false;
}

// ---------------------------------------------------------------- writing

namespace {

// ASCII only and independent of the locale. The writer uses these two tests to choose plain or raw
// spelling and the Reader to find where a name ends, so they can't be changed for one side alone.
bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

// Characters a reader (or a person reading the file) could lose or
// misread: controls, formats, separators other than the plain space,
// unassigned and private code points, and marks that would combine with the
// quote or escape before them.
bool needs_code_point_escape(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  // The plain space belongs to U_SPACE_SEPARATOR as well and would be escaped below without this
  // early exit.
  if (c == U' ') return false;
  const auto type = u_charType(cp);
  switch (type) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    // Which code points count as unassigned depends on the ICU in use, so the same text may be
    // written with more or fewer escapes elsewhere; it reads back the same either way.
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK: return true;
    default: break;
  }
  // Catches characters that extend the one before them without being in a mark category, such as
  // the halfwidth voiced sound mark U+FF9E.
  return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND);
}

void append_escaped_char(std::string& out, char32_t c, char quote_char) {
  switch (c) {
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    case U'\'': out += "\\'"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  if (needs_code_point_escape(c)) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
    out += "\\u{";
    out.append(buf, end);
    out += '}';
    return;
  }
  text::append_utf8(out, c);
}

void write_float(std::string& out, double d) {
  // NaN and the infinities are spelled out here in the words that named_value and number_value
  // recognise.
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  // Without a format, to_chars gives the shortest text that parses back to the same double. 0.1
  // stays 0.1, 1.0 comes out as 1 and gets .0 below, and 1e20 comes out as 1e+20, whose e already
  // marks it as a float.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view s(buf, static_cast<std::size_t>(end - buf));
  out += s;
  // A float must read back as a float, not an integer.
  if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

// Names that would read back as something else (a keyword, or not an
// identifier at all) are written as raw identifiers, r#name.
void write_identifier(std::string& out, std::string_view name) {
  bool plain = !name.empty() && is_identifier_start(name[0]);
  for (char c : name) plain = plain && is_identifier_char(c);
  // These are the words that Reader::named_value turns into something other than a name when they
  // have no r# prefix. A keyword added there must be added here, or a name spelled like it would
  // change its meaning on the way back.
  if (name == "true" || name == "false" || name == "None" || name == "Some" || name == "inf" ||
      name == "NaN")
    plain = false;
  if (!plain) out += "r#";
  out += name;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  // next_char decodes one code point and moves i past it, so escaping works on whole characters
  // rather than bytes.
  std::size_t i = 0;
  while (i < s.size()) append_escaped_char(out, text::next_char(s, i), '"');
  out += '"';
  return out;
}

// Appends to the caller's string and recurses for nested values, so a whole tree is built in one
// buffer. No white space is written: a record Point with x = 1 and y = None gives
// Point(x:1,y:None). The optionals and pointers can be dereferenced unchecked because the kind was
// just matched.
void write_to(std::string& out, const Value& v) {
  using K = Value::Kind;
  switch (v.kind()) {
    case K::Bool: out += *v.as_bool() ? "true" : "false"; return;
    case K::Integer:
      if (v.negative()) out += '-';
      out += std::to_string(v.magnitude());
      return;
    case K::Float: write_float(out, *v.as_double()); return;
    case K::Text: out += quote(*v.as_text()); return;
    case K::Char:
      out += '\'';
      append_escaped_char(out, *v.as_char(), '\'');
      out += '\'';
      return;
    case K::Name: write_identifier(out, *v.as_name()); return;
    case K::Option:
      if (!v.has_value()) {
        out += "None";
        return;
      }
      out += "Some(";
      write_to(out, *v.inner());
      out += ')';
      return;
    case K::List:
      out += '[';
      for (std::size_t i = 0; i < v.items().size(); ++i) {
        if (i) out += ',';
        write_to(out, v.items()[i]);
      }
      out += ']';
      return;
    case K::Map:
      out += '{';
      for (std::size_t i = 0; i < v.entries().size(); ++i) {
        if (i) out += ',';
        write_to(out, v.entries()[i].first);
        out += ':';
        write_to(out, v.entries()[i].second);
      }
      out += '}';
      return;
    case K::Record:
      if (!v.type_name().empty()) write_identifier(out, v.type_name());
      out += '(';
      for (std::size_t i = 0; i < v.fields().size(); ++i) {
        if (i) out += ',';
        write_identifier(out, v.fields()[i].first);
        out += ':';
        write_to(out, v.fields()[i].second);
      }
      out += ')';
      return;
    case K::Tuple:
      // A named tuple with one item, Id(7), needs no trailing comma: the Reader unwraps only
      // parentheses that have no name before them.
      if (!v.type_name().empty()) write_identifier(out, v.type_name());
      out += '(';
      for (std::size_t i = 0; i < v.items().size(); ++i) {
        if (i) out += ',';
        write_to(out, v.items()[i]);
      }
      // A one-element unnamed tuple would otherwise read back as a
      // parenthesised value; the trailing comma keeps it a tuple.
      if (v.items().size() == 1 && v.type_name().empty()) out += ',';
      out += ')';
      return;
  }
}

std::string write(const Value& v) {
  std::string out;
  write_to(out, v);
  return out;
}

// ---------------------------------------------------------------- reading

namespace {

// Recursive-descent parser with a single cursor, pos_. Each parsing method starts at the first
// character of its construct and, on success, leaves pos_ just behind it. The Reader only views
// the text, while the values it builds own their strings and don't depend on it.
class Reader {
 public:
  Reader(std::string_view s, std::size_t max_depth) : s_(s), max_depth_(max_depth) {}

  Result<Value> document() {
    // Checked once for the whole text, so that the methods below can copy bytes and decode
    // characters without handling broken sequences.
    if (!text::is_valid_utf8(s_)) return Error{"the settings text is not valid UTF-8"};
    auto v = value(0);
    if (!v) return v;
    // White space and comments may follow the value, but a second value or a stray bracket is an
    // error.
    if (auto e = skip_space(); !e.empty()) return fail_at(e);
    if (pos_ != s_.size()) return fail_at("unexpected characters after the value");
    return v;
  }

 private:
  std::string_view s_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;

  Error fail_at(std::string_view what) const { return fail_at(what, pos_); }
  Error fail_at(std::string_view what, std::size_t at) const {
    // Line and column are counted afresh from the start, which costs time only when parsing fails.
    // Bytes of the form 10xxxxxx continue a character and aren't counted: in "é!" the exclamation
    // mark is at byte 2 but in column 2, counting from 1.
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        col = 1;
      } else if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) {
        ++col;
      }
    }
    return fail("{} at line {}, column {}", what, line, col);
  }

  bool at_end() const { return pos_ >= s_.size(); }
  // Gives NUL at the end of the text, which matches none of the delimiters, so callers can compare
  // without testing for the end first.
  char peek() const { return at_end() ? '\0' : s_[pos_]; }

  // Empty on success, else the error's wording (an unterminated comment).
  std::string skip_space() {
    while (!at_end()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (!at_end() && s_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
        const auto end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return "unterminated comment";
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return {};
  }

  Status expect(char c) {
    if (auto e = skip_space(); !e.empty()) return fail_at(e);
    if (peek() != c) return fail_at(std::string("expected `") + c + "`");
    ++pos_;
    return ok();
  }

  // An identifier, or a raw identifier r#name; empty when none starts here.
  std::string identifier() {
    const auto start = pos_;
    // r#" and r## begin raw texts, not names, and are left for raw_string_value. A raw name may
    // also hold dots, plus and minus signs, as in r#a-b.1; the prefix isn't part of the result.
    if (s_.substr(pos_, 2) == "r#" && pos_ + 2 < s_.size() && s_[pos_ + 2] != '"' &&
        s_[pos_ + 2] != '#') {
      pos_ += 2;
      const auto raw = pos_;
      while (!at_end() && (is_identifier_char(peek()) || peek() == '.' || peek() == '+' ||
                           peek() == '-'))
        ++pos_;
      if (pos_ == raw) {
        // Nothing followed the prefix, so the cursor goes back and the caller sees that no
        // identifier starts here.
        pos_ = start;
        return {};
      }
      return std::string(s_.substr(raw, pos_ - raw));
    }
    if (!is_identifier_start(peek())) return {};
    while (!at_end() && is_identifier_char(peek())) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  Result<Value> value(std::size_t depth) {
    // Containers pass depth + 1 for their contents, which bounds the recursion on hostile or
    // broken nesting. With max_depth 2, [1] is accepted, but in [[1]] the number would be at depth
    // 2 and is refused.
    if (depth >= max_depth_) return fail_at("nesting too deep");
    if (auto e = skip_space(); !e.empty()) return fail_at(e);
    if (at_end()) return fail_at("unexpected end of text, expected a value");
    const char c = peek();
    if (c == '"') return string_value();
    // Has to come before the identifier test, since r also starts ordinary names. r" and r#" open
    // a raw text, r#abc is a raw name, and a word like red matches neither and falls through.
    if (c == 'r' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == '"' || s_[pos_ + 1] == '#')) {
      if (pos_ + 2 < s_.size() && s_[pos_ + 1] == '#' && s_[pos_ + 2] != '"' && s_[pos_ + 2] != '#')
        return named_value(depth);  // r#ident
      return raw_string_value();
    }
    if (c == '\'') return char_value();
    if (c == '[') return list_value(depth);
    if (c == '{') return map_value(depth);
    if (c == '(') return parenthesised(depth, {});
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) return number_value();
    if (is_identifier_start(c)) return named_value(depth);
    return fail_at("unexpected character, expected a value");
  }

  Result<Value> named_value(std::size_t depth) {
    const auto start = pos_;
    auto id = identifier();
    if (id.empty()) return fail_at("expected an identifier");
    // Keywords count only without the prefix: true is a boolean, while r#true is a name spelled
    // "true".
    const bool raw = s_.substr(start, 2) == "r#";
    if (!raw) {
      if (id == "true") return Value::boolean(true);
      if (id == "false") return Value::boolean(false);
      if (id == "None") return Value::none();
      if (id == "inf") return Value::floating(std::numeric_limits<double>::infinity());
      if (id == "NaN") return Value::floating(std::numeric_limits<double>::quiet_NaN());
      if (id == "Some") {
        if (auto st = expect('('); !st) return st.error_value();
        // The content of Some is one level deeper, so a long chain of nested options runs into the
        // depth limit too.
        auto inner = value(depth + 1);
        if (!inner) return inner;
        if (auto e = skip_space(); !e.empty()) return fail_at(e);
        if (peek() == ',') ++pos_;  // a trailing comma is tolerated
        if (auto st = expect(')'); !st) return st.error_value();
        return Value::some(std::move(*inner));
      }
    }
    // A parenthesis never follows a complete value, so one after white
    // space still belongs to this name.
    const auto after_name = pos_;
    if (auto e = skip_space(); !e.empty()) return fail_at(e);
    if (peek() == '(') return parenthesised(depth, std::move(id));
    // No parenthesis followed, so the white space is handed back and the value ends right behind
    // the name.
    pos_ = after_name;
    return Value::name(std::move(id));
  }

  // "(" after an optional type name: a record when the first item is
  // `name:`, else a tuple. "()" is an empty record.
  Result<Value> parenthesised(std::size_t depth, std::string type_name) {
    ++pos_;  // '('
    if (auto e = skip_space(); !e.empty()) return fail_at(e);
    if (peek() == ')') {
      ++pos_;
      return Value::record({}, std::move(type_name));
    }
    // Look ahead for `identifier :` to tell a record from a tuple.
    const auto save = pos_;
    // Only the first item decides: (a: 1) is a record, (a, 1) a tuple. An unterminated comment
    // during this look-ahead isn't reported here; the tuple branch meets it again and reports it.
    bool is_record = false;
    if (!identifier().empty()) {
      if (auto e = skip_space(); e.empty() && peek() == ':') is_record = true;
    }
    // The look-ahead consumed the name, so both branches start over at the first item.
    pos_ = save;
    if (is_record) {
      std::vector<Field> fields;
      for (;;) {
        if (auto e = skip_space(); !e.empty()) return fail_at(e);
        // Reached with a closing parenthesis only after a trailing comma, because the empty case
        // has returned above.
        if (peek() == ')') {
          ++pos_;
          break;
        }
        auto key = identifier();
        if (key.empty()) return fail_at("expected a field name");
        if (auto st = expect(':'); !st) return st.error_value();
        auto v = value(depth + 1);
        if (!v) return v;
        // Repeated field names are kept as they come; the parser doesn't know which fields matter.
        fields.emplace_back(std::move(key), std::move(*v));
        if (auto e = skip_space(); !e.empty()) return fail_at(e);
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        if (peek() == ')') {
          ++pos_;
          break;
        }
        return fail_at("expected `,` or `)` after a field");
      }
      return Value::record(std::move(fields), std::move(type_name));
    }
    std::vector<Value> items;
    // Tells (x,) from (x): the first is a tuple of one, the second just x.
    bool trailing_comma = false;
    for (;;) {
      if (auto e = skip_space(); !e.empty()) return fail_at(e);
      if (peek() == ')') {
        ++pos_;
        break;
      }
      auto v = value(depth + 1);
      if (!v) return v;
      items.push_back(std::move(*v));
      if (auto e = skip_space(); !e.empty()) return fail_at(e);
      trailing_comma = false;
      if (peek() == ',') {
        ++pos_;
        trailing_comma = true;
        continue;
      }
      if (peek() == ')') {
        ++pos_;
        break;
      }
      return fail_at("expected `,` or `)` in a tuple");
    }
    // "(x)" without a name is x in parentheses, as in the notation's grammar.
    if (type_name.empty() && items.size() == 1 && !trailing_comma) return std::move(items.front());
    return Value::tuple(std::move(items), std::move(type_name));
  }

  Result<Value> list_value(std::size_t depth) {
    ++pos_;  // '['
    std::vector<Value> items;
    for (;;) {
      if (auto e = skip_space(); !e.empty()) return fail_at(e);
      // Testing for the bracket at the top of each round admits both [] and the trailing comma in
      // [1,]. A lone comma, [,], fails in value.
      if (peek() == ']') {
        ++pos_;
        break;
      }
      auto v = value(depth + 1);
      if (!v) return v;
      items.push_back(std::move(*v));
      if (auto e = skip_space(); !e.empty()) return fail_at(e);
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        break;
      }
      return fail_at("expected `,` or `]` in a list");
    }
    return Value::list(std::move(items));
  }

  Result<Value> map_value(std::size_t depth) {
    ++pos_;  // '{'
    std::vector<Entry> entries;
    for (;;) {
      if (auto e = skip_space(); !e.empty()) return fail_at(e);
      if (peek() == '}') {
        ++pos_;
        break;
      }
      // A key can be any value, not only a text, and uses up a nesting level like the value beside
      // it. Repeated keys are all kept.
      auto k = value(depth + 1);
      if (!k) return k;
      if (auto st = expect(':'); !st) return st.error_value();
      auto v = value(depth + 1);
      if (!v) return v;
      entries.emplace_back(std::move(*k), std::move(*v));
      if (auto e = skip_space(); !e.empty()) return fail_at(e);
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        break;
      }
      return fail_at("expected `,` or `}` in a map");
    }
    return Value::map(std::move(entries));
  }

  Result<Value> number_value() {
    // Errors about the number refer to this position, its first character or sign, rather than to
    // where scanning stopped.
    const auto start = pos_;
    bool negative = false;
    if (peek() == '-' || peek() == '+') {
      negative = peek() == '-';
      ++pos_;
    }
    // Only the signed forms come through here; inf and NaN without a sign start with a letter and
    // are handled in named_value. The sign of a NaN is dropped.
    if (s_.substr(pos_, 3) == "inf") {
      pos_ += 3;
      return Value::floating(negative ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity());
    }
    if (s_.substr(pos_, 3) == "NaN") {
      pos_ += 3;
      return Value::floating(std::numeric_limits<double>::quiet_NaN());
    }
    int base = 10;
    // The prefix follows the sign, so -0x1F is read as negative with base 16 and magnitude 31. The
    // prefix letters are lower case only.
    if (peek() == '0' && pos_ + 1 < s_.size()) {
      const char p = s_[pos_ + 1];
      if (p == 'x') base = 16;
      if (p == 'b') base = 2;
      if (p == 'o') base = 8;
      if (base != 10) pos_ += 2;
    }
    const auto digits_start = pos_;
    bool is_float = false;
    std::string digits;
    while (!at_end()) {
      const char c = peek();
      // Underscores are separators and are dropped: 1_000 collects the digits 1000.
      if (c == '_') {
        ++pos_;
        continue;
      }
      const bool hex_digit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      // Decimal digits are collected in any base. In 0b102 the 2 is taken as well, and from_chars
      // then stops at it, so the whole number is refused as malformed instead of being cut to
      // 0b10.
      if ((c >= '0' && c <= '9') || (base == 16 && hex_digit)) {
        digits += c;
        ++pos_;
        continue;
      }
      // Points and exponents belong to base 10 only. In hex the e was already taken as a digit, so
      // 0x1e5 is the integer 485.
      if (base == 10 && (c == '.' || c == 'e' || c == 'E')) {
        is_float = true;
        digits += c;
        ++pos_;
        // A sign is part of the number only directly after the exponent letter: 1e-5 is taken
        // whole, whereas 1-5 ends before the minus.
        if ((c == 'e' || c == 'E') && (peek() == '-' || peek() == '+')) {
          digits += peek();
          ++pos_;
        }
        continue;
      }
      break;
    }
    if (digits.empty() || pos_ == digits_start) return fail_at("expected digits", start);
    if (is_float) {
      double d = 0;
      const auto* first = digits.data();
      const auto* last = digits.data() + digits.size();
      auto [end, ec] = std::from_chars(first, last, d);
      // from_chars refuses a leading ".", the notation allows it.
      if (ec != std::errc() && digits.front() == '.') {
        std::string with_zero = "0" + digits;
        auto r = std::from_chars(with_zero.data(), with_zero.data() + with_zero.size(), d);
        if (r.ec == std::errc() && r.ptr == with_zero.data() + with_zero.size())
          return Value::floating(negative ? -d : d);
      }
      // The loop above gathers points and exponents without counting them, so something like 1.2.3
      // is caught here, where from_chars stops short of the end.
      if (ec != std::errc() || end != last) return fail_at("malformed number", start);
      return Value::floating(negative ? -d : d);
    }
    std::uint64_t magnitude = 0;
    auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec == std::errc::result_out_of_range) return fail_at("integer out of range", start);
    if (ec != std::errc() || end != digits.data() + digits.size())
      return fail_at("malformed number", start);
    // The magnitude may use all 64 bits even with a minus sign. Such a number parses, and as_i64
    // returns nothing for it if it doesn't fit.
    return Value::signed_magnitude(negative, magnitude);
  }

  // After a backslash inside a quoted text or character.
  Result<char32_t> escape() {
    if (at_end()) return fail_at("unterminated escape");
    const char c = s_[pos_++];
    switch (c) {
      case '"': return U'"';
      case '\\': return U'\\';
      case '\'': return U'\'';
      case 'n': return U'\n';
      case 'r': return U'\r';
      case 't': return U'\t';
      case '0': return U'\0';
      case '/': return U'/';
      case 'b': return U'\b';
      case 'f': return U'\f';
      case 'x': {
        if (pos_ + 2 > s_.size()) return fail_at("short \\x escape");
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 2, v, 16);
        if (ec != std::errc() || end != s_.data() + pos_ + 2 || v > 0x7F)
          return fail_at("bad \\x escape");
        pos_ += 2;
        return static_cast<char32_t>(v);
      }
      case 'u': {
        std::size_t first = pos_, last = pos_;
        if (peek() == '{') {
          const auto close = s_.find('}', pos_);
          if (close == std::string_view::npos || close - pos_ - 1 > 6 || close == pos_ + 1)
            return fail_at("bad \\u escape");
          first = pos_ + 1;
          last = close;
          pos_ = close + 1;
        } else {
          // Without braces exactly four digits are taken, so characters above FFFF need the braced
          // form.
          if (pos_ + 4 > s_.size()) return fail_at("bad \\u escape");
          first = pos_;
          last = pos_ + 4;
          pos_ += 4;
        }
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(s_.data() + first, s_.data() + last, v, 16);
        if (ec != std::errc() || end != s_.data() + last) return fail_at("bad \\u escape");
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
          return fail_at("\\u escape names no character");
        return static_cast<char32_t>(v);
      }
      // pos_ is already two bytes past the backslash, so this makes the error point at the
      // backslash.
      default: return fail_at("unknown escape", pos_ - 2);
    }
  }

  Result<Value> string_value() {
    const auto start = pos_;
    ++pos_;  // '"'
    std::string out;
    for (;;) {
      if (at_end()) return fail_at("unterminated text", start);
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c == '\\') {
        ++pos_;
        auto ch = escape();
        if (!ch) return ch.error_value();
        text::append_utf8(out, *ch);
        continue;
      }
      // Bytes are copied one at a time. That keeps multi-byte characters whole, as neither a quote
      // nor a backslash can occur inside a UTF-8 sequence. Line breaks are taken literally.
      out += c;
      ++pos_;
    }
    return Value::text(std::move(out));
  }

  Result<Value> raw_string_value() {
    const auto start = pos_;
    ++pos_;  // 'r'
    std::size_t hashes = 0;
    while (peek() == '#') {
      ++hashes;
      ++pos_;
    }
    if (peek() != '"') return fail_at("malformed raw text", start);
    ++pos_;
    // The closing quote must be followed by as many hashes as opened the text, so r#"a"b"# yields
    // a"b. Backslashes have no special meaning in between.
    const std::string close = "\"" + std::string(hashes, '#');
    const auto end = s_.find(close, pos_);
    if (end == std::string_view::npos) return fail_at("unterminated raw text", start);
    std::string out(s_.substr(pos_, end - pos_));
    pos_ = end + close.size();
    return Value::text(std::move(out));
  }

  Result<Value> char_value() {
    const auto start = pos_;
    ++pos_;  // '\''
    if (at_end()) return fail_at("unterminated character", start);
    char32_t ch;
    if (peek() == '\\') {
      ++pos_;
      auto e = escape();
      if (!e) return e.error_value();
      ch = *e;
    } else {
      ch = text::next_char(s_, pos_);
    }
    // Exactly one code point fits between the quotes. A letter followed by a combining accent is
    // two and ends up here as an error.
    if (peek() != '\'') return fail_at("unterminated character", start);
    ++pos_;
    return Value::character(ch);
  }
};

}  // namespace

// The whole text must be a single value. A max_depth of 0 refuses every input, since the outermost
// value is already at depth 0.
Result<Value> parse(std::string_view text, std::size_t max_depth) {
  return Reader(text, max_depth).document();
}

// ---------------------------------------------------------------- records

Result<Fields> Fields::open(const Value& v, std::string_view type_name,
                            std::vector<std::string_view> known) {
  if (!v.is(Value::Kind::Record))
    return fail("invalid type: expected struct {}", type_name);
  // A record without a type name passes as any struct; one with a name must match exactly.
  if (!v.type_name().empty() && v.type_name() != type_name)
    return fail("expected struct {}, found {}", type_name, v.type_name());
  Fields f;
  for (const auto& [key, value] : v.fields()) {
    bool is_known = false;
    for (auto k : known) is_known = is_known || k == key;
    // Unknown fields are skipped without an error, even when repeated; only a known field that
    // appears twice is refused.
    if (!is_known) continue;
    for (const auto& [seen, ignored] : f.found_)
      if (seen == key) return fail("duplicate field `{}` in {}", key, type_name);
    for (auto k : known)
      if (k == key) f.found_.emplace_back(k, &value);
  }
  // Missing fields aren't reported here. The entries hold pointers to the field values inside v,
  // so v must neither go away nor change while the Fields is in use.
  return f;
}

// Null means the record lacked the field, or that it wasn't among the known names given to open;
// whether that is an error is up to the caller.
const Value* Fields::find(std::string_view key) const {
  for (const auto& [k, v] : found_)
    if (k == key) return v;
  return nullptr;
}

Result<std::size_t> variant_index(const Value& v, std::string_view what,
                                  const std::vector<std::string_view>& names) {
  std::string expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Joins the names for the error messages: three of them give `a`, `b` or `c`.
    if (i) expected += i + 1 == names.size() ? " or " : ", ";
    expected += '`';
    expected += names[i];
    expected += '`';
  }
  // Only a bare name selects a variant. The quoted text "a" has the wrong type, even if its
  // letters match.
  const auto* name = v.as_name();
  if (!name) return fail("invalid type for {}: expected one of {}", what, expected);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == *name) return i;
  return fail("unknown variant `{}` for {}, expected one of {}", *name, what, expected);
}

}  // namespace kelvane_base::struct_text
