/*
 * Finds the test databases below the compile-time folder VEXMORA_DATA_DIR. The other functions
 * build on dataDir(), and databaseNames() returns an empty list when that path is empty.
 */
#include "support/DataDir.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace testsupport {

std::filesystem::path dataDir() {
  std::filesystem::path p{VEXMORA_DATA_DIR};
  std::error_code ec;
  // The error_code overload turns a failed lookup into an empty path instead of an exception.
  if (!std::filesystem::is_directory(p, ec)) return {};
  return std::filesystem::canonical(p);
}

std::filesystem::path dataRoot(const std::string& name) { return dataDir() / name / "d3plot"; }

nlohmann::json reference(const std::string& name) {
  std::ifstream in(dataDir() / name / "reference.json");
  if (!in) throw std::runtime_error("reference.json of " + name + " not readable");
  return nlohmann::json::parse(in);
}

std::vector<std::string> databaseNames() {
  std::vector<std::string> names;
  auto dir = dataDir();
  if (dir.empty()) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_directory() && std::filesystem::exists(e.path() / "reference.json"))
      names.push_back(e.path().filename().string());
  // Directory iteration has no specified order, so sorting keeps the list stable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
