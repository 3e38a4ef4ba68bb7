#include "convert/RunFiles.h"

#include <regex>
#include <string>
#include <system_error>

#include "core/FileIdentity.h"
#include "d3plot/FileHandler.h"

namespace fs = std::filesystem;

namespace app {

namespace {

using qdcore::resolved;

std::string regexQuoted(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace

std::vector<fs::path> databaseFiles(const fs::path& root) {
  std::error_code ec;
  if (!fs::exists(root, ec)) return {};
  try {
    return d3plot::scanDirectory(root);
  } catch (const std::exception&) {
    return {root};
  }
}

bool isConversionOutput(const fs::path& base, const fs::path& file) {
  const fs::path outputs = resolved(base);
  // BASE.h5, BASE.33.xdmf, BASE_d3plot_stp07.h5; BASE_bem.h5, BASE_bem.23.xdmf, BASE_bem_step07.h5.
  const std::regex names(regexQuoted(outputs.filename().string()) +
                         R"(((_bem)?(\.h5|\.[0-9][0-9]\.xdmf)|_d3plot_stp[0-9]+\.h5|_bem_step[0-9]+\.h5))");
  const fs::path candidate = resolved(file);
  if (candidate.parent_path() == outputs.parent_path() &&
      std::regex_match(candidate.filename().string(), names))
    return true;
  // Another name of an output file there is (a hard link).
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  for (fs::directory_iterator it(outputs.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (std::regex_match(it->path().filename().string(), names) && qdcore::sameFile(it->path(), file))
      return true;
  }
  return false;
}

}  // namespace app
