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

#include "apps/CommandLineSettings.h"
#include "core/RunInfo.h"

namespace app {
class RootHeader;
}

// Prints the options block, builds the run information from the program name
// and converts `d3plotname`.
void runConversion(const CommandLineSettings& settings, std::ostream& out,
                   const std::filesystem::path& programName, const std::filesystem::path& d3plotname);

// Both return what convertDatabase returns.
std::uint64_t launchProcess(std::filesystem::path d3plotname, const RunInfo& runInfo,
                            CommandLineSettings settings, std::ostream& out);
// Refuses a root that is no d3plot file (INUM not 1) or a two-dimensional model.
std::uint64_t process(std::filesystem::path d3plotname, const RunInfo& runInfo,
                      CommandLineSettings settings, std::ostream& out);

// Builds the readers, describes the database and, unless it is a dry run,
// exports the selected states. The output is staged and moved into place at
// the end; a failure or an interruption (app::Interrupted) leaves none of it
// and no earlier output changed. Returns the number of state slots of the family.
std::uint64_t convertDatabase(std::filesystem::path d3plotname, const RunInfo& runInfo,
                              CommandLineSettings settings, const app::RootHeader& rootHeader,
                              std::ostream& out);
