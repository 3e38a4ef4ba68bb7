#include "apps/RunOutput.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "ascii/AsciiParameters.h"
#include "convert/RunFiles.h"
#include "core/FileIdentity.h"
#include "core/StagedOutput.h"

namespace fs = std::filesystem;

fs::path outputBase(const CommandLineSettings& settings, const fs::path& d3plotname) {
  if (settings.outbasename) return *settings.outbasename;
  fs::path base = d3plotname;
  base.replace_extension();
  return base;
}

std::vector<StagedOutput::Input> runInputs(const CommandLineSettings& settings, const fs::path& d3plotname) {
  std::vector<StagedOutput::Input> inputs;
  for (const fs::path& file : app::databaseFiles(d3plotname)) inputs.push_back({file, "database file"});
  if (settings.addon && !settings.generate) {
    inputs.push_back({*settings.addon, "parameter file"});
    if (const std::optional<fs::path> spcforc = namedSpcforcFile(settings.addonFile(*settings.addon)))
      inputs.push_back({*spcforc, "spcforc file"});
  }
  return inputs;
}

void checkLogFile(const CommandLineSettings& settings, const std::vector<StagedOutput::Input>& inputs) {
  if (!settings.logfile) return;
  const fs::path& log = *settings.logfile;
  const std::string refused = "The log file '" + log.string() + "' ";
  for (const StagedOutput::Input& input : inputs)
    if (qdcore::sameFile(log, input.path))
      throw std::runtime_error(refused + "is the " + input.kind + " '" + input.path.string() +
                               "': the input is never overwritten. Choose another log file.");
  const bool output = settings.generate ? qdcore::sameFile(log, asciiParameterTarget(settings.addon))
                                        : app::isConversionOutput(outputBase(settings, settings.d3plotname), log);
  if (output) throw std::runtime_error(refused + "is an output file of the run. Choose another log file.");
}
