#pragma once
// The texts that frame every run: the start banner, a 70-column box, and the
// termination line. The program identity comes with core/RunInfo.h.
#include <ctime>
#include <ostream>
#include <string>

#include "core/RunInfo.h"

// One box row: "| ", the text, blanks up to 67 characters, "|" and a line break.
// A longer text is written whole and the row grows: the bar follows the text.
void printBoxRow(std::ostream& os, const std::string& text);

// The start banner with the given program name.
void printBanner(std::ostream& os, const std::string& programName);

// The termination line of the current local time, without a line break.
void printTerminationBanner(std::ostream& os);

// The termination line of the given broken-down local time:
// "N O R M A L   T E R M I N A T I O N", 18 blanks, "MM/DD/YY hh:mm:ss".
std::string terminationLine(const std::tm& local);

// The decimal text of n, with a leading "0" for 9 or less.
std::string twoDigitText(int n);
