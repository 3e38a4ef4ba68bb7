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

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  auto fail = [&](const std::string& reason) {
    close_();
    throw std::runtime_error("d3plot::InputFile: Cannot open file '" + path_.string() + "': " + reason);
  };
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) fail("not a regular file");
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
