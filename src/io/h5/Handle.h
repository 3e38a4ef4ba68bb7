#pragma once
// Owning handles for HDF5 identifiers: each closes its identifier in its
// destructor; close() closes early and reports a failure with the caller's
// text, and where the system failed, the file of the object and the reason.
#include <hdf5.h>

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvelqd::io::h5 {

// Address space the library may take in one operation without a check of
// ours. Some of its allocations it does not survive when they fail: at its
// start and a file's set-up (the metadata cache of a file alone takes half a
// megabyte at once) it crashes, and where it cannot register an identifier it
// ends the process.
inline constexpr std::size_t kSetUpBytes = std::size_t{1} << 20;
inline constexpr std::size_t kOperationBytes = std::size_t{256} << 10;
// Whether the address space has a limit: only then is a check of room worth
// its system calls.
bool addressSpaceLimited();
// Throws std::bad_alloc unless the address space has room for `bytes`.
void ensureRoom(std::size_t bytes);

// The system's reason for the failure of the last call of the library, where
// its error stack names an errno (a full disk, an I/O error) or memory that ran
// out; else empty.
std::string systemReason();
// Whether the last call of the library failed for want of memory: its error
// stack says so, or holds nothing, as the library could not even record the
// failure.
bool memoryRanOut();
// Throws the failure of the last call of the library: std::bad_alloc where its
// memory ran out, else std::runtime_error with `message`.
[[noreturn]] void fail(const std::string& message);
// Why the last call of the library failed: the system's reason, else the
// library's innermost description.
std::string libraryReason();
// The file `object` lies in, by the name it was opened with; empty for an
// object of no file.
std::string fileOf(hid_t object);
// "<message> in '<file>': <reason>" (without the file when it is empty);
// `message` alone without a reason.
std::string failure(const std::string& message, const std::string& file, const std::string& reason);
// Throws the failure of the library call on `object` that failed last, as
// fail does, the message with the object's file and the system's reason.
[[noreturn]] void failOn(const std::string& message, hid_t object);

template <herr_t (*Close)(hid_t)>
class Handle {
 public:
  Handle() = default;
  explicit Handle(hid_t id) : id_(id) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset_();
      id_ = std::exchange(other.id_, H5I_INVALID_HID);
    }
    return *this;
  }
  ~Handle() { reset_(); }

  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }

  // Gives up the identifier without closing it.
  hid_t release() { return std::exchange(id_, H5I_INVALID_HID); }

  // Closes now; when that fails, throws std::runtime_error with `message`,
  // and where the system failed, the file of the object and the reason
  // (std::bad_alloc where memory ran out).
  void close(const std::string& message) {
    const hid_t id = std::exchange(id_, H5I_INVALID_HID);
    if (id < 0) throw std::runtime_error(message);
    const std::string file = fileOf(id);
    if (Close(id) < 0) {
      if (memoryRanOut()) throw std::bad_alloc();
      throw std::runtime_error(failure(message, file, systemReason()));
    }
  }

 private:
  void reset_() noexcept {
    if (id_ >= 0) Close(id_);
    id_ = H5I_INVALID_HID;
  }

  hid_t id_ = H5I_INVALID_HID;
};

// Closes a file so that its identifier is released even when the disk is
// full. HDF5 1.10 destroys a file whose close fails yet keeps its identifier,
// and the library's shutdown would crash over it (the exporter turns that
// shutdown off, as every file is closed before the process ends). So the
// space the close writes into is reserved first where the file system can
// reserve it, and the file is flushed before it is closed: a failed flush
// leaves it intact. When
// there is no room, the file is abandoned: its descriptor takes the last
// writes into memory, the close succeeds and -1 reports the failure. When the
// library's memory ran out, it may not survive another call on the file: the
// file is left open as it is, its identifier with the library.
herr_t releaseFile(hid_t file);
// As releaseFile; when it fails, `reason` is told why (the system's reason
// where the library names one) and `outOfMemory` whether memory ran out.
herr_t releaseFile(hid_t file, std::string& reason, bool& outOfMemory);

using File = Handle<releaseFile>;
using Group = Handle<H5Gclose>;
using Dataset = Handle<H5Dclose>;
using Dataspace = Handle<H5Sclose>;
using Attribute = Handle<H5Aclose>;
using Datatype = Handle<H5Tclose>;
using PropertyList = Handle<H5Pclose>;

}  // namespace korvelqd::io::h5
