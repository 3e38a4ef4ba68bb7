#include "apps/RunOutput.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "ascii/AsciiParameters.h"
#include "convert/RunFiles.h"

namespace fs = std::filesystem;

namespace {

// One file under two names: the same file when both exist, else the same
// path once links are resolved.
bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  const auto resolved = [](const fs::path& p) {
    std::error_code e;
    return fs::weakly_canonical(fs::absolute(p, e), e).lexically_normal();
  };
  return resolved(a) == resolved(b);
}

}  // namespace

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
    if (sameFile(log, input))
      throw std::runtime_error(refused + "is the database file '" + input.string() +
                               "': the input is never overwritten. Choose another log file.");
  const bool output = settings.generate ? sameFile(log, asciiParameterTarget(settings.addon))
                                        : app::isConversionOutput(outputBase(settings, settings.d3plotname), log);
  if (output) throw std::runtime_error(refused + "is an output file of the run. Choose another log file.");
}
