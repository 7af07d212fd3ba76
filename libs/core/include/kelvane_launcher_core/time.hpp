#pragma once
// Time stamps: Unix seconds in signed 64 bits, UTC, fractions dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_launcher_core::time {

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction][Z|±HH:MM]" ("T" may also be "t" or a
// blank; no zone means UTC). None when the text does not have that shape.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// Days since 1970-01-01 in the proleptic Gregorian calendar (1969-12-31 is -1).
// Any integers are accepted; a day beyond its month runs on into the next.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// "YYYY-MM-DDTHH:MM:SSZ"; none for times outside the years 0000 to 9999,
// which the reader above could not read back.
std::optional<std::string> format_rfc3339(std::int64_t unix_seconds);

}  // namespace kelvane_launcher_core::time
