/*
 * Parses JSON strictly, refusing repeated keys, and describes errors with a line and column. parse
 * goes over the text twice: RepeatFinder first follows the parser's events to catch duplicates and
 * syntax errors, and only then is the tree built. The finder keeps a stack of open containers and
 * the path of keys leading to the current value, and both must stay in step for the caller's
 * exceptions to apply to the right object.
 */
#include "install/json_reader.hpp"

#include <fmt/format.h>

#include <set>

namespace kelvane_launcher_native::install_json {

namespace {

void position_of(std::string_view text, std::size_t pos, std::size_t& line, std::size_t& column) {
  line = 1;
  column = 0;
  if (pos > text.size()) pos = text.size();
  for (std::size_t i = 0; i < pos; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
}

// Walks the document once to find repeated keys before the tree is built,
// since the tree keeps only one value per key.
class RepeatFinder : public nlohmann::json_sax<Json> {
 public:
  explicit RepeatFinder(const AllowRepeats& allow) : allow_(allow) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    Frame f;
    f.object = true;
    // The path here names the object being opened, so permission to repeat keys is decided once
    // per object and isn't inherited by objects inside it.
    f.allow = allow_ && allow_(path_);
    frames_.push_back(std::move(f));
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    if (!f.allow && !f.keys.insert(k).second) {
      // Returning false stops the parser without a call to parse_error, so the duplicate is kept
      // in its own field.
      duplicate = k;
      return false;
    }
    path_.push_back(k);
    f.pending_key = true;
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return value();
  }
  bool start_array(std::size_t) override {
    Frame f;
    frames_.push_back(std::move(f));
    // Array elements share this one marker instead of an index, so a rule for a path covers every
    // element alike.
    path_.push_back("[]");
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    path_.pop_back();
    return value();
  }
  bool parse_error(std::size_t pos, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_pos = pos;
    error = ex.what();
    return false;
  }

  std::optional<std::string> duplicate;
  std::optional<std::string> error;
  std::size_t error_pos = 0;

 private:
  struct Frame {
    bool object = false;
    bool allow = false;
    bool pending_key = false;
    std::set<std::string> keys;
  };
  // A value finished: the key that named it is done.
  bool value() {
    // A nested container counts as one value of its parent: in {"a":{"b":1}} the number removes
    // "b" from the path, and the end of the inner object removes "a". Array elements have no
    // pending key and change nothing.
    if (!frames_.empty() && frames_.back().object && frames_.back().pending_key) {
      frames_.back().pending_key = false;
      path_.pop_back();
    }
    return true;
  }

  const AllowRepeats& allow_;
  std::vector<Frame> frames_;
  std::vector<std::string> path_;
};

}  // namespace

std::string ParseError::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

ParseResult parse(std::string_view text, const AllowRepeats& allow_repeats) {
  ParseResult out;
  std::size_t end = text.size();
  // Trailing whitespace is left out of the end position, so a file's final line break doesn't move
  // it to the next line.
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\n' || text[end - 1] == '\r' ||
                     text[end - 1] == '\t')) {
    --end;
  }
  RepeatFinder finder(allow_repeats);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &finder, Json::input_format_t::json, true,
                         false);
  } catch (const std::exception& e) {
    finder.error = e.what();
  }
  // Tested before the general failure, which a duplicate also causes. The key event carries no
  // position, so the end of the document is given.
  if (finder.duplicate) {
    out.error.message = fmt::format("duplicate field `{}`", *finder.duplicate);
    position_of(text, end, out.error.line, out.error.column);
    return out;
  }
  if (!ok || finder.error) {
    std::string msg = finder.error.value_or("invalid JSON");
    // nlohmann's messages start with "[json.exception.parse_error.101] parse error at ...".
    if (auto p = msg.find("] "); p != std::string::npos) msg = msg.substr(p + 2);
    out.error.message = msg;
    // The parser counts the bytes it has read, including the offending one, so one is taken off to
    // get an offset from zero.
    position_of(text, finder.error_pos > 0 ? finder.error_pos - 1 : 0, out.error.line,
                out.error.column);
    return out;
  }
  Parsed parsed;
  try {
    parsed.value = Json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const std::exception& e) {
    out.error.message = e.what();
    return out;
  }
  position_of(text, end, parsed.end_line, parsed.end_column);
  out.parsed = std::move(parsed);
  return out;
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return fmt::format("string \"{}\"", v.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view what) {
  return fmt::format("invalid type: {}, expected {}", describe(v), what);
}

}  // namespace kelvane_launcher_native::install_json
