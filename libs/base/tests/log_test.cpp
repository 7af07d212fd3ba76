/*
 * Checks how log records are filtered, coloured, laid out and delivered. A table of filter texts
 * runs through Filter::parse and allows, and scoped environment variables drive the functions that
 * build the filter and the colour choice from the environment. Record layout is compared with
 * fixed strings and with the system's date command. The last test sends records through the
 * installed process-wide logger and reads back what the capture sink kept.
 */
#include "kelvane_base/log.hpp"

#include "capture_logger.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace klog = kelvane_base::log;
using klog::Level;
using namespace std::chrono;

namespace {

// One row: filter text, the target a record names, its level, and whether that record must pass.
struct FilterCase {
  const char* filter;
  const char* target;
  Level level;
  bool kept;
};

// The bare level is the floor for everyone, and a name=level entry overrides it for targets that
// start with the name. So kelvane_launcher_ui::app passes at Info through the second entry, while
// ov_launcher_feed::lib at Info falls back to warn and is dropped.
const char* const defaults = "warn,kelvane_launcher=info,ovlauncher=info";

// Rows where two names match show the precedence. Under
// "kelvane_launcher=debug,kelvane_launcher_ui=error" a Warn from kelvane_launcher_ui::views is
// dropped, because the longer name sets error even though the shorter one would let it through.
const FilterCase filter_cases[] = {
    // The default text.
    {defaults, "kelvane_launcher_core::version", Level::Info, true},
    {defaults, "kelvane_launcher_core::version", Level::Debug, false},
    {defaults, "kelvane_launcher_native::backend", Level::Info, true},
    {defaults, "kelvane_launcher_ui::app", Level::Warn, true},
    {defaults, "ovlauncher", Level::Info, true},
    {defaults, "ovlauncher::x", Level::Debug, false},
    {defaults, "OrvikLauncher::logging", Level::Info, false},
    {defaults, "OrvikLauncher::logging", Level::Warn, true},
    {defaults, "OrvikLauncher::main", Level::Error, true},
    {defaults, "ov_launcher_feed::lib", Level::Info, false},
    {defaults, "ov_machine::selection", Level::Warn, true},
    {defaults, "kelvane_base::json", Level::Info, false},
    {defaults, "kelvane_launch", Level::Info, false},
    // A directive's name is a plain text prefix, case-sensitive.
    {defaults, "kelvane_launcherish", Level::Info, true},
    {"warn,orviklauncher=debug", "OrvikLauncher::main", Level::Info, false},
    // A bare level for everyone.
    {"debug", "OrvikLauncher::logging", Level::Debug, true},
    {"debug", "OrvikLauncher::logging", Level::Trace, false},
    {"info", "OrvikLauncher::logging", Level::Info, true},
    {"trace", "anything", Level::Trace, true},
    {"off", "kelvane_launcher_core", Level::Error, false},
    // The longest matching name wins, wherever it stands.
    {"kelvane_launcher_native=trace,info,kelvane_launcher=warn", "kelvane_launcher_native::http",
     Level::Trace, true},
    {"kelvane_launcher_native=trace,info,kelvane_launcher=warn", "kelvane_launcher_core::x",
     Level::Info, false},
    {"kelvane_launcher_native=trace,info,kelvane_launcher=warn", "ov_search", Level::Info, true},
    {"kelvane_launcher=debug,kelvane_launcher_ui=error", "kelvane_launcher_ui::views", Level::Warn,
     false},
    // Later directives replace earlier ones of the same name.
    {"error,info", "x", Level::Info, true},
    {"a=error,a=debug", "a::b", Level::Debug, true},
    // The facility's spellings, any case, blanks around the pieces.
    {"WARNING, ov_search = DEBUG", "ov_search::index", Level::Debug, true},
    {"err", "x", Level::Warn, false},
    {"err", "x", Level::Error, true},
    {"critical", "x", Level::Error, false},
    // Unreadable directives are skipped; without a bare level the rest keep info.
    {"bogus,x=verbose,y=debug", "x::a", Level::Info, true},
    {"bogus,x=verbose,y=debug", "x::a", Level::Debug, false},
    {"y=debug", "z", Level::Info, true},
    {"y=debug", "z", Level::Debug, false},
    {"=debug,,warn", "z", Level::Info, false},
    {"", "z", Level::Info, true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FilterCase. Without it a row would be printed as raw bytes, mostly pointer values.
void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << '"' << c.filter << "\" " << c.target << " level " << static_cast<int>(c.level);
}

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, KeepsRecordsByLongestPrefix) {
  const auto& c = GetParam();
  EXPECT_EQ(klog::Filter::parse(c.filter).allows(c.level, c.target), c.kept)
      << '"' << c.filter << "\" " << c.target << " level " << static_cast<int>(c.level);
}

// Rows are numbered by position in the test names, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, FilterTable, ::testing::ValuesIn(filter_cases));

// Off is a setting for filters, not a level for records: even the most permissive filter must
// refuse a record that carries it.
TEST(Filter, OffLevelRecordsNeverPass) {
  EXPECT_FALSE(klog::Filter::parse("trace").allows(Level::Off, "x"));
}

// Sets or removes one environment variable for a scope and puts the former state back in the
// destructor. The environment belongs to the whole process, so no other thread may read it
// meanwhile.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, which may invalidate the pointer getenv
    // returned. The comma puts both assignments under the if, and had_ tells a variable set to
    // nothing from one that was unset.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Each block closes its ScopedEnv before the next one opens, so no setting leaks into the
// following case.
TEST(Filter, ComesFromTheLevelVariableElseTheDefault) {
  {
    ScopedEnv env("SPDLOG_LEVEL", nullptr);
    EXPECT_FALSE(klog::filter_from_environment().allows(Level::Info, "OrvikLauncher::main"));
    EXPECT_TRUE(klog::filter_from_environment().allows(Level::Info, "kelvane_launcher_ui"));
  }
  {
    ScopedEnv env("SPDLOG_LEVEL", "");
    EXPECT_FALSE(klog::filter_from_environment().allows(Level::Info, "OrvikLauncher::main"));
  }
  {
    ScopedEnv env("SPDLOG_LEVEL", "debug");
    EXPECT_TRUE(klog::filter_from_environment().allows(Level::Debug, "OrvikLauncher::main"));
    EXPECT_TRUE(klog::filter_from_environment().allows(Level::Info, "OrvikLauncher::logging"));
  }
}

// The match is exact and case-sensitive: "ALWAYS" gives no colour. A null value stands for the
// variable being unset.
TEST(Style, ColourOnlyForAlways) {
  struct {
    const char* value;
    bool colour;
  } cases[] = {{nullptr, false}, {"always", true}, {"never", false},
               {"auto", false},  {"ALWAYS", false}, {"", false}};
  for (const auto& c : cases) {
    ScopedEnv env("SPDLOG_STYLE", c.value);
    EXPECT_EQ(klog::colour_from_environment(), c.colour) << (c.value ? c.value : "(unset)");
  }
}

// Collects what a shell command prints, joining pieces of at most 127 characters. A pipe that
// cannot be opened yields an empty string, which the caller has to check for.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[128];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

TEST(Record, TimestampAgreesWithDate) {
  // The fixed seed gives the same eight extra stamps on every run, and the modulo keeps them at or
  // below 4102444799, the last second of 2099.
  std::mt19937_64 rng(20250102);
  std::vector<std::int64_t> stamps = {0, 1735787045, 951782400 /* 2000-02-29 */, 4102444799};
  for (int i = 0; i < 8; ++i) stamps.push_back(static_cast<std::int64_t>(rng() % 4102444800ULL));
  for (auto s : stamps) {
    // The added 999 milliseconds must be cut off, not rounded: stamp 0 still has to print
    // 1970-01-01T00:00:00Z.
    auto t = system_clock::time_point(seconds(s)) + milliseconds(999);
    std::string rec = klog::format_record(Level::Info, "t", "m", t, false);
    std::string reference = run("date -u -d @" + std::to_string(s) + " +%Y-%m-%dT%H:%M:%SZ");
    ASSERT_FALSE(reference.empty());
    // Drops the newline that date prints; the assertion before it is needed because pop_back on an
    // empty string is undefined.
    reference.pop_back();
    EXPECT_EQ(rec, "[" + reference + " INFO  t] m\n") << s;
  }
}

TEST(Record, LayoutPadsLevelsAndIndentsFurtherLines) {
  const auto t = system_clock::time_point(seconds(1735787045));
  struct {
    Level level;
    const char* message;
    const char* expected;
  } cases[] = {
      {Level::Error, "boom", "[2025-01-02T03:04:05Z ERROR kelvane_launcher_native::backend] boom\n"},
      {Level::Warn, "w", "[2025-01-02T03:04:05Z WARN  kelvane_launcher_native::backend] w\n"},
      {Level::Info, "", "[2025-01-02T03:04:05Z INFO  kelvane_launcher_native::backend] \n"},
      {Level::Debug, "d", "[2025-01-02T03:04:05Z DEBUG kelvane_launcher_native::backend] d\n"},
      {Level::Trace, "t", "[2025-01-02T03:04:05Z TRACE kelvane_launcher_native::backend] t\n"},
      {Level::Error, "first\nsecond\nthird",
       "[2025-01-02T03:04:05Z ERROR kelvane_launcher_native::backend] first\n    second\n    third\n"},
  };
  // Levels are padded to five characters so that targets line up, and lines after the first are
  // indented by four spaces.
  for (const auto& c : cases) {
    EXPECT_EQ(klog::format_record(c.level, "kelvane_launcher_native::backend", c.message, t, false),
              c.expected);
  }
  // The padding blank of WARN lies inside the coloured span, so the visible columns are the same
  // with and without colour.
  EXPECT_EQ(klog::format_record(Level::Warn, "x", "m", t, true),
            "[2025-01-02T03:04:05Z \x1b[33mWARN \x1b[0m x] m\n");
  EXPECT_EQ(klog::format_record(Level::Error, "x", "m", t, true),
            "[2025-01-02T03:04:05Z \x1b[31mERROR\x1b[0m x] m\n");
}

TEST(Logger, InstalledLoggerFormatsAndFilters) {
  auto sink = kelvane_test::capture_logger();
  EXPECT_TRUE(klog::installed());
  // The first logger stays.
  EXPECT_FALSE(klog::install(sink, klog::Filter::parse("trace"), false));

  klog::info("kelvane_launcher_core::version", "parsed {} of {}", 3, "4");
  klog::debug("kelvane_launcher_core::version", "hidden");
  klog::info("OrvikLauncher::main", "hidden too");
  klog::warn("OrvikLauncher::main", "two\nlines");
  klog::error("ov_launcher_feed::lib", "{}", "bad");

  // Five calls leave three records: the debug line and the Info from OrvikLauncher::main are
  // filtered out.
  auto records = sink->take();
  ASSERT_EQ(records.size(), 3u);
  // The time is the real clock, so only its shape is matched. The newline stands in an ordinary
  // literal because a raw string would hand the regex a backslash and an n.
  EXPECT_THAT(records[0], ::testing::MatchesRegex(
                              R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z INFO  )"
                              R"(kelvane_launcher_core::version\] parsed 3 of 4)"
                              "\n"));
  EXPECT_THAT(records[1], ::testing::EndsWith(" WARN  OrvikLauncher::main] two\n    lines\n"));
  EXPECT_THAT(records[2], ::testing::EndsWith(" ERROR ov_launcher_feed::lib] bad\n"));

  // Asks for the verdict without sending a record.
  EXPECT_TRUE(klog::would_take(Level::Error, "OrvikLauncher::logging"));
  EXPECT_FALSE(klog::would_take(Level::Info, "OrvikLauncher::logging"));
}

}  // namespace
