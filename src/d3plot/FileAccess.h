#pragma once
// Checked reads of database files at 64-bit byte positions. Every read either
// delivers all requested bytes or throws std::runtime_error naming the file.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace d3plot {

// Asked between the pieces of a long scan; ends the scan by throwing.
using StopCheck = std::function<void()>;

// A file that cannot be opened for reading, with the system's reason.
class OpenError : public std::runtime_error {
 public:
  OpenError(std::filesystem::path path, std::string reason);
  const std::filesystem::path& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  std::string reason_;
};

// A regular file open for reading; closed in the destructor.
class InputFile {
 public:
  // The file type is checked before the file is opened, so a FIFO or a device
  // is refused without waiting for a writer. Throws OpenError
  // "d3plot::InputFile: Cannot open file '<path>': <reason>".
  explicit InputFile(const std::filesystem::path& path);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Size in bytes when the file was opened.
  std::int64_t size() const { return size_; }

  // Reads `count` bytes from byte `offset` into `buffer`. A negative position
  // or count, or a range that does not lie within the file, throws.
  void read(std::int64_t offset, std::int64_t count, char* buffer) const;
  std::vector<char> read(std::int64_t offset, std::int64_t count) const;

  // The end of the data in [from, to): the bytes from it up to `to` lie in
  // holes of the file, which read as zeros. `to` when the file system does not
  // say where its holes are.
  std::int64_t dataEnd(std::int64_t from, std::int64_t to) const;
  // The first byte at or after `from` that does not lie in a hole: size() when
  // only holes follow, `from` when the file system does not say where its
  // holes are.
  std::int64_t dataStart(std::int64_t from) const;
  // The first byte at or after `from` that lies in a hole: size() when no hole
  // follows, or when the file system does not say where its holes are.
  std::int64_t holeStart(std::int64_t from) const;
  // Whether no byte of [from, to) lies in a hole: true when the file system
  // does not say where its holes are.
  bool holdsData(std::int64_t from, std::int64_t to) const;

 private:
  void close_() noexcept;
  [[noreturn]] void fail_(std::int64_t offset, std::int64_t count, const std::string& reason) const;
  void checkRange_(std::int64_t offset, std::int64_t count) const;

  std::filesystem::path path_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

// The first `n` bytes of a file.
std::vector<char> readFileHead(const std::filesystem::path& path, std::int64_t n);
// `count` bytes from byte `from` of a file.
std::vector<char> readFileRange(const std::filesystem::path& path, std::int64_t from, std::int64_t count);

// Fails with "<where>:File '<path>' ends inside the <section> ..." unless
// `count` words of `wordSize` bytes from word `position` lie in `file`.
void requireSectionWords(const InputFile& file, std::int64_t position, std::int64_t count,
                         std::int64_t wordSize, const std::string& where, const char* section);

// Reads `count` words of `wordSize` bytes from word `position` of `file`.
// Fails as requireSectionWords unless all of them lie in the file; the buffer
// is allocated only after that check.
std::vector<char> readSectionWords(const InputFile& file, std::int64_t position, std::int64_t count,
                                   std::int64_t wordSize, const std::string& where, const char* section);

// Reads `count` bytes from byte `position` of a section into `out`: from
// memory or from a file, for readers that take a section in the pieces its
// own counts ask for.
using ByteSource = std::function<void(std::int64_t position, std::int64_t count, char* out)>;
// The bytes from `data` on, which the caller keeps alive.
ByteSource bytesInMemory(const char* data);
// The bytes of `file` from byte `first` on; the file outlives the source.
ByteSource bytesInFile(const InputFile& file, std::int64_t first);

// Bytes of one read of readWordChunks; a multiple of both word sizes.
inline constexpr std::int64_t kWordChunkBytes = std::int64_t{1} << 20;

// Reads `count` words of `wordSize` bytes from word `position` of `file`
// through one buffer of at most kWordChunkBytes, which stays in the caches,
// and calls consume(data, words, firstWord) for each piece in order
// (`firstWord` counted from `position`). A `consume` that returns bool ends
// the reads by returning false.
template <class Consume>
void readWordChunks(const InputFile& file, std::int64_t position, std::int64_t count, std::int64_t wordSize,
                    Consume&& consume) {
  const std::int64_t chunkWords = kWordChunkBytes / wordSize;
  std::vector<char> chunk(static_cast<std::size_t>(std::min(count, chunkWords) * wordSize));
  for (std::int64_t first = 0; first < count; first += chunkWords) {
    const std::int64_t words = std::min(chunkWords, count - first);
    file.read((position + first) * wordSize, words * wordSize, chunk.data());
    const char* data = chunk.data();
    if constexpr (std::is_same_v<decltype(consume(data, words, first)), bool>) {
      if (!consume(data, words, first)) return;
    } else {
      consume(data, words, first);
    }
  }
}

// Sequential reads of word runs from a stream, from its position when the
// reader is made. A run is read only after it was checked against the words
// the stream still holds; failures read
// "<where>:File '<source>' ends inside the <section> ..." ("File" alone for an
// unnamed source).
class StreamWords {
 public:
  StreamWords(std::istream& in, std::int64_t wordSize, const std::string& source, std::string where,
              std::string section);

  // Fails unless `count` more words lie in the stream.
  void require(std::int64_t count) const;
  std::vector<char> read(std::int64_t count);
  std::int64_t wordsRead() const;

 private:
  [[noreturn]] void fail_(const std::string& what) const;

  std::istream& in_;
  std::int64_t wordSize_;
  std::string file_;
  std::string where_;
  std::string section_;
  std::streamoff start_ = 0;
  std::int64_t remainingWords_ = 0;
};

}  // namespace d3plot
