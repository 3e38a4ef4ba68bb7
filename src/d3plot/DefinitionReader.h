#pragma once
// Sequential decoding of one multi-solver block definition from the root's
// words in memory. Every read is checked against the words that remain; a
// definition that reaches past them is an error naming the block.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3plot/Words.h"

namespace d3plot {

template <class W>
class DefinitionReader {
 public:
  // `numWords` words of W from `data`; `block` names the block in error texts.
  DefinitionReader(const char* data, std::int64_t numWords, std::string block)
      : data_(data), numWords_(numWords), block_(std::move(block)) {}

  const std::string& block() const { return block_; }
  // Words read so far.
  std::int64_t position() const { return pos_; }

  std::int64_t integer() {
    require_(1, 1);
    return intWord<W>(data_, pos_++);
  }

  // `count` entries of `perEntry` integer words each, as one run. A negative
  // count fails as std::vector::reserve does.
  std::vector<std::int64_t> integers(std::int64_t count, std::int64_t perEntry = 1) {
    require_(count, perEntry);
    std::vector<std::int64_t> v(static_cast<std::size_t>(count * perEntry));
    for (auto& x : v) x = intWord<W>(data_, pos_++);
    return v;
  }

  // As integers, for real words widened to double.
  std::vector<double> reals(std::int64_t count, std::int64_t perEntry = 1) {
    require_(count, perEntry);
    std::vector<double> v(static_cast<std::size_t>(count * perEntry));
    for (auto& x : v) x = realWord<W>(data_, pos_++);
    return v;
  }

 private:
  void require_(std::int64_t count, std::int64_t perEntry) const {
    if (count < 0) throw std::length_error("vector::reserve");
    const std::int64_t left = numWords_ - pos_;
    if (count > left / perEntry)
      throw std::runtime_error("d3plot::CreateEMData: The definition of block " + block_ +
                               " reaches past the end of the root file (word " + std::to_string(pos_) +
                               " of the definition needs " + std::to_string(count) + " x " + std::to_string(perEntry) +
                               " words, " + std::to_string(left) + " are left)");
  }

  const char* data_;
  std::int64_t numWords_;
  std::string block_;
  std::int64_t pos_ = 0;
};

}  // namespace d3plot
