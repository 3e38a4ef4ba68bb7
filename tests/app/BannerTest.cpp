/*
 * Tests the text the program prints about itself: the framed banner, the termination line, the
 * identity string, the run information and the timer. Fixed rows are compared character by
 * character, while rows that hold the current time are matched by pattern. The widths are the main
 * rule: a box row has 70 columns, made of "| ", 67 columns of text and "|". The helpers capture
 * the printed text through string streams.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BuildConfig.h"
#include "apps/Banner.h"
#include "apps/Timer.h"
#include "core/SystemInfo.h"

namespace {

// The final line end is checked on the whole text, because getline yields the same lines with or
// without it.
std::vector<std::string> bannerLines(const std::string& programName) {
  std::ostringstream os;
  printBanner(os, programName);
  const std::string text = os.str();
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) lines.push_back(line);
  return lines;
}

// The result keeps its line end, so tests that compare it with a banner line add "\n" to that
// line.
std::string row(const std::string& text) {
  std::ostringstream os;
  printBoxRow(os, text);
  return os.str();
}

int currentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Converts to the counting of std::tm, where months start at 0 and years at 1900: December 2025
// becomes 11 and 125. The weekday, day of the year and daylight saving fields stay 0.
std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// 1 + 68 + 1 = 70 columns; the empty row reaches the same width with 2 + 67 + 1.
const std::string kBorder = "+" + std::string(68, '-') + "+";
const std::string kEmptyRow = "| " + std::string(67, ' ') + "|";

}  // namespace

TEST(Banner, FixedRowsAndBordersAreSeventyColumnsWide) {
  const auto lines = bannerLines("vexmora");
  ASSERT_EQ(lines.size(), 15u);
  for (const auto& line : lines) EXPECT_EQ(line.size(), 70u) << line;
  EXPECT_EQ(lines[0], kBorder);
  EXPECT_EQ(lines[1], kEmptyRow);
  // 15 characters of text, 54 blanks and the closing bar make 70.
  EXPECT_EQ(lines[2], "| Q U E N D A L" + std::string(54, ' ') + "|");
  EXPECT_EQ(lines[3], "| -------------" + std::string(54, ' ') + "|");
  EXPECT_EQ(lines[4], kEmptyRow);
  EXPECT_EQ(lines[6], "| Purpose                 :: convert d3plot to h5/xdmf" + std::string(15, ' ') + "|");
  EXPECT_EQ(lines[7], "| Build                   :: v0.10.0 [6fa1851]" + std::string(23, ' ') + "|");
  // Only the shape of the date can be checked. The label takes 29 columns and the date 20, so 20
  // blanks remain before the bar. A day below 10 has a blank in front, not a zero.
  EXPECT_TRUE(std::regex_match(
      lines[8],
      std::regex(R"(\| Date                    :: [A-Z][a-z]{2} [ 123]\d \d{4},\d\d:\d\d:\d\d {20}\|)")))
      << lines[8];
  EXPECT_EQ(lines[9] + "\n",
            row("News, discussions, bugs :: " + std::string(vexmora::config::forumAddress)));
  EXPECT_EQ(lines[10], kEmptyRow);
  std::string notice = vexmora::config::notice;
  // The notice holds a placeholder that the banner fills with the current year. The assertion
  // stops the test if it is missing, as replace would throw for npos.
  const auto year = notice.find("{year}");
  ASSERT_NE(year, std::string::npos) << notice;
  notice.replace(year, 6, std::to_string(currentYear()));
  EXPECT_EQ(lines[11] + "\n", row(notice));
  EXPECT_EQ(lines[12] + "\n", row(vexmora::config::webAddress));
  EXPECT_EQ(lines[13], kEmptyRow);
  EXPECT_EQ(lines[14], kBorder);
}

TEST(Banner, ProgramRowForNamesOfEveryLength) {
  struct Case {
    std::string name;
    std::string row6;
  };
  // Forty characters fill the value column exactly: 29 + 40 + 1 = 70. One more gives a row of 71,
  // and sixty give 90.
  const std::string forty(40, 'n');
  const std::string sixty(60, 'x');
  const std::vector<Case> cases = {
      {"vexmora", "| Program                 :: vexmora" + std::string(33, ' ') + "|"},
      {"", "| Program                 :: " + std::string(40, ' ') + "|"},
      {forty, "| Program                 :: " + forty + "|"},
      // Longer names are kept whole; the row grows past the box.
      {forty + "a", "| Program                 :: " + forty + "a|"},
      {sixty, "| Program                 :: " + sixty + "|"},
  };
  for (const auto& c : cases) {
    const auto lines = bannerLines(c.name);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[5], c.row6) << "name of " << c.name.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The program row was compared whole above and may be wider; a long name must not widen the
      // other rows.
      if (i == 5) continue;
      EXPECT_EQ(lines[i].size(), 70u) << "line " << i + 1 << " for a name of " << c.name.size();
    }
  }
}

// Tests both sides of the limit: 66 characters get one blank, 67 get none, and 68 push the bar out
// to a width of 71.
TEST(Banner, BoxRowPadsToSixtySevenAndGrowsBeyond) {
  EXPECT_EQ(row(""), "| " + std::string(67, ' ') + "|\n");
  EXPECT_EQ(row(std::string(66, 'a')), "| " + std::string(66, 'a') + " |\n");
  EXPECT_EQ(row(std::string(67, 'a')), "| " + std::string(67, 'a') + "|\n");
  EXPECT_EQ(row(std::string(68, 'a')), "| " + std::string(68, 'a') + "|\n");
  EXPECT_EQ(row(std::string(500, 'a')), "| " + std::string(500, 'a') + "|\n");
}

TEST(TerminationBanner, DateAndTimeOfAGivenLocalTime) {
  // The words take 35 columns and the blanks 18, so the 17 characters of date and time end at
  // column 70.
  const std::string head = "N O R M A L   T E R M I N A T I O N" + std::string(18, ' ');
  EXPECT_EQ(terminationLine(localTime(2025, 12, 14, 19, 43, 7)), head + "12/14/25 19:43:07");
  EXPECT_EQ(terminationLine(localTime(2026, 1, 3, 9, 5, 3)), head + "01/03/26 09:05:03");
  // Midnight in the year 2000 shows that zeros are printed as two digits in the year and the time.
  EXPECT_EQ(terminationLine(localTime(2000, 10, 31, 0, 0, 0)), head + "10/31/00 00:00:00");
  EXPECT_EQ(terminationLine(localTime(2009, 2, 9, 23, 59, 59)), head + "02/09/09 23:59:59");
  EXPECT_EQ(terminationLine(localTime(2025, 12, 14, 19, 43, 7)).size(), 70u);
}

TEST(TerminationBanner, CurrentLineHasNoLineBreak) {
  std::ostringstream os;
  printTerminationBanner(os);
  EXPECT_TRUE(std::regex_match(
      os.str(), std::regex(R"(N O R M A L   T E R M I N A T I O N {18}\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")))
      << os.str();
  // Date and time start at index 53, and "mm/dd/" takes six more, which puts the two digits of the
  // year at 59.
  EXPECT_EQ(os.str().substr(59, 2), std::to_string(currentYear()).substr(2));
}

// Two digits are a minimum and not a cut: 2025 keeps all four.
TEST(TwoDigitText, PadsSingleDigits) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "00"}, {5, "05"}, {9, "09"}, {10, "10"}, {59, "59"}, {2025, "2025"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(twoDigitText(n), text) << n;
}

TEST(ProgramIdentity, NameVersionBranchAndCommit) {
  EXPECT_EQ(programIdentity("vexmora"), "vexmora(v0.10.0[dev/staging.6fa1851])");
  // An empty name leaves the parentheses in place.
  EXPECT_EQ(programIdentity(""), "(v0.10.0[dev/staging.6fa1851])");
}

TEST(RunInfo, BuiltFromTheProgramNameAndTheSystem) {
  const RunInfo info = makeRunInfo(std::filesystem::path("vexmora"));
  EXPECT_EQ(info.application, "vexmora(v0.10.0[dev/staging.6fa1851])");
  // The expected host and user come from the same functions at run time, so the test does not
  // depend on the machine.
  EXPECT_EQ(info.hostname, qdcore::utility::hostname());
  EXPECT_EQ(info.user, qdcore::utility::user());
  // Weekday, month, day, time and year, as in "Sun Dec 14 19:43:07 2025". A single-digit day is
  // padded with a blank.
  EXPECT_TRUE(std::regex_match(info.creationDate,
                               std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d \d{4})")))
      << info.creationDate;

  const RunInfo copy = info;
  EXPECT_EQ(copy.application, info.application);
  EXPECT_EQ(copy.creationDate, info.creationDate);
}

TEST(Timer, MeasuresWallClockSecondsAndPrintsThem) {
  Timer timer;
  timer.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double first = timer.elapsedSeconds();
  // sleep_for waits at least the given time, which makes 0.1 a firm lower limit. The upper one is
  // wide so that a busy machine does not fail the test.
  EXPECT_GE(first, 0.1);
  EXPECT_LT(first, 10.0);

  timer.restart();
  // Holds only if restart sets a new starting point; otherwise the time would have grown past
  // `first`.
  EXPECT_LT(timer.elapsedSeconds(), first);

  std::ostringstream os;
  os << timer;
  std::smatch m;
  const std::string text = os.str();
  // The exponent is allowed because a stream prints very small numbers like 2.5e-05. A failed
  // match is fatal, as m[1] is read next.
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"((\d+(\.\d+)?(e-?\d+)?)sec)"))) << text;
  const double printed = std::stod(m[1].str());
  EXPECT_GE(printed, 0.0);
  EXPECT_LT(printed, 10.0);
}
