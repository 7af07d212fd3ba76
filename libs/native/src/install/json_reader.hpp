#pragma once
// Reading the install engine's own state files: one JSON value, white space
// after it, a key given twice in one object is an error except where the
// caller allows it, and errors carry the line and column where they arose.
#include "kelvane_base/json.hpp"
#include "kelvane_base/result.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_native::install_json {

using kelvane_base::json::Json;

// Names the path of keys from the top to an object; the object may repeat
// keys (the later one wins) when this answers true.
using AllowRepeats = std::function<bool(const std::vector<std::string>& keys)>;

struct ParseError {
  std::string message;  // without position
  std::size_t line = 1;
  std::size_t column = 0;
  std::string text() const;  // "{message} at line {line} column {column}"
};

struct Parsed {
  Json value;
  std::size_t end_line = 1;    // position after the value, for errors found later
  std::size_t end_column = 0;
};

// Result-like without pulling the two error kinds apart.
struct ParseResult {
  std::optional<Parsed> parsed;
  ParseError error;
};

ParseResult parse(std::string_view text, const AllowRepeats& allow_repeats = {});

// "a string", "a map", "an integer", ... as the type errors name them.
std::string describe(const Json& v);
// "invalid type: {describe}, expected {what}"
std::string invalid_type(const Json& v, std::string_view what);

}  // namespace kelvane_launcher_native::install_json
