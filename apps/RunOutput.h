#pragma once
// Where the files of a run go, and the check that keeps the log file off the
// database and off the run's own output.
#include <filesystem>
#include <vector>

#include "apps/CommandLineSettings.h"

// The output base of a conversion of `d3plotname`: the given output name,
// else the database path without its extension.
std::filesystem::path outputBase(const CommandLineSettings& settings, const std::filesystem::path& d3plotname);

// Refuses a log file that is one of `databaseFiles` (compared by identity) or
// a file the run would write: the parameter file with `generate`, the output
// of a conversion otherwise (in a dry run too: it would truncate earlier output). Called before the log file is opened.
void checkLogFile(const CommandLineSettings& settings, const std::vector<std::filesystem::path>& databaseFiles);
