#include "d3plot/FileAccess.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace d3plot {

namespace {

// Why a file of this type is not read; empty for a regular file.
std::string typeReason(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "it is a FIFO (named pipe), not a regular file";
  if (S_ISCHR(mode)) return "it is a character device, not a regular file";
  if (S_ISBLK(mode)) return "it is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

}  // namespace

OpenError::OpenError(std::filesystem::path path, std::string reason)
    : std::runtime_error("d3plot::InputFile: Cannot open file '" + path.string() + "': " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  auto fail = [&](const std::string& reason) {
    close_();
    throw OpenError(path_, reason);
  };
  // Links are followed: a link to a regular file is read like the file.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) fail(typeReason(st.st_mode));
  // O_NONBLOCK keeps open() from waiting should the path become a FIFO after
  // the check; it does not change reads of a regular file.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) fail(std::strerror(errno));
  if (::fstat(fd_, &st) != 0) fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) fail(typeReason(st.st_mode));
  size_ = static_cast<std::int64_t>(st.st_size);
}

InputFile::~InputFile() { close_(); }

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close_();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

void InputFile::close_() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void InputFile::fail_(std::int64_t offset, std::int64_t count, const std::string& reason) const {
  throw std::runtime_error("d3plot::InputFile::read: Cannot read " + std::to_string(count) + " bytes at byte " +
                           std::to_string(offset) + " of file '" + path_.string() + "' (" + reason + ")");
}

void InputFile::checkRange_(std::int64_t offset, std::int64_t count) const {
  if (offset < 0 || count < 0) fail_(offset, count, "negative position or count");
  if (offset > size_ || count > size_ - offset) fail_(offset, count, "file size " + std::to_string(size_) + " bytes");
}

void InputFile::read(std::int64_t offset, std::int64_t count, char* buffer) const {
  checkRange_(offset, count);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, buffer + done, static_cast<std::size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_(offset, count, std::strerror(errno));
    if (n == 0) fail_(offset, count, "file ends after " + std::to_string(offset + done) + " bytes");
    done += n;
  }
}

std::vector<char> InputFile::read(std::int64_t offset, std::int64_t count) const {
  checkRange_(offset, count);  // before allocating
  std::vector<char> bytes(static_cast<std::size_t>(count));
  read(offset, count, bytes.data());
  return bytes;
}

std::vector<char> readFileHead(const std::filesystem::path& path, std::int64_t n) {
  return InputFile(path).read(0, n);
}

std::vector<char> readFileRange(const std::filesystem::path& path, std::int64_t from, std::int64_t count) {
  return InputFile(path).read(from, count);
}

}  // namespace d3plot
