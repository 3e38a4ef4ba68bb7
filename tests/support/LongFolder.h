#pragma once
// A folder whose path has `bytes` bytes, made of folders below `under`: a
// file of a short name fits in it where a longer name passes the system's
// limit of a path (4,096 bytes with the terminating NUL).
#include <filesystem>
#include <string>

namespace testsupport {

inline std::filesystem::path makeLongFolder(const std::filesystem::path& under, std::size_t bytes) {
  std::filesystem::path folder = under;
  while (bytes - folder.string().size() > 102) folder /= std::string(100, 'f');
  folder /= std::string(bytes - folder.string().size() - 1, 'g');
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace testsupport
