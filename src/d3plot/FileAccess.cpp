/*
 * Opens regular files read-only and reads byte ranges and word runs, throwing when fewer bytes
 * arrive than were asked for. InputFile owns the descriptor and keeps the size found at opening,
 * against which ranges are checked. Reads use pread with explicit positions, so the hole queries
 * may move the descriptor's offset with lseek without disturbing them. The section functions check
 * word positions before turning them into bytes. StreamWords applies the same idea to a stream,
 * with a budget of words that each read reduces.
 */
#include "d3plot/FileAccess.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "d3plot/Counts.h"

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

// The base class is initialised first, so the message is built from path and reason before they
// are moved into the members.
OpenError::OpenError(std::filesystem::path path, std::string reason)
    : std::runtime_error("d3plot::InputFile: Cannot open file '" + path.string() + "': " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  // The destructor does not run when a constructor throws, so the descriptor is closed here;
  // before open() there is none and close_() does nothing. Callers build the reason first, before
  // close() can change errno.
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
  // The path may have been replaced between stat() and open(), so the type is checked again on the
  // descriptor itself. The size comes from this second result.
  if (::fstat(fd_, &st) != 0) fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) fail(typeReason(st.st_mode));
  size_ = static_cast<std::int64_t>(st.st_size);
}

InputFile::~InputFile() { close_(); }

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // A self-move would otherwise close the descriptor it is meant to keep.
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
  // Subtracting keeps offset + count from overflowing. With 100 bytes, offset 90 and count 20 fail
  // because 20 > 10; offset 100 with count 0 passes.
  if (offset > size_ || count > size_ - offset) fail_(offset, count, "file size " + std::to_string(size_) + " bytes");
}

