#include "io/h5/Handle.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Descriptor.h"

namespace korvelqd::io::h5 {

namespace {

// Reserves the blocks of the file's first `size` bytes, where the close writes
// what it holds back. False when the file system has no room for them.
bool reserve(int descriptor, hsize_t size) {
  if (size == 0 || ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
    return true;
  // Without support for reservations the flush before the close finds out.
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
}

// Points `descriptor` at a new anonymous memory file; false when that cannot be done.
bool pointAtMemory(int descriptor) {
  const qdcore::Descriptor memory(::memfd_create("abandoned-hdf5-file", MFD_CLOEXEC));
  if (!memory.valid()) return false;
  int result = 0;
  do result = ::dup2(memory.get(), descriptor);
  while (result < 0 && (errno == EINTR || errno == EBUSY));
  return result >= 0;
}

// Gives up the file: its descriptor takes the last writes into memory, where
// they cannot fail for want of space. Without a memory file the file's own
// blocks are freed instead; the close then needs room only for the metadata
// it still holds, which the file's data usually exceed.
void abandon(int descriptor) {
  if (pointAtMemory(descriptor)) return;
  while (::ftruncate(descriptor, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string libraryReason() {
  struct Found {
    std::string description;  // the innermost one
    int error = 0;            // the innermost errno named
  } found;
  const auto visit = [](unsigned, const H5E_error2_t* error, void* data) -> herr_t {
    auto& f = *static_cast<Found*>(data);
    if (error->desc == nullptr) return 0;
    f.description = error->desc;
    // The low-level layer writes "..., errno = 28, error message = '...', ...".
    static constexpr const char* kErrno = "errno = ";
    const char* at = std::strstr(error->desc, kErrno);
    if (at != nullptr) {
      const int number = std::atoi(at + std::strlen(kErrno));
      if (number > 0) f.error = number;
    }
    return 0;
  };
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, visit, &found);
  if (found.error != 0) return std::strerror(found.error);
  return found.description.empty() ? "unknown HDF5 error" : found.description;
}

herr_t releaseFile(hid_t file) {
  std::string reason;
  return releaseFile(file, reason);
}

herr_t releaseFile(hid_t file, std::string& reason) {
  unsigned intent = 0;
  void* handle = nullptr;
  hsize_t size = 0;
  const auto close = [&reason](hid_t id) {
    const herr_t result = H5Fclose(id);
    if (result < 0) reason = libraryReason();
    return result;
  };
  if (H5Fget_intent(file, &intent) < 0 || (intent & H5F_ACC_RDWR) == 0) return close(file);
  const PropertyList access(H5Fget_access_plist(file));
  // Only the default driver's handle is a descriptor.
  if (!access.valid() || H5Pget_driver(access.get()) != H5FD_SEC2 ||
      H5Fget_vfd_handle(file, access.get(), &handle) < 0 || handle == nullptr || H5Fget_filesize(file, &size) < 0)
    return close(file);
  const int descriptor = *static_cast<int*>(handle);
  // A flush that fails leaves the file intact, where a close that fails would not.
  const bool reserved = reserve(descriptor, size);
  if (!reserved) reason = std::strerror(errno);
  if (!reserved || H5Fflush(file, H5F_SCOPE_LOCAL) < 0) {
    if (reserved) reason = libraryReason();
    abandon(descriptor);
    // After a failed flush the next one reports that it was left half done,
    // yet writes what remains; then the close succeeds.
    H5Fflush(file, H5F_SCOPE_LOCAL);
    H5Fclose(file);
    return -1;
  }
  return close(file);
}

}  // namespace korvelqd::io::h5
