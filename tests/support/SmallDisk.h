#pragma once
// A small file system of its own mounted on a fresh folder, for writers that
// fill their disk: tmpfs, or ext2 or xfs on a loop device over an image file
// beside the folder (ext2 cannot reserve blocks ahead of the writes; xfs
// allocates them late and beyond the end of a growing file). Mounting needs
// the superuser on a system that lets it mount, ext2 needs mkfs.ext2
// (e2fsprogs), xfs mkfs.xfs (xfsprogs) and a size of kMinXfsBytes at least,
// both loop devices; otherwise nothing is mounted and `reason` says why.
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>

namespace testsupport {

class SmallDisk {
 public:
  enum class Kind { Tmpfs, Ext2, Xfs };
  static constexpr std::size_t kMinXfsBytes = std::size_t{300} << 20;

  SmallDisk(const std::filesystem::path& folder, std::size_t bytes, Kind kind = Kind::Tmpfs);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Unmounts and removes the folder and the image.
  ~SmallDisk();

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Fills the free space with a file of that name, all but `leave` bytes of
  // it; returns the file's size.
  std::size_t fill(const std::string& name, std::size_t leave = 0) const;

 private:
  void mountTmpfs_(std::size_t bytes);
  void mountImage_(std::size_t bytes, const std::string& type);

  std::filesystem::path folder_;
  std::filesystem::path image_;
  bool mounted_ = false;
  std::string reason_;
};

// "tmpfs", "ext2" or "xfs", in test names and messages.
inline void PrintTo(SmallDisk::Kind kind, std::ostream* os) {
  *os << (kind == SmallDisk::Kind::Tmpfs ? "tmpfs" : kind == SmallDisk::Kind::Ext2 ? "ext2" : "xfs");
}

}  // namespace testsupport
