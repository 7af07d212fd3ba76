/*
 * Checks the conversion between RFC 3339 text and Unix seconds in both directions, and the day
 * count for civil dates. GNU date acts as an independent reference: inputs are collected first,
 * answered in one run, and compared by index. Fixed tables cover accepted and refused shapes and
 * the limits of the range, while seeded random stamps cover the space between. The tests need a
 * writable /tmp and a GNU `date` command.
 */
#include "kelvane_launcher_core/time.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kelvane_launcher_core::time {
namespace {

// Runs the system's GNU date over many inputs in one go:
// `date -u -f FILE +FORMAT`, one answer line per input line.
std::vector<std::string> run_date(const std::vector<std::string>& inputs, const std::string& format) {
  // `mkstemp` replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/kelvane-date-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // Only the unique name is needed; the stream below opens the file again by that name.
  close(fd);
  {
    // The stream closes at the end of this block, which flushes the lines before date reads the
    // file.
    std::ofstream out(path);
    for (const auto& line : inputs) out << line << '\n';
  }
  // The format sits between single quotes for the shell, so it must not contain one itself.
  std::string command = std::string("date -u -f ") + path + " '+" + format + "'";
  std::vector<std::string> lines;
  if (FILE* p = popen(command.c_str(), "r")) {
    // An answer that does not fit the buffer would be split into two entries; the formats used
    // here give far shorter lines.
    char buf[256];
    while (fgets(buf, sizeof buf, p)) {
      std::string line(buf);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    EXPECT_EQ(pclose(p), 0) << command;
  }
  std::remove(path);
  // A missing answer would shift the pairing of inputs and answers, so the counts must agree. The
  // check does not stop the caller, which therefore limits its loop by the number of answers.
  EXPECT_EQ(lines.size(), inputs.size());
  return lines;
}

std::int64_t to_i64(const std::string& s) { return std::stoll(s); }

TEST(Rfc3339, ReadsTheExamplesOfRfc3339) {
  // Section 5.8; the leap second is checked against the second before it.
  const std::vector<std::string> examples = {
      "1985-04-12T23:20:50.52Z",
      "1996-12-19T16:39:57-08:00",
      "1937-01-01T12:00:27.87+00:20",
  };
  // `%s` prints whole seconds, so the fractions .52 and .87 must be dropped and not rounded, also
  // for the stamp before 1970.
  auto answers = run_date(examples, "%s");
  for (std::size_t i = 0; i < examples.size() && i < answers.size(); ++i) {
    EXPECT_EQ(parse_rfc3339(examples[i]), to_i64(answers[i])) << examples[i];
  }
  auto before_leap = run_date({"1990-12-31T23:59:59Z"}, "%s");
  ASSERT_EQ(before_leap.size(), 1u);
  // Second 60 is counted as the one after 23:59:59, which is the same number as midnight of the
  // next day. The line below names that instant with an offset: 15:59:60 plus eight hours.
  EXPECT_EQ(parse_rfc3339("1990-12-31T23:59:60Z"), to_i64(before_leap[0]) + 1);
  EXPECT_EQ(parse_rfc3339("1990-12-31T15:59:60-08:00"), to_i64(before_leap[0]) + 1);
}

TEST(Rfc3339, ReadsTheAcceptedShapes) {
  // The offset is subtracted from the local time: -00:30 gives 30 * 60 = 1,800, and an hour of -1
  // after a plus sign gives 3,600. The day is checked against 1 to 31 and not against the month,
  // so 30 February is read as 1 March while 32 January is refused.
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01 00:00:00Z", 0},
      {"1970-01-01t00:00:00Z", 0},
      {"1970-01-01T00:00:00z", 0},
      {"1970-01-01T00:00:00.999999Z", 0},
      {"1970-01-01T00:00:00.Z", 0},  // a point without digits is read over
      {"  1970-01-01T00:00:00Z \n", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2000-01-01T00:00:00Z", 946'684'800},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1970-01-01T00:00:00-00:30", 1'800},
      {"1970-01-01T00:00:00+-1:00", 3'600},  // a sign and one digit is a number too
      {"2024-02-30T00:00:00Z", 1'709'251'200},  // runs on into March
      {"2024-03-01T00:00:00Z", 1'709'251'200},
      {"1970-01-01T00:00:60Z", 60},
      {"2024-05-06T07:08:09", 1'714'979'289},  // no zone: UTC
      {"1970-01-01T00:00:00+0100", std::nullopt},
      {"1970-01-01T24:00:00Z", std::nullopt},
      {"1970-13-01T00:00:00Z", std::nullopt},
      {"1970-00-01T00:00:00Z", std::nullopt},
      {"1970-01-00T00:00:00Z", std::nullopt},
      {"1970-01-32T00:00:00Z", std::nullopt},
      {"1970-01-01T00:60:00Z", std::nullopt},
      {"1970-01-01T00:00:61Z", std::nullopt},
      {"1970-01-01X00:00:00Z", std::nullopt},
      {"1970/01/01T00:00:00Z", std::nullopt},
      {"+970-01-01T00:00:00Z", std::nullopt},
      {"1970-01-01T0:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00ZZ", std::nullopt},
      {"1970-01-01T00:00:00 Z", std::nullopt},
      {"1970-01-01T00:00:00UTC", std::nullopt},
      {"1970-01-01T00:00:0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.expected) << c.text;
}

TEST(Rfc3339, AgreesWithDateOnRandomStamps) {
  std::mt19937_64 rng(1216);
  // Both ends are inclusive, hence the + 1 in the divisor.
  auto in = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  std::vector<std::string> canonical, variants;
  for (int i = 0; i < 400; ++i) {
    // Days stop at 28 so that every month and year drawn gives a valid date.
    int y = in(1, 9999), mo = in(1, 12), d = in(1, 28), h = in(0, 23), mi = in(0, 59), s = in(0, 59);
    std::string fraction = in(0, 1) ? "." + std::to_string(in(0, 999999)) : "";
    std::string zone = "Z";
    if (in(0, 2) != 0) zone = fmt::format("{}{:02}:{:02}", in(0, 1) ? '+' : '-', in(0, 14), in(0, 59));
    canonical.push_back(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", y, mo, d, h, mi, s, fraction, zone));
    const char seps[] = {'T', 't', ' '};
    // Each variant names the same instant as the canonical text at its index, with another
    // separator or a lower-case z. Date is given the canonical text and the parser the variant.
    variants.push_back(fmt::format("{:04}-{:02}-{:02}{}{:02}:{:02}:{:02}{}{}", y, mo, d, seps[in(0, 2)], h, mi, s,
                                   fraction, zone == "Z" && in(0, 1) ? "z" : zone));
  }
  auto answers = run_date(canonical, "%s");
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(parse_rfc3339(variants[i]), to_i64(answers[i])) << variants[i];
  }
}

TEST(Rfc3339, FormatsLikeDateAndReadsItsOwnOutputBack) {
  std::mt19937_64 rng(42);
  const std::int64_t first = -62'167'219'200;  // 0000-01-01T00:00:00Z
  const std::int64_t last = 253'402'300'799;   // 9999-12-31T23:59:59Z
  std::vector<std::int64_t> stamps = {0, -1, 946'684'800, 951'782'400 /* 2000-02-29 */, -62'135'596'800, last};
  // The divisor is the number of seconds from 0001-01-01 to the end of 9999, so the sum never
  // passes `last`.
  for (int i = 0; i < 300; ++i) stamps.push_back(-62'135'596'800 + static_cast<std::int64_t>(rng() % 315'537'897'600ull));
  std::vector<std::string> inputs;
  // A leading @ tells date that the number is a count of Unix seconds.
  for (auto t : stamps) inputs.push_back("@" + std::to_string(t));
  auto answers = run_date(inputs, "%Y-%m-%dT%H:%M:%SZ");
  for (std::size_t i = 0; i < answers.size(); ++i) {
    auto text = format_rfc3339(stamps[i]);
    ASSERT_TRUE(text) << stamps[i];
    EXPECT_EQ(*text, answers[i]);
    EXPECT_EQ(parse_rfc3339(*text), stamps[i]);
  }
  // Year 0 is checked against a literal, apart from the stamps sent to date. Both ends of the
  // range are valid, and one second beyond either gives no text.
  EXPECT_EQ(format_rfc3339(first), "0000-01-01T00:00:00Z");
  EXPECT_EQ(parse_rfc3339("0000-01-01T00:00:00Z"), first);
  EXPECT_FALSE(format_rfc3339(first - 1));
  EXPECT_FALSE(format_rfc3339(last + 1));
  EXPECT_FALSE(format_rfc3339(INT64_MIN));
  EXPECT_FALSE(format_rfc3339(INT64_MAX));
}

TEST(DaysFromCivil, CountsDaysAcrossErasAndLeapYears) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19'782);
  EXPECT_EQ(days_from_civil(2024, 3, 1), 19'783);
  EXPECT_EQ(days_from_civil(2000, 3, 1) - days_from_civil(2000, 2, 28), 2);  // 2000 is a leap year
  EXPECT_EQ(days_from_civil(1900, 3, 1) - days_from_civil(1900, 2, 28), 1);  // 1900 is not
  EXPECT_EQ(days_from_civil(-1, 12, 31) + 1, days_from_civil(0, 1, 1));      // floor division below zero
  // Agrees with the lowest stamp above: -719,528 * 86,400 = -62,167,219,200.
  EXPECT_EQ(days_from_civil(0, 1, 1), -719'528);
  // Absurd input must not be undefined behaviour.
  (void)days_from_civil(INT64_MAX, INT64_MAX, INT64_MAX);
  (void)days_from_civil(INT64_MIN, INT64_MIN, INT64_MIN);
}

}  // namespace
}  // namespace kelvane_launcher_core::time
