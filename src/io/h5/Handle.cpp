#include "io/h5/Handle.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace korvelqd::io::h5 {

namespace {

// Reserves the blocks of the file's first `size` bytes, where the close writes
// what it holds back. False when the file system has no room for them.
bool reserve(int descriptor, hsize_t size) {
  if (size == 0 || ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
    return true;
  // Without support for reservations the close is tried as it is.
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
}

// Points the descriptor at an anonymous memory file, so that writes to it
// cannot fail for want of space; the file on disk keeps what it holds.
void abandon(int descriptor) {
  const int memory = ::memfd_create("abandoned-hdf5-file", MFD_CLOEXEC);
  if (memory < 0) return;
  ::dup2(memory, descriptor);
  ::close(memory);
}

}  // namespace

herr_t releaseFile(hid_t file) {
  unsigned intent = 0;
  void* handle = nullptr;
  hsize_t size = 0;
  if (H5Fget_intent(file, &intent) >= 0 && (intent & H5F_ACC_RDWR) != 0) {
    const PropertyList access(H5Fget_access_plist(file));
    // Only the default driver's handle is a descriptor.
    if (access.valid() && H5Pget_driver(access.get()) == H5FD_SEC2 &&
        H5Fget_vfd_handle(file, access.get(), &handle) >= 0 && handle != nullptr &&
        H5Fget_filesize(file, &size) >= 0) {
      const int descriptor = *static_cast<int*>(handle);
      if (!reserve(descriptor, size)) {
        abandon(descriptor);
        H5Fclose(file);
        return -1;
      }
    }
  }
  return H5Fclose(file);
}

}  // namespace korvelqd::io::h5
