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

void printClosing(std::ostream& stream, const std::string& filesWritten) {
  stream << filesWritten << std::endl;
  printTerminationBanner(stream);
  stream << std::endl;
}

}  // namespace

void commitRun(StagedOutput& output, InterruptGuard& interrupts, const std::function<void()>& report) {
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
  });
}

std::runtime_error logWriteFailed(const std::filesystem::path& log) {
  return std::runtime_error("Cannot write log file '" + log.string() + "'");
}

std::runtime_error consoleWriteFailed() {
  return std::runtime_error("Cannot write standard output");
}

void reportSuccess(const Timer& timer, MonitorTrackingImpl& monitor, const Closing& closing) {
  if (closing.log == nullptr || !closing.log->is_open()) {
    reportRunStatus(timer, monitor, "Success");
    printClosing(std::cout, closing.filesWritten);
    if (!std::cout && !consoleGone())
      qdcore::WarningSink()("Cannot write standard output: the output of the run is in place");
    return;
  }
  std::ofstream& log = *closing.log;
  const std::streamoff written = log.tellp();
  printClosing(log, closing.filesWritten);
  log.close();
  if (!log) throw logWriteFailed(closing.logPath);
  try {
    reportRunStatus(timer, monitor, "Success");
  } catch (...) {
    // The log ends where the run failed.
    if (::truncate(closing.logPath.c_str(), written) == 0) throw;
    const int error = errno;
    const std::string notCut =
        " (the log file '" + closing.logPath.string() + "' could not be cut back: " + std::strerror(error) + ")";
    try {
      throw;
    } catch (const std::exception& e) {
      throw std::runtime_error(e.what() + notCut);
    }
  }
}

}  // namespace app
