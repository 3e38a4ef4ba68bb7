// vexmora: converts an LS-DYNA d3plot database to HDF5 and XDMF.
// The one place where errors that end a run are caught.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "apps/Banner.h"
#include "apps/CommandLineParser.h"
#include "apps/CommandLineSettings.h"
#include "apps/ConversionDriver.h"
#include "apps/Interrupt.h"
#include "apps/Monitor.h"
#include "apps/RunOutput.h"
#include "apps/Timer.h"
#include "ascii/AsciiParameters.h"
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

// Reports an error of the run; a failing report changes nothing.
void reportFailure(const Timer& timer, MonitorTrackingImpl* monitor, const std::string& text) {
  if (!monitor) return;
  try {
    reportRunStatus(timer, *monitor, text);
  } catch (...) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  Timer timer;
  timer.start();
  app::CommandLineParser parser;
  MonitorTrackingImpl* monitor = nullptr;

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

    // SIGINT and SIGTERM end the run at its next safe point, without output.
    app::InterruptGuard interrupts;
    // Every output file is written under a temporary name, moved into place at
    // the end and kept once the run report has said Success; it outlives every
    // writer, so that it removes or puts back what is left after they are gone.
    StagedOutput output(inputs);
    printBanner(out, programName.string());
    const std::string filesWritten =
        settings.generate ? generateDefaultAsciiParameterFile(settings.addon, output)
                          : runConversion(settings, out, programName, settings.d3plotname, output, interrupts);
    const auto logWriteFailed = [&settings] {
      return std::runtime_error("Cannot write log file '" + settings.logfile->string() + "'");
    };
    if (logfile.is_open() && !logfile.flush()) throw logWriteFailed();

    // The list of the files written and the termination line appear only when
    // the output is in place and the run reported as a success.
    const auto printClosing = [&filesWritten](std::ostream& stream) {
      stream << filesWritten << std::endl;
      printTerminationBanner(stream);
      stream << std::endl;
    };
    moveIntoPlace(output, interrupts, [&] {
      if (!logfile.is_open()) {
        reportRunStatus(timer, *monitor, "Success");
        printClosing(std::cout);
        return;
      }
      const std::streamoff written = logfile.tellp();
      printClosing(logfile);
      logfile.close();
      if (!logfile) throw logWriteFailed();
      try {
        reportRunStatus(timer, *monitor, "Success");
      } catch (...) {
        // The log ends where the run failed.
        [[maybe_unused]] const int ignored = ::truncate(settings.logfile->c_str(), written);
        throw;
      }
    });
    return 0;
  } catch (const CLI::ParseError& e) {
    return parser.app().exit(e, std::cout, std::cerr);
  } catch (const app::Interrupted& e) {
    reportFailure(timer, monitor, e.what());
    std::cerr << "(EE) An error occured: " << e.what() << std::endl;
    app::endBySignal(e.signal());
  } catch (const std::exception& e) {
    reportFailure(timer, monitor, e.what());
    std::cerr << "(EE) An error occured: " << e.what() << std::endl;
    return 1;
  } catch (...) {
    reportFailure(timer, monitor, "UNKNOWN ERROR");
    std::cerr << "(EE) Some unknown error occured!" << std::endl;
    return 1;
  }
}
