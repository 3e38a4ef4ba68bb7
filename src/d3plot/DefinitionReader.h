#pragma once
// The record cursor over one multi-solver block definition in the root's
// words, reading words of W. A definition that reaches past its words is an
// error naming the block.
#include <cstdint>
#include <string>
#include <vector>

#include "d3plot/RecordReader.h"

namespace d3plot {

template <class W>
class DefinitionReader : public RecordReader {
 public:
  // `numWords` words of W from `data`; `block` names the block in error texts.
  DefinitionReader(const char* data, std::int64_t numWords, std::string block)
      : RecordReader(data, numWords * W::size, std::move(block), overrunText) {}

  const std::string& block() const { return where(); }
  // Words read so far.
  std::int64_t position() const { return RecordReader::position() / W::size; }

  std::int64_t integer() { return RecordReader::integer<W>(); }
  std::vector<std::int64_t> integers(std::int64_t count, std::int64_t perEntry = 1) {
    return RecordReader::integers<W>(count, perEntry);
  }
  std::vector<double> reals(std::int64_t count, std::int64_t perEntry = 1) {
    return RecordReader::reals<W>(count, perEntry);
  }

 private:
  static std::string overrunText(const RecordReader& in, std::int64_t count, std::int64_t unit) {
    return "d3plot::CreateEMData: The definition of block " + in.where() +
           " reaches past the end of the root file (word " + std::to_string(in.position() / W::size) +
           " of the definition needs " + std::to_string(count) + " x " + std::to_string(unit / W::size) +
           " words, " + std::to_string(in.remaining() / W::size) + " are left)";
  }
};

}  // namespace d3plot
