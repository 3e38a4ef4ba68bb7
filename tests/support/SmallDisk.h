#pragma once
// A small file system of its own (tmpfs) mounted on a fresh folder, for
// writers that fill their disk. Mounting needs the superuser on a system that
// lets it mount; otherwise nothing is mounted and `reason` says why.
#include <cstddef>
#include <filesystem>
#include <string>

namespace testsupport {

class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Unmounts and removes the folder.
  ~SmallDisk();

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Fills the free space with a file of that name; returns its size.
  std::size_t fill(const std::string& name) const;

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace testsupport
