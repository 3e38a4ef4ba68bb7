#pragma once
// Where the files of a run go, what it reads, and the check that keeps the log
// file off both.
#include <cstddef>
#include <filesystem>
#include <vector>

#include "apps/CommandLineSettings.h"
#include "core/StagedOutput.h"

// The output base of a conversion of `d3plotname`: the given output name,
// else the database path without its extension.
std::filesystem::path outputBase(const CommandLineSettings& settings, const std::filesystem::path& d3plotname);

// Refuses an output base that names no file (empty, or ending in '/', '.' or
// '..'), whose name the references of the XDMF documents cannot carry (a
// colon, bytes that are not UTF-8 text, control characters C0, DEL and C1, or
// white space first), or too long for the file system to hold the names of
// the run's files and of their temporaries; `longestSuffix` is the most the
// run adds to the base's name.
void checkOutputBase(const std::filesystem::path& base, std::size_t longestSuffix);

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
