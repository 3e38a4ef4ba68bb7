#pragma once
// Conversion of one d3plot database: the options in effect, the database's
// description, the state range and export mode, and the export of every
// selected state of every mesh into HDF5 files and XDMF documents.
//
// runConversion -> launchProcess -> process (root checks) -> convertDatabase.
// Every text goes to `out`, each line flushed; errors pass through as
// exceptions.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "apps/CommandLineSettings.h"
#include "core/RunInfo.h"

class StagedOutput;

namespace app {
class InterruptGuard;
class RootHeader;
}

namespace app {
// What a conversion leaves to its caller.
struct Conversion {
  std::uint64_t stateSlots = 0;  // the state slots of the family
  std::string filesWritten;      // the list of the files written, to print once they are in place
};
}  // namespace app

// Prints the options block, builds the run information from the program name
// and converts `d3plotname`. The output files are staged in `output`, which
// the caller commits; a stop signal recorded by `interrupts` ends the run at
// the next state, or within a long scan of the family. Returns the list of the files written (nothing in a dry
// run), for the caller to print once they are in place.
std::string runConversion(const CommandLineSettings& settings, std::ostream& out,
                          const std::filesystem::path& programName, const std::filesystem::path& d3plotname,
                          StagedOutput& output, const app::InterruptGuard& interrupts);

// Both return what convertDatabase returns.
app::Conversion launchProcess(std::filesystem::path d3plotname, const RunInfo& runInfo,
                            CommandLineSettings settings, std::ostream& out, StagedOutput& output,
                            const app::InterruptGuard& interrupts);
// Refuses a root that is no d3plot file (INUM not 1) or a two-dimensional model.
app::Conversion process(std::filesystem::path d3plotname, const RunInfo& runInfo,
                      CommandLineSettings settings, std::ostream& out, StagedOutput& output,
                      const app::InterruptGuard& interrupts);

// Builds the readers, describes the database and, unless it is a dry run,
// exports the selected states into files staged in `output`; nothing is
// moved into place.
app::Conversion convertDatabase(std::filesystem::path d3plotname, const RunInfo& runInfo,
                              CommandLineSettings settings, const app::RootHeader& rootHeader,
                              std::ostream& out, StagedOutput& output, const app::InterruptGuard& interrupts);
