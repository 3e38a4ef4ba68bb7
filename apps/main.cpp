// vexmora: converts an LS-DYNA d3plot database to HDF5 and XDMF.
// The one place where errors that end a run are caught.
#include <CLI/CLI.hpp>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "apps/Banner.h"
#include "apps/CommandLineParser.h"
#include "apps/CommandLineSettings.h"
#include "apps/ConversionDriver.h"
#include "apps/CrashHandler.h"
#include "apps/Interrupt.h"
#include "apps/Monitor.h"
#include "apps/RunCommit.h"
#include "apps/RunOutput.h"
#include "apps/Timer.h"
#include "ascii/AsciiParameters.h"
#include "core/OutOfMemory.h"
#include "core/StagedOutput.h"
#include "web/UpdateCheck.h"

namespace {

void printUpdateMessage(const Version& latest) {
  const std::string build = vexmora::config::version;
  if (latest.isBehindBuild()) {
    std::cout << "It seems you are running a developer version ('" << build << "')." << std::endl;
    std::cout << "Your version is ahead of the officially available version ('" << latest.str()
              << "'). Enjoy!" << std::endl;
  } else if (latest.isCurrent()) {
    std::cout << "All good. You are running the latest version ('" << build << "')." << std::endl;
  } else {
    std::cout << "A newer version ('" << latest.str() << "') is available. Please visit "
              << vexmora::config::webAddress << " for further information" << std::endl;
  }
}

// Reports the error that ends the run and prints its (EE) line; a failing
// report changes nothing.
void reportFailure(const Timer& timer, MonitorTrackingImpl* monitor, const std::string& text,
                   const std::string& line) {
  if (monitor) {
    try {
      reportRunStatus(timer, *monitor, text);
    } catch (...) {
    }
  }
  std::cerr << "(EE) " << line << std::endl;
}

// Opens each of the standard descriptors that is closed on /dev/null, so that
// no file or connection of the run takes its number and a warning or a line of
// output never lands in one. They stay open for the life of the process.
void openClosedStandardStreams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower ones are open: the new descriptor takes this number.
    if (::open("/dev/null", O_RDWR) != descriptor) std::_Exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardStreams();
  Timer timer;
  timer.start();
  app::CommandLineParser parser;
  MonitorTrackingImpl* monitor = nullptr;
  // Set up once the first web API calls are made; it lasts until the error
  // that ends a run is reported, so that a second signal cannot cut that short.
  std::optional<app::InterruptGuard> interrupts;

  // The library reads the program path from the first argument; give it one.
  const char* const noArguments[] = {"", nullptr};
  const char* const* args = argc > 0 ? argv : noArguments;
  const int count = argc > 0 ? argc : 1;

  try {
    const std::filesystem::path programName = std::filesystem::path(args[0]).filename();
    Monitor::initOnce(programName.string());
    monitor = &Monitor::instance();
    timer.restart();
    monitor->trackHostInfo();

    const CommandLineSettings settings = parser.parse(programName, count, args);

    if (settings.updateCheck) {
      printUpdateMessage(checkLatestVersion());
      return 0;
    }
    if (settings.d3plotname.empty()) {
      std::cerr << "No d3plot database file provided." << " Rerun with -h, --help for help" << std::endl;
      return 1;
    }

    // Past the file-size limit a write fails, as on a full disk.
    app::ignoreFileSizeLimitSignal();
    // Neither the log file nor any output may replace a file the run reads.
    const std::vector<StagedOutput::Input> inputs = runInputs(settings, settings.d3plotname);
    checkLogFile(settings, inputs);
    std::ofstream logfile;
    if (settings.logfile) {
      logfile.open(*settings.logfile, std::ios::out | std::ios::trunc);
      if (!logfile.is_open())
        throw std::runtime_error("Cannot create log file '" + settings.logfile->string() + "'");
    }
    std::ostream& out = settings.logfile ? static_cast<std::ostream&>(logfile) : std::cout;

    // The stop signals end the run at its next safe point, without output.
    interrupts.emplace();
    // A crash of the process removes or puts back what the staging did.
    app::handleCrashes();
    // Every output file is written under a temporary name; the commit moves
    // them into place. It outlives every writer, so that it removes or puts
    // back what is left after they are gone.
    StagedOutput output(inputs);
    printBanner(out, programName.string());
    const std::string filesWritten =
        settings.generate
            ? qdcore::inStep("writing the ASCII parameter file",
                             [&] { return generateDefaultAsciiParameterFile(settings.addon, output); })
            : runConversion(settings, out, programName, settings.d3plotname, output, *interrupts);
    if (logfile.is_open() && !logfile.flush()) throw app::logWriteFailed(*settings.logfile);
    // A reader of standard output that went away ends the run as SIGPIPE;
    // any other write that failed, as a log file that cannot be written.
    interrupts->check();
    if (!std::cout.flush()) throw app::consoleWriteFailed();

    // The list of the files written and the termination line appear only when
    // the output is in place and the run reported as a success.
    const app::Closing closing{filesWritten, settings.logfile ? &logfile : nullptr,
                               settings.logfile.value_or(std::filesystem::path())};
    qdcore::inStep("moving the output into place", [&] {
      app::commitRun(
          output, *interrupts, [&] { app::reportSuccess(timer, *monitor, closing); },
          [&] { app::printClosing(closing); });
    });
    return 0;
  } catch (const CLI::ParseError& e) {
    return parser.app().exit(e, std::cout, std::cerr);
  } catch (const app::Interrupted& e) {
    reportFailure(timer, monitor, e.what(), std::string("An error occured: ") + e.what());
    app::endBySignal(e.signal());
  } catch (const std::bad_alloc&) {
    const std::string text = "Out of memory";
    reportFailure(timer, monitor, text, "An error occured: " + text);
    return 1;
  } catch (const std::exception& e) {
    reportFailure(timer, monitor, e.what(), std::string("An error occured: ") + e.what());
    return 1;
  } catch (...) {
    reportFailure(timer, monitor, "UNKNOWN ERROR", "Some unknown error occured!");
    return 1;
  }
}
