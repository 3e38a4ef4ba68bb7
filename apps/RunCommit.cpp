#include "apps/RunCommit.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <ostream>
#include <stdexcept>

#include "apps/Banner.h"
#include "apps/Interrupt.h"
#include "apps/Monitor.h"
#include "core/StagedOutput.h"
#include "core/Warnings.h"

namespace app {

namespace {

void printClosingLines(std::ostream& stream, const std::string& filesWritten) {
  stream << filesWritten << std::endl;
  printTerminationBanner(stream);
  stream << std::endl;
}

// Cuts the log back to `size`, where the run failed, and passes on the error
// under way; one that cannot be cut back is named in it.
[[noreturn]] void cutBack(const std::filesystem::path& log, std::streamoff size) {
  if (::truncate(log.c_str(), size) == 0) throw;
  const int error = errno;
  const std::string notCut =
      " (the log file '" + log.string() + "' could not be cut back: " + std::strerror(error) + ")";
  try {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what() + notCut);
  }
}

}  // namespace

void commitRun(StagedOutput& output, InterruptGuard& interrupts, const std::function<void()>& report,
               const std::function<void()>& close) {
  interrupts.check();
  // On standard error, which a user at a terminal sees with a log file too.
  output.lock([&interrupts] { interrupts.check(); },
              [](const std::filesystem::path& folder) {
                std::cerr << "Waiting for another run to finish in the output folder '" << folder.string() << "'"
                          << std::endl;
              });
  // Anyone may put files in the folder: a stop signal still ends the run while they are read.
  output.findEarlierOutput([&interrupts] { interrupts.check(); });
  interrupts.runToEnd([&] {
    output.place();
    try {
      report();
    } catch (const std::exception& e) {
      output.putBack(e.what());
    }
    output.keep();
    if (close) close();
  });
}

std::runtime_error logWriteFailed(const std::filesystem::path& log) {
  return std::runtime_error("Cannot write log file '" + log.string() + "'");
}

std::runtime_error consoleWriteFailed() {
  return std::runtime_error("Cannot write standard output");
}

void reportSuccess(const Timer& timer, MonitorTrackingImpl& monitor, const Closing& closing) {
  if (closing.log == nullptr) {
    reportRunStatus(timer, monitor, "Success");
    return;
  }
  std::ofstream& log = *closing.log;
  const std::streamoff written = log.tellp();
  try {
    printClosingLines(log, closing.filesWritten);
    // A line whose write failed may still be in the buffer and reach the file on close.
    log.close();
    if (!log) throw logWriteFailed(closing.logPath);
    reportRunStatus(timer, monitor, "Success");
  } catch (...) {
    cutBack(closing.logPath, written);
  }
}

void printClosing(const Closing& closing) {
  if (closing.log != nullptr) return;
  printClosingLines(std::cout, closing.filesWritten);
  // Also when its reader went away: the run is kept, its status 0.
  if (!std::cout) qdcore::WarningSink()("Cannot write standard output: the output of the run is in place");
}

}  // namespace app
