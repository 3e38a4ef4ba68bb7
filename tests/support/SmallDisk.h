#pragma once
// A small file system of its own mounted on a fresh folder, for writers that
// fill their disk: tmpfs, or ext2 or xfs on a loop device over an image file
// beside the folder (ext2 cannot reserve blocks ahead of the writes; xfs
// allocates them late and beyond the end of a growing file); and exFAT, a
// folder that does not tell upper from lower case, through exfat-fuse.
// Mounting needs the superuser on a system that lets it mount, ext2 needs
// mkfs.ext2 (e2fsprogs), xfs mkfs.xfs (xfsprogs) and a size of kMinXfsBytes at
// least, both loop devices; exFAT mkfs.exfat (exfatprogs), mount.exfat-fuse
// (exfat-fuse), loop devices and /dev/fuse; otherwise nothing is mounted and
// `reason` says why.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

class SmallDisk {
 public:
  enum class Kind { Tmpfs, Ext2, Xfs, ExFat };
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
  // ext2 or xfs, mounted by the kernel.
  void mountKernelImage_(std::size_t bytes, const std::string& type, const std::vector<std::string>& mkfsOptions);
  void mountExFat_(std::size_t bytes);
  // Makes the image with `mkfs` and attaches a loop device to it, which is
  // detached once unmounted; calls `mount` with the device while it is held.
  void mountImage_(std::size_t bytes, const char* mkfs, const std::vector<std::string>& mkfsOptions,
                   const std::function<bool(const std::string& device)>& mount);

  std::filesystem::path folder_;
  std::filesystem::path image_;
  bool mounted_ = false;
  std::string reason_;
};

// "tmpfs", "ext2", "xfs" or "exfat", in test names and messages.
inline void PrintTo(SmallDisk::Kind kind, std::ostream* os) {
  switch (kind) {
    case SmallDisk::Kind::Tmpfs: *os << "tmpfs"; break;
    case SmallDisk::Kind::Ext2: *os << "ext2"; break;
    case SmallDisk::Kind::Xfs: *os << "xfs"; break;
    case SmallDisk::Kind::ExFat: *os << "exfat"; break;
  }
}

}  // namespace testsupport
