#pragma once
// Small hand-built files for the reader tests (control words alone, malformed
// roots); whole databases come from the fixture writer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/D3plotWriter.h"
#include "support/ErrorText.h"

namespace scratch {

// The fixture's temporary directory, with `dir / name` for the paths in it.
class TempDir : public fixture::TempDir {
 public:
  std::filesystem::path operator/(const std::string& name) const { return path() / name; }
};

using testsupport::errorOf;

// Ends the test program with SIGALRM should the scope take longer than
// `seconds`: a read that blocks fails the run instead of hanging it.
class Deadline {
 public:
  explicit Deadline(unsigned seconds) { ::alarm(seconds); }
  ~Deadline() { ::alarm(0); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
};

inline void writeFile(const std::filesystem::path& p, const std::vector<char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Words of one size in a byte buffer, written little-endian as they lie in memory.
template <class Int, class Real>
class WordBuffer {
 public:
  explicit WordBuffer(std::int64_t words) : bytes_(static_cast<std::size_t>(words) * sizeof(Int), '\0') {}

  void setInt(std::int64_t index, std::int64_t value) {
    const Int v = static_cast<Int>(value);
    std::memcpy(bytes_.data() + index * sizeof(Int), &v, sizeof v);
  }
  void setReal(std::int64_t index, double value) {
    const Real v = static_cast<Real>(value);
    std::memcpy(bytes_.data() + index * sizeof(Real), &v, sizeof v);
  }
  void setText(std::int64_t byteOffset, const std::string& text) {
    std::memcpy(bytes_.data() + byteOffset, text.data(), text.size());
  }
  const std::vector<char>& bytes() const { return bytes_; }
  std::vector<char>& bytes() { return bytes_; }

 private:
  std::vector<char> bytes_;
};

using Words4 = WordBuffer<std::int32_t, float>;
using Words8 = WordBuffer<std::int64_t, double>;

// 64 control words that pass the word-size test: version 960, INUM 1, release "R920".
template <class Buffer>
Buffer plausibleControlWords(std::int64_t totalWords = 64) {
  Buffer b(totalWords);
  b.setInt(11, 1);
  b.setReal(14, 960.0);
  const std::int64_t wordSize = static_cast<std::int64_t>(b.bytes().size()) / totalWords;
  b.setText(13 * wordSize, "R920");
  return b;
}

// For EXPECT_EXIT, which runs it in a child: runs `body` in an address space
// of 1 GiB, writes the text it returns or the error it throws to standard
// error, and ends the process with status 0.
template <class Body>
[[noreturn]] void reportInSmallAddressSpace(Body body) {
  const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
  ::setrlimit(RLIMIT_AS, &limit);
  try {
    std::cerr << body() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  std::_Exit(0);
}

}  // namespace scratch
