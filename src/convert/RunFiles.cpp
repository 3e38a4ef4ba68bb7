/*
 * Finds the files of a database and tests whether a path collides with a conversion's output
 * names. The test runs from names to disk: the exact name, the name with case folded, then a
 * search of the output folder for another name of the same file.
 */
#include "convert/RunFiles.h"

#include <string>
#include <system_error>

#include "core/CaseFolding.h"
#include "core/FileIdentity.h"
#include "core/OutputNames.h"
#include "d3plot/FileHandler.h"

namespace fs = std::filesystem;

namespace app {

namespace {

using qdcore::resolved;

}  // namespace

std::vector<fs::path> databaseFiles(const fs::path& root) {
  std::error_code ec;
  // With an error code, a path that cannot be queried counts as missing instead of throwing.
  if (!fs::exists(root, ec)) return {};
  try {
    return d3plot::scanDirectory(root);
  } catch (const std::exception&) {
    return {root};
  }
}

bool isConversionOutput(const fs::path& base, const fs::path& file) {
  const fs::path outputBase = resolved(base);
  const auto isOutputName = [&outputBase](const fs::path& name) {
    return outputs::outputFileOf(outputBase, name.filename().string()).has_value();
  };
  const fs::path candidate = resolved(file);
  if (candidate.parent_path() == outputBase.parent_path()) {
    if (isOutputName(candidate)) return true;
    // Spelled otherwise, in a folder that takes it for the output's spelling.
    const std::string folded = qdcore::foldedCase(candidate.filename().string());
    if (outputs::outputFileOf(qdcore::foldedCase(outputBase.filename().string()), folded) &&
        qdcore::foldsCase(outputBase.parent_path()))
      return true;
  }
  // Another name of an output file there is (a hard link).
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  // A folder that cannot be opened or read further ends the search, and the answer is false.
  for (fs::directory_iterator it(outputBase.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (isOutputName(it->path()) && qdcore::sameFile(it->path(), file)) return true;
  return false;
}

}  // namespace app
