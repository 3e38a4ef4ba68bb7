#pragma once
// The parsed command line.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "ascii/ParameterFile.h"

struct CommandLineSettings {
  std::filesystem::path d3plotname;
  bool verbose = false;
  std::optional<std::filesystem::path> addon;
  // Reads the parameter file `addon` once for the whole run, the file check
  // and the conversion alike (a pipe can be read only once).
  ascii::ParameterFileOnce addonFile;
  bool generate = false;
  bool dry = false;
  bool split = false;
  bool updateCheck = false;
  std::int32_t timeStep = -1;  // no option sets it; -1 selects all states
  std::int32_t beginStep = 0;
  std::int32_t endStep = -1;
  std::int32_t incrementStep = 1;
  bool postprocess = true;
  bool keepGpFields = false;
  std::optional<std::filesystem::path> outbasename;
  std::optional<std::filesystem::path> logfile;
};