void InputFile::read(std::int64_t offset, std::int64_t count, char* buffer) const {
  checkRange_(offset, count);
  std::int64_t done = 0;
  while (done < count) {
    // pread may deliver fewer bytes than asked, so the loop continues behind those already read. A
    // call interrupted by a signal is repeated.
    const ssize_t n = ::pread(fd_, buffer + done, static_cast<std::size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_(offset, count, std::strerror(errno));
    // The range was checked against the size at opening, so an end of file here means that the
    // file has become shorter since.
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

std::int64_t InputFile::dataEnd(std::int64_t from, std::int64_t to) const {
  // Whether [pos, to) holds no data; a file system that cannot tell has data everywhere.
  const auto hole = [&](std::int64_t pos) {
    const off_t data = ::lseek(fd_, static_cast<off_t>(pos), SEEK_DATA);
    if (data < 0) return errno == ENXIO;
    return data >= to;
  };
  // Probing the last byte first settles ranges that end in data. Otherwise a binary search works,
  // since every position behind a hole that reaches `to` is in that hole too. With from = 0, to =
  // 100 and data up to byte 40, mid = 49 lowers hi, mid = 24 raises lo to 25, and the search ends
  // at 40.
  if (from >= to || !hole(to - 1)) return to;
  // The smallest position from which on [pos, to) is a hole.
  std::int64_t lo = from, hi = to - 1;
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (hole(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

std::int64_t InputFile::dataStart(std::int64_t from) const {
  if (from >= size_) return size_;
  const off_t data = ::lseek(fd_, static_cast<off_t>(from), SEEK_DATA);
  if (data < 0) return errno == ENXIO ? size_ : from;
  // A file that has grown since it was opened can have data beyond size_; the result is held to
  // the size that reads accept.
  return std::min(size_, static_cast<std::int64_t>(data));
}

std::int64_t InputFile::holeStart(std::int64_t from) const {
  if (from >= size_) return size_;
  const off_t hole = ::lseek(fd_, static_cast<off_t>(from), SEEK_HOLE);
  // SEEK_HOLE counts the end of the file as a hole, so a file without holes also yields its size.
  if (hole < 0) return size_;
  return std::min(size_, static_cast<std::int64_t>(hole));
}

bool InputFile::holdsData(std::int64_t from, std::int64_t to) const {
  // An empty range counts as data. A non-empty range that ends past size() does not, because
  // holeStart() returns at most size().
  return from >= to || holeStart(from) >= to;
}

// No length is known here, so the caller keeps position + count within the buffer; bytesInFile has
// its ranges checked by InputFile::read.
ByteSource bytesInMemory(const char* data) {
  return [data](std::int64_t position, std::int64_t count, char* out) {
    std::memcpy(out, data + position, static_cast<std::size_t>(count));
  };
}

ByteSource bytesInFile(const InputFile& file, std::int64_t first) {
  return [&file, first](std::int64_t position, std::int64_t count, char* out) {
    file.read(first + position, count, out);
  };
}

std::vector<char> readFileHead(const std::filesystem::path& path, std::int64_t n) {
  return InputFile(path).read(0, n);
}

std::vector<char> readFileRange(const std::filesystem::path& path, std::int64_t from, std::int64_t count) {
  return InputFile(path).read(from, count);
}

void requireSectionWords(const InputFile& file, std::int64_t position, std::int64_t count,
                         std::int64_t wordSize, const std::string& where, const char* section) {
  requireCount(position, "position", where);
  requireCount(count, "word count", where);
  // Rounds down, so a partial last word does not count. A file of 4002 bytes has 1000 words of 4
  // bytes; 11 words from word 990 then fail, since only 10 are left.
  const std::int64_t fileWords = file.size() / wordSize;
  if (position > fileWords || count > fileWords - position)
    throw std::runtime_error(where + ":File '" + file.path().string() + "' ends inside the " + section + " (" +
                             std::to_string(count) + " words from word " + std::to_string(position) +
                             " needed, the file has " + std::to_string(fileWords) + " words)");
}

std::vector<char> readSectionWords(const InputFile& file, std::int64_t position, std::int64_t count,
                                   std::int64_t wordSize, const std::string& where, const char* section) {
  requireSectionWords(file, position, count, wordSize, where, section);
  return file.read(position * wordSize, count * wordSize);
}

StreamWords::StreamWords(std::istream& in, std::int64_t wordSize, const std::string& source, std::string where,
                         std::string section)
    : in_(in),
      wordSize_(wordSize),
      file_(source.empty() ? "File" : "File '" + source + "'"),
      where_(std::move(where)),
      section_(std::move(section)) {
  // The length is measured by seeking to the end and back, so the stream must be seekable. The
  // position found here is the origin for wordsRead().
  start_ = in_.tellg();
  if (!in_ || start_ < 0) fail_("cannot be read");
  in_.seekg(0, std::ios::end);
  const std::streamoff end = in_.tellg();
  in_.seekg(start_);
  if (!in_ || end < 0) fail_("cannot be read");
  remainingWords_ = end > start_ ? (end - start_) / wordSize_ : 0;
}

void StreamWords::require(std::int64_t count) const {
  if (count > remainingWords_)
    fail_("ends inside the " + section_ + " (" + std::to_string(count) + " more words needed, " +
          std::to_string(remainingWords_) + " present)");
}

std::vector<char> StreamWords::read(std::int64_t count) {
  require(count);
  std::vector<char> buf(static_cast<std::size_t>(count * wordSize_));
  in_.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  // The budget was measured at construction, so the stream can still deliver less. It is reduced
  // only after a full read.
  if (in_.gcount() != static_cast<std::streamsize>(buf.size())) fail_("ends inside the " + section_);
  remainingWords_ -= count;
  return buf;
}

std::int64_t StreamWords::wordsRead() const {
  // Derived from the stream position and not from the budget, so a seek made elsewhere on the same
  // stream changes the result.
  return (static_cast<std::streamoff>(in_.tellg()) - start_) / wordSize_;
}

void StreamWords::fail_(const std::string& what) const {
  throw std::runtime_error(where_ + ":" + file_ + " " + what);
}

}  // namespace d3plot
