#pragma once
// The end of a run that succeeded: the commit of its output. The earlier
// output goes aside, the new output moves in, the run is reported, and then
// what was set aside is dropped; when a move or the report fails, the earlier
// output is put back.
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

class MonitorTrackingImpl;
class StagedOutput;
class Timer;

namespace app {

class InterruptGuard;

// Commits `output`: waits until no other run moves files into its folders and
// looks for the earlier output (a stop signal still ends the run then); from
// then on the stop signals are ignored until the process ends, or until the
// commit fails. Sets the earlier output aside, moves the new output in, calls
// `report`, and drops what was set aside once it returned; then the lines on
// the earlier output that stays are printed, and `close` is called. When a
// move or `report` fails, the earlier output is put back and the error passes
// on, naming the files kept aside that a failed put-back left.
void commitRun(StagedOutput& output, InterruptGuard& interrupts, const std::function<void()>& report,
               const std::function<void()>& close = {});

// Where the closing lines of a run go: the list of the files written and the
// termination line.
struct Closing {
  std::string filesWritten;
  std::ofstream* log = nullptr;  // the open log file; nullptr: the console
  std::filesystem::path logPath;
};

// Reports the run as a success. The log can be taken back: the closing lines
// are written into it first, and it is cut back to where the run failed when
// they cannot be written or the report is refused. The console cannot: its
// closing lines wait for `printClosing`.
void reportSuccess(const Timer& timer, MonitorTrackingImpl& monitor, const Closing& closing);

// Prints the closing lines on the console once the run is kept; a write that
// fails then is named in a warning.
void printClosing(const Closing& closing);

// The error of a log file that cannot be written.
std::runtime_error logWriteFailed(const std::filesystem::path& log);
// The error of standard output that cannot be written.
std::runtime_error consoleWriteFailed();

}  // namespace app
