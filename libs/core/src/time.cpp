/*
 * Converts between RFC 3339 text and Unix seconds, going through a count of days since 1970-01-01.
 * Parsing checks the fields, turns the date into days with days_from_civil and subtracts the zone
 * offset; formatting splits the seconds into days and time of day and runs the same calendar
 * arithmetic backwards. Both directions count in 400-year eras whose years start on March 1.
 */
#include "kelvane_launcher_core/time.hpp"

#include "kelvane_base/text.hpp"

#include <fmt/format.h>

namespace kelvane_launcher_core::time {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads without a bounds check, so the caller must first make sure that `at + count` lies within
// `s`.
std::optional<std::int64_t> digits(std::string_view s, std::size_t at, std::size_t count) {
  std::int64_t n = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

// A two-byte zone field: two digits, or a sign and one digit.
std::optional<std::int64_t> signed_field(std::string_view s) {
  if (s.size() != 2) return std::nullopt;
  if (s[0] == '+' || s[0] == '-') {
    if (!is_digit(s[1])) return std::nullopt;
    std::int64_t n = s[1] - '0';
    return s[0] == '-' ? -n : n;
  }
  if (!is_digit(s[0]) || !is_digit(s[1])) return std::nullopt;
  return (s[0] - '0') * 10 + (s[1] - '0');
}

// C++ division truncates toward zero, which would put times before 1970 on the wrong day: -1 /
// 86,400 is 0, but the floor is -1.
std::int64_t floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<std::int64_t>(q);
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Wide arithmetic: any integers are accepted, and a wrap of the final
  // value is better than undefined behaviour on absurd input.
  __int128 year = y;
  // January and February belong to the year before, so that a leap day is the last day of its
  // shifted year.
  if (m <= 2) year -= 1;
  __int128 era = floor_div(year, 400);
  __int128 year_of_era = year - 400 * era;
  // March becomes 0, January 10 and February 11.
  __int128 shifted_month = (static_cast<__int128>(m) + 9) % 12;
  if (shifted_month < 0) shifted_month += 12;
  // The fraction gives the days before the month: for April, (153 * 1 + 2) / 5 = 31, the length of
  // March.
  __int128 day_of_year = (153 * shifted_month + 2) / 5 + static_cast<__int128>(d) - 1;
  __int128 day_of_era = 365 * year_of_era + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146,097 days, and 719,468 days lie between 0000-03-01 and 1970-01-01, which
  // therefore comes out as 0.
  return static_cast<std::int64_t>(146'097 * era + day_of_era - 719'468);
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  std::string_view s = kelvane_base::text::trim(text);
  // The length check comes first because the fixed positions up to index 18 are read below.
  if (s.size() < 19 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Second 60 is let through for leap seconds and gives the same result as second 0 of the next
  // minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }

  std::string_view rest = s.substr(19);
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    while (!rest.empty() && is_digit(rest[0])) rest.remove_prefix(1);
  }
  std::int64_t offset = 0;
  if (rest.empty() || rest == "Z" || rest == "z") {
    offset = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-')) {
    auto h = signed_field(rest.substr(1, 2)), mi = signed_field(rest.substr(4, 2));
    if (!h || !mi) return std::nullopt;
    // "+02:00" gives 7200, which is subtracted below because that local clock runs ahead of UTC.
    offset = *h * 3600 + *mi * 60;
    if (rest[0] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  return days_from_civil(*year, *month, *day) * seconds_per_day + *hour * 3600 + *minute * 60 + *second -
         offset;
}

std::optional<std::string> format_rfc3339(std::int64_t unix_seconds) {
  // These bounds keep the year within 0 to 9999, so it fits four digits; `end` itself is already
  // out of range.
  static const std::int64_t first = days_from_civil(0, 1, 1) * seconds_per_day;
  static const std::int64_t end = days_from_civil(10000, 1, 1) * seconds_per_day;
  if (unix_seconds < first || unix_seconds >= end) return std::nullopt;

  // For -1 this gives day -1 and second 86,399, which is 1969-12-31T23:59:59Z.
  std::int64_t days = floor_div(unix_seconds, seconds_per_day);
  std::int64_t secs = unix_seconds - days * seconds_per_day;
  // The inverse of days_from_civil, on the same 400-year eras.
  std::int64_t z = days + 719'468;
  std::int64_t era = floor_div(z, 146'097);
  std::int64_t day_of_era = z - era * 146'097;
  // Takes the leap days out before dividing by 365. On the last day of an era, 146,096 - 100 + 4 -
  // 1 = 145,999, which gives year 399 and not 400.
  std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Day 31 gives (155 + 2) / 153 = 1, which is April, and the next line makes it day 31 - 31 + 1 =
  // 1.
  std::int64_t mp = (5 * day_of_year + 2) / 153;
  std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, secs / 3600, secs / 60 % 60,
                     secs % 60);
}

}  // namespace kelvane_launcher_core::time
