/*
 * Mounts a disk in the constructor, fills it on request and takes it down in the destructor. Tmpfs
 * needs a single mount call; the other kinds go through mountImage_, which makes an image file,
 * formats it, attaches a loop device and passes the device path to a callback that mounts it. A
 * set-up step that fails its check leaves mounted_ false and a text in reason_ instead of
 * throwing. Both fill() and the unmounting depend on mounted_.
 */
#include "support/SmallDisk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/Descriptor.h"

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;
using qdcore::Descriptor;

namespace {

// Reads errno, so it must run before another system call can overwrite the failed call's value.
std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Runs a program found on the PATH with its output discarded; true when it
// exits with status 0.
bool runQuietly(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers refer into the by-value args, which therefore must stay unchanged until the
  // spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal can interrupt the wait; retrying avoids leaving the child unreaped.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

SmallDisk::SmallDisk(const fs::path& folder, std::size_t bytes, Kind kind) : folder_(folder) {
  if (::geteuid() != 0) {
    reason_ = "a small disk needs the superuser to mount it";
    return;
  }
  fs::create_directories(folder_);
  if (kind == Kind::Tmpfs)
    mountTmpfs_(bytes);
  else if (kind == Kind::Ext2)
    mountKernelImage_(bytes, "ext2", {"-q", "-F"});
  else if (kind == Kind::Xfs)
    mountKernelImage_(bytes, "xfs", {"-q", "-f"});
  else
    mountExFat_(bytes);
}

void SmallDisk::mountTmpfs_(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    reason_ = failure("cannot mount a small disk");
    return;
  }
  mounted_ = true;
}

void SmallDisk::mountKernelImage_(std::size_t bytes, const std::string& type,
                                  const std::vector<std::string>& mkfsOptions) {
  mountImage_(bytes, ("mkfs." + type).c_str(), mkfsOptions, [this, type](const std::string& device) {
    if (::mount(device.c_str(), folder_.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, nullptr) == 0) return true;
    reason_ = failure("cannot mount an " + type + " disk");
    return false;
  });
}

void SmallDisk::mountExFat_(std::size_t bytes) {
  // Checked before any image is made, so a system without usable FUSE leaves no image file or loop
  // device behind.
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    reason_ = failure("cannot mount an exFAT disk through FUSE: /dev/fuse");
    return;
  }
  mountImage_(bytes, "mkfs.exfat", {}, [this](const std::string& device) {
    const auto mounted = [&](const std::string& program) {
      return runQuietly({program, "-o", "nosuid,nodev", device, folder_.string()});
    };
    // The bare name is searched on the PATH, then the two system folders are tried; the first
    // success ends the chain.
    if (mounted("mount.exfat-fuse") || mounted("/usr/sbin/mount.exfat-fuse") || mounted("/sbin/mount.exfat-fuse"))
      return true;
    reason_ = "cannot mount an exFAT disk: mount.exfat-fuse (exfat-fuse) is missing or failed";
    return false;
  });
}

void SmallDisk::mountImage_(std::size_t bytes, const char* mkfs, const std::vector<std::string>& mkfsOptions,
                            const std::function<bool(const std::string& device)>& mount) {
  // Set before the file exists, so the destructor also removes an image left by a later failure.
  image_ = folder_.string() + ".img";
  {
    const Descriptor image(::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // ftruncate gives the image its full size without writing data, so blocks are allocated only
    // as they are used.
    if (image.get() < 0 || ::ftruncate(image.get(), static_cast<off_t>(bytes)) != 0) {
      reason_ = failure("cannot make a disk image");
      return;
    }
  }
  // The PATH of an ordinary user lacks the system folders.
  const auto made = [&](const std::string& program) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), mkfsOptions.begin(), mkfsOptions.end());
    args.push_back(image_.string());
    return runQuietly(args);
  };
  const std::string name = mkfs;
  if (!made(name) && !made("/usr/sbin/" + name) && !made("/sbin/" + name)) {
    reason_ = "cannot make the file system: " + name + " is missing or failed";
    return;
  }
  const Descriptor image(::open(image_.c_str(), O_RDWR | O_CLOEXEC));
  const Descriptor control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (image.get() < 0 || control.get() < 0) {
    reason_ = failure("cannot use a loop device");
    return;
  }
  // Another process may take the free device first.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // This reports a free number without reserving it, so LOOP_SET_FD below can still fail with
    // EBUSY and the loop asks again, up to 20 times.
    const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
    const std::string device = "/dev/loop" + std::to_string(number);
    // A failed query becomes descriptor -1, so the check below covers both failures.
    const Descriptor loop(number < 0 ? -1 : ::open(device.c_str(), O_RDWR | O_CLOEXEC));
    if (loop.get() < 0) {
      reason_ = failure("cannot open a loop device");
      return;
    }
    if (::ioctl(loop.get(), LOOP_SET_FD, image.get()) != 0) {
      if (errno == EBUSY) continue;
      reason_ = failure("cannot attach " + device);
      return;
    }
    // Detached once unmounted and no longer open.
    loop_info64 info{};
    // With this flag the kernel detaches the device at its last close, so the mount must happen
    // while `loop` still holds it open.
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(loop.get(), LOOP_SET_STATUS64, &info) != 0) {
      // Autoclear is not in effect here, so the device is detached explicitly. The reason is
      // stored first because that ioctl may change errno.
      reason_ = failure("cannot set up " + device);
      ::ioctl(loop.get(), LOOP_CLR_FD, 0);
      return;
    }
    // When the callback returns false it has already set reason_.
    mounted_ = mount(device);
    return;
  }
  reason_ = "cannot attach a loop device: all taken";
}

SmallDisk::~SmallDisk() {
  // A busy disk refuses the plain unmount; the lazy one removes it from the tree at once. Either
  // must precede remove_all, which cannot delete a folder that is still a mount point.
  if (mounted_ && ::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  if (!image_.empty()) fs::remove(image_, ignored);
}

std::size_t SmallDisk::fill(const std::string& name, std::size_t leave) const {
  if (!mounted_) return 0;  // never the disk the folder lies on
  const Descriptor fd(::open((folder_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return 0;
  const std::vector<char> block(4096, 'x');
  std::size_t size = 0;
  // Free space is measured again before each write, since the file system's own bookkeeping also
  // uses blocks. With 12288 bytes free, leave 4096 and no such overhead, two writes of 4096 bring
  // free down to leave and the result is 8192.
  for (struct statvfs disk{}; ::fstatvfs(fd.get(), &disk) == 0;) {
    const std::size_t free = static_cast<std::size_t>(disk.f_bfree) * disk.f_frsize;
    if (free <= leave) break;
    // The last write is cut to what remains above leave; the check above keeps the subtraction
    // from wrapping below zero.
    const ssize_t n = ::write(fd.get(), block.data(), std::min(block.size(), free - leave));
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  return size;
}

}  // namespace testsupport
