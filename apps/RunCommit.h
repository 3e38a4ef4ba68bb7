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

// Commits `output`: waits until no other run moves files into its folders (a
// stop signal still ends the run then); from then on the stop signals are
// ignored until the commit ends. Sets the earlier output aside, moves the new
// output in, calls `report`, and drops what was set aside once it returned.
// When a move or `report` fails, the earlier output is put back and the
// error passes on, naming the files kept aside that a failed put-back left.
void commitRun(StagedOutput& output, InterruptGuard& interrupts, const std::function<void()>& report);

// Where the closing lines of a run go: the list of the files written and the
// termination line.
struct Closing {
  std::string filesWritten;
  std::ofstream* log = nullptr;  // open: the log file; else the console
  std::filesystem::path logPath;
};

// Reports the run as a success and prints the closing lines. The console
// cannot be taken back, so it is written once the report went through (a
// write that fails then is named in a warning, unless the reader went away);
// the log can, so it is written first and cut back when the report is refused.
void reportSuccess(const Timer& timer, MonitorTrackingImpl& monitor, const Closing& closing);

// The error of a log file that cannot be written.
std::runtime_error logWriteFailed(const std::filesystem::path& log);
// The error of standard output that cannot be written.
std::runtime_error consoleWriteFailed();

}  // namespace app
