#pragma once
// Where the files of a run go, what it reads, the check that keeps the log
// file off both, and the move of the output into place.
#include <filesystem>
#include <functional>
#include <vector>

#include "apps/CommandLineSettings.h"
#include "core/StagedOutput.h"

// The output base of a conversion of `d3plotname`: the given output name,
// else the database path without its extension.
std::filesystem::path outputBase(const CommandLineSettings& settings, const std::filesystem::path& d3plotname);

// The files a run of `d3plotname` reads: the files of the database, and unless
// it generates the parameter file, the parameter file and the spcforc file it
// names (whether they exist or not).
std::vector<StagedOutput::Input> runInputs(const CommandLineSettings& settings,
                                          const std::filesystem::path& d3plotname);

// Refuses a log file that is one of `inputs` (compared by identity) or a file
// the run would write: the parameter file with `generate`, the output of a
// conversion otherwise (in a dry run too: it would truncate earlier output).
// Called before the log file is opened.
void checkLogFile(const CommandLineSettings& settings, const std::vector<StagedOutput::Input>& inputs);

namespace app {
class InterruptGuard;
}

// Moves the run's staged output into place and keeps it once `confirm` has
// returned. SIGINT and SIGTERM end the run until the output's folders are
// locked against other runs, and are ignored from then on; when a move or
// `confirm` fails, the earlier output is put back and the error passes on.
void moveIntoPlace(StagedOutput& output, app::InterruptGuard& interrupts, const std::function<void()>& confirm);
