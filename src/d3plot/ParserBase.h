#pragma once
// Base of the section readers: the database's word size and checked raw reads
// of byte ranges of a file.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace d3plot {

class ParserBase {
 public:
  explicit ParserBase(std::int64_t wordSize) : wordSize_(wordSize) {}

  std::int64_t wordSize() const { return wordSize_; }

 protected:
  // `count` bytes from byte `from`; throws unless they all lie within the file.
  static std::vector<char> readBytes_(const std::filesystem::path& path, std::int64_t from, std::int64_t count);

  std::int64_t wordSize_;
};

}  // namespace d3plot
