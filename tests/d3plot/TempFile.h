#pragma once
// One file with the given bytes in a fresh temporary directory.
#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFiles.h"

namespace testfile {

class TempFile {
 public:
  explicit TempFile(const std::string& bytes, const std::string& name = "d3plot") : path_(dir_ / name) {
    scratch::writeFile(path_, std::vector<char>(bytes.begin(), bytes.end()));
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  scratch::TempDir dir_;
  std::filesystem::path path_;
};

}  // namespace testfile
