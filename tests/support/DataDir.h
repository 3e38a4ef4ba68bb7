#pragma once
// Location of the real LS-DYNA databases used as ground truth in tests.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace testsupport {

// Folder of the real databases; empty when it is not there.
std::filesystem::path dataDir();

// Root file of one database folder ("beam-ip" -> .../beam-ip/d3plot).
std::filesystem::path dataRoot(const std::string& name);

// The folder's reference.json.
nlohmann::json reference(const std::string& name);

// Names of every database folder, sorted.
std::vector<std::string> databaseNames();

}  // namespace testsupport

// Skips the current test when the real databases are absent.
#define VEXMORA_REQUIRE_DATA()                                                     \
  do {                                                                             \
    if (testsupport::dataDir().empty())                                            \
      GTEST_SKIP() << "real databases not found at " VEXMORA_DATA_DIR ", skipped"; \
  } while (0)
