#pragma once
// Base of the section readers: the database's word size.
#include <cstdint>

namespace d3plot {

class ParserBase {
 public:
  explicit ParserBase(std::int64_t wordSize) : wordSize_(wordSize) {}

  std::int64_t wordSize() const { return wordSize_; }

 protected:
  std::int64_t wordSize_;
};

}  // namespace d3plot
