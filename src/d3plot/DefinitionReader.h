#pragma once
// The record cursor over one multi-solver block definition, reading words of
// W from memory or from the root. Every list is checked against the words
// left before anything is read or allocated; a definition that reaches past
// its words is an error naming the block.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3plot/FileAccess.h"
#include "d3plot/Words.h"

namespace d3plot {

template <class W>
class DefinitionReader {
 public:
  // `numWords` words of W from `data`; `block` names the block in error texts.
  DefinitionReader(const char* data, std::int64_t numWords, std::string block)
      : read_(bytesInMemory(data)), numWords_(numWords), block_(std::move(block)) {}
  // `numWords` words of W from word `position` of `file`, read in pieces as the
  // definition asks for them; `stop`, when given, is asked between the pieces
  // of a long list.
  DefinitionReader(const InputFile& file, std::int64_t position, std::int64_t numWords, std::string block,
                   StopCheck stop)
      : read_(bytesInFile(file, position * W::size)),
        numWords_(numWords),
        block_(std::move(block)),
        stop_(std::move(stop)) {}

  const std::string& block() const { return block_; }
  // Words read so far.
  std::int64_t position() const { return pos_; }

  std::int64_t integer() {
    require_(1, 1);
    char w[W::size];
    take_(1, w);
    return intWord<W>(w, 0);
  }
  // `count` entries of `perEntry` words each, as one run. A negative count
  // fails as std::vector::reserve does.
  std::vector<std::int64_t> integers(std::int64_t count, std::int64_t perEntry = 1) {
    return list_<std::int64_t>(count, perEntry, [](const char* p, std::int64_t i) { return intWord<W>(p, i); });
  }
  std::vector<double> reals(std::int64_t count, std::int64_t perEntry = 1) {
    return list_<double>(count, perEntry, [](const char* p, std::int64_t i) { return realWord<W>(p, i); });
  }

 private:
  void require_(std::int64_t count, std::int64_t perEntry) const {
    if (count > (numWords_ - pos_) / perEntry)
      throw std::runtime_error("d3plot::CreateEMData: The definition of block " + block_ +
                               " reaches past the end of the root file (word " + std::to_string(pos_) +
                               " of the definition needs " + std::to_string(count) + " x " +
                               std::to_string(perEntry) + " words, " + std::to_string(numWords_ - pos_) +
                               " are left)");
  }
  void take_(std::int64_t words, char* out) {
    read_(pos_ * W::size, words * W::size, out);
    pos_ += words;
  }

  template <class T, class Decode>
  std::vector<T> list_(std::int64_t count, std::int64_t perEntry, Decode decode) {
    if (count < 0) throw std::length_error("vector::reserve");
    require_(count, perEntry);
    const std::int64_t total = count * perEntry;
    std::vector<T> values(static_cast<std::size_t>(total));
    const std::int64_t pieceWords = kWordChunkBytes / W::size;
    std::vector<char> piece(static_cast<std::size_t>(std::min(total, pieceWords) * W::size));
    for (std::int64_t first = 0; first < total; first += pieceWords) {
      if (first > 0 && stop_) stop_();
      const std::int64_t n = std::min(pieceWords, total - first);
      take_(n, piece.data());
      for (std::int64_t i = 0; i < n; ++i) values[static_cast<std::size_t>(first + i)] = decode(piece.data(), i);
    }
    return values;
  }

  ByteSource read_;
  std::int64_t numWords_;
  std::int64_t pos_ = 0;
  std::string block_;
  StopCheck stop_;
};

}  // namespace d3plot
