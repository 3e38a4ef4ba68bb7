/*
 * Builds the start banner row by row between two borders, with printBoxRow padding the rows so
 * that their right bars line up. The year in the notice and the termination line come from
 * localNow, while the date row shows when the program was built. terminationLine only formats the
 * time it is given, so its text can be had for a fixed time too.
 */
#include "apps/Banner.h"

#include <chrono>

#include "BuildConfig.h"

namespace {

constexpr std::size_t kRowWidth = 67;
constexpr std::size_t kLabelWidth = 24;

std::string labelled(const std::string& label, const std::string& value) {
  std::string text = label;
  if (text.size() < kLabelWidth) text.append(kLabelWidth - text.size(), ' ');
  return text + ":: " + value;
}

void printBorder(std::ostream& os) {
  // There are 68 dashes because a row has a blank between its left bar and the text: 1 + 68 + 1
  // and 2 + 67 + 1 both make 70.
  os << '+' << std::string(kRowWidth + 1, '-') << "+\n";
}

std::tm localNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // localtime_r need not read the TZ setting by itself, so tzset comes first.
  std::tm local{};
  ::tzset();
  ::localtime_r(&now, &local);
  return local;
}

std::string buildDate() {
  // An empty configured text gives way to the day this source was compiled; the pointer itself
  // must not be null.
  return *vexmora::config::buildDate ? vexmora::config::buildDate : __DATE__;
}

std::string buildTime() {
  return *vexmora::config::buildTime ? vexmora::config::buildTime : __TIME__;
}

// The notice with every "{year}" replaced by the given year.
std::string notice(int year) {
  static const std::string kYear = "{year}";
  std::string text = vexmora::config::notice;
  const std::string value = std::to_string(year);
  // The search goes on behind the inserted digits, so replaced text is not looked at again.
  for (auto pos = text.find(kYear); pos != std::string::npos; pos = text.find(kYear, pos + value.size()))
    text.replace(pos, kYear.size(), value);
  return text;
}

}  // namespace

void printBoxRow(std::ostream& os, const std::string& text) {
  os << "| " << text;
  if (text.size() < kRowWidth) os << std::string(kRowWidth - text.size(), ' ');
  os << "|\n";
}

void printBanner(std::ostream& os, const std::string& programName) {
  printBorder(os);
  printBoxRow(os, " ");
  printBoxRow(os, "Q U E N D A L");
  printBoxRow(os, "-------------");
  printBoxRow(os, " ");
  printBoxRow(os, labelled("Program", programName));
  printBoxRow(os, labelled("Purpose", "convert d3plot to h5/xdmf"));
  printBoxRow(os, labelled("Build", std::string("v") + vexmora::config::version + " [" +
                                        vexmora::config::buildCommit + "]"));
  printBoxRow(os, labelled("Date", buildDate() + "," + buildTime()));
  printBoxRow(os, labelled("News, discussions, bugs", vexmora::config::forumAddress));
  printBoxRow(os, " ");
  printBoxRow(os, notice(localNow().tm_year + 1900));
  printBoxRow(os, vexmora::config::webAddress);
  printBoxRow(os, " ");
  printBorder(os);
}

std::string terminationLine(const std::tm& local) {
  // tm counts months from 0 and years from 1900: tm_mon 0 and tm_year 125 give "01" and "2025", of
  // which substr(2) keeps "25".
  const std::string date = twoDigitText(local.tm_mon + 1) + "/" + twoDigitText(local.tm_mday) + "/" +
                           twoDigitText(local.tm_year + 1900).substr(2);
  const std::string time =
      twoDigitText(local.tm_hour) + ":" + twoDigitText(local.tm_min) + ":" + twoDigitText(local.tm_sec);
  return "N O R M A L   T E R M I N A T I O N" + std::string(18, ' ') + date + " " + time;
}

void printTerminationBanner(std::ostream& os) {
  os << terminationLine(localNow());
}

std::string twoDigitText(int n) {
  return (n <= 9 ? "0" : "") + std::to_string(n);
}
