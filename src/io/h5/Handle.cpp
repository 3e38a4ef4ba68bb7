#include "io/h5/Handle.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/Descriptor.h"

namespace korvelqd::io::h5 {

namespace {

// The first offset at or after `at` where `whence` (SEEK_DATA, SEEK_HOLE)
// finds its kind of range; `end` where there is none before it, and -1 where
// the file system cannot tell.
off_t seekRange(int descriptor, off_t at, int whence, off_t end) {
  const off_t found = ::lseek(descriptor, at, whence);
  if (found < 0) return errno == ENXIO ? end : -1;
  return found < end ? found : end;
}

// Reserves the blocks of the file's first `size` bytes that hold no data yet,
// where the close writes what it holds back. The blocks written already are
// left alone: some file systems (xfs) count a reservation over them again, and
// their data and speculative preallocation twice, so that it fails on a disk
// with room enough. False when the file system has no room for the rest.
bool reserve(int descriptor, hsize_t size) {
  const off_t end = static_cast<off_t>(size);
  const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
  bool reserved = true;
  for (off_t at = 0; reserved && at < end;) {
    off_t from = seekRange(descriptor, at, SEEK_HOLE, end);
    if (from == end) break;
    off_t to = from < 0 ? -1 : seekRange(descriptor, from, SEEK_DATA, end);
    // Where the holes cannot be told, the whole rest is reserved.
    if (to <= from) {
      from = at;
      to = end;
    }
    reserved = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, from, to - from) == 0;
    at = to;
  }
  const int error = errno;
  if (position >= 0) ::lseek(descriptor, position, SEEK_SET);
  errno = error;
  // Without support for reservations the flush before the close finds out.
  return reserved || (errno != ENOSPC && errno != EDQUOT && errno != EFBIG);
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

// The innermost description on the library's error stack and the innermost
// errno it names (0: none). A stack that holds nothing names ENOMEM: the
// library records every failure, unless the memory for the record ran out.
struct ErrorStack {
  std::string description;
  int error = 0;
};

// The library's words for memory that it could not allocate.
constexpr const char* kNoMemory = "memory allocation failed";

ErrorStack errorStack() {
  ErrorStack found;
  if (H5Eget_num(H5E_DEFAULT) == 0) {
    found.error = ENOMEM;
    return found;
  }
  const auto visit = [](unsigned, const H5E_error2_t* error, void* data) -> herr_t {
    auto& f = *static_cast<ErrorStack*>(data);
    if (error->desc == nullptr) return 0;
    f.description = error->desc;
    // The low-level layer writes "..., errno = 28, error message = '...', ...".
    static constexpr const char* kErrno = "errno = ";
    if (const char* at = std::strstr(error->desc, kErrno)) {
      const int number = std::atoi(at + std::strlen(kErrno));
      if (number > 0) f.error = number;
    } else if ((error->maj_num == H5E_RESOURCE && error->min_num == H5E_NOSPACE) ||
               std::strstr(error->desc, kNoMemory) != nullptr) {
      // The library's own memory ran out.
      f.error = ENOMEM;
    }
    return 0;
  };
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, visit, &found);
  return found;
}

}  // namespace

bool addressSpaceLimited() {
  rlimit limit{};
  return ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

void ensureRoom(std::size_t bytes) {
  void* room = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  ::munmap(room, bytes);
}

std::string systemReason() {
  const ErrorStack stack = errorStack();
  return stack.error != 0 ? std::strerror(stack.error) : std::string();
}

bool memoryRanOut() { return errorStack().error == ENOMEM; }

void fail(const std::string& message) {
  if (memoryRanOut()) throw std::bad_alloc();
  throw std::runtime_error(message);
}

std::string libraryReason() {
  const ErrorStack stack = errorStack();
  if (stack.error != 0) return std::strerror(stack.error);
  return stack.description.empty() ? "unknown HDF5 error" : stack.description;
}

std::string fileOf(hid_t object) {
  const H5I_type_t type = H5Iget_type(object);
  if (type != H5I_FILE && type != H5I_GROUP && type != H5I_DATASET && type != H5I_ATTR) return {};
  const ssize_t size = H5Fget_name(object, nullptr, 0);
  if (size <= 0) return {};
  std::string name(static_cast<std::size_t>(size) + 1, '\0');
  if (H5Fget_name(object, name.data(), name.size()) < 0) return {};
  name.resize(static_cast<std::size_t>(size));
  return name;
}

std::string failure(const std::string& message, const std::string& file, const std::string& reason) {
  if (reason.empty()) return message;
  return message + (file.empty() ? "" : " in '" + file + "'") + ": " + reason;
}

void failOn(const std::string& message, hid_t object) {
  // Every call of the library clears its error stack: the reason goes first.
  if (memoryRanOut()) throw std::bad_alloc();
  const std::string reason = systemReason();
  if (reason.empty()) throw std::runtime_error(message);
  throw std::runtime_error(failure(message, fileOf(object), reason));
}

herr_t releaseFile(hid_t file) {
  std::string reason;
  bool outOfMemory = false;
  return releaseFile(file, reason, outOfMemory);
}

herr_t releaseFile(hid_t file, std::string& reason, bool& outOfMemory) {
  unsigned intent = 0;
  void* handle = nullptr;
  hsize_t size = 0;
  outOfMemory = false;
  const auto close = [&reason, &outOfMemory](hid_t id) {
    const herr_t result = H5Fclose(id);
    if (result < 0) {
      outOfMemory = memoryRanOut();
      reason = libraryReason();
    }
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
    if (reserved) {
      outOfMemory = memoryRanOut();
      reason = libraryReason();
    }
    // The library may not survive another call on a file whose memory ran out.
    if (outOfMemory) return -1;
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
