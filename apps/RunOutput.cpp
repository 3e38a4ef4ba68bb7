#include "apps/RunOutput.h"

#include <stdexcept>
#include <string>

#include "apps/Interrupt.h"
#include "ascii/AsciiParameters.h"
#include "convert/RunFiles.h"
#include "core/StagedOutput.h"

namespace fs = std::filesystem;

fs::path outputBase(const CommandLineSettings& settings, const fs::path& d3plotname) {
  if (settings.outbasename) return *settings.outbasename;
  fs::path base = d3plotname;
  base.replace_extension();
  return base;
}

void checkLogFile(const CommandLineSettings& settings, const std::vector<fs::path>& databaseFiles) {
  if (!settings.logfile) return;
  const fs::path& log = *settings.logfile;
  const std::string refused = "The log file '" + log.string() + "' ";
  for (const fs::path& input : databaseFiles)
    if (app::sameFile(log, input))
      throw std::runtime_error(refused + "is the database file '" + input.string() +
                               "': the input is never overwritten. Choose another log file.");
  const bool output = settings.generate ? app::sameFile(log, asciiParameterTarget(settings.addon))
                                        : app::isConversionOutput(outputBase(settings, settings.d3plotname), log);
  if (output) throw std::runtime_error(refused + "is an output file of the run. Choose another log file.");
}

void moveIntoPlace(StagedOutput& output, app::InterruptGuard& interrupts, const std::function<void()>& confirm) {
  interrupts.check();
  output.lock([&interrupts] { interrupts.check(); });
  // From here the run goes to its end, with the output in place or put back.
  interrupts.ignoreFromNow();
  output.place();
  confirm();
  output.keep();
}
