#pragma once
// The record cursor over one multi-solver block definition, reading words of
// W from memory or from the root. Every list is checked against the words
// left before anything is read or allocated; a definition that reaches past
// its words is an error naming the block. Lists are read, checked and stored
// piece by piece, so memory follows what the file really holds: a piece that
// lies wholly in a hole of the root is refused before it is read.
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
  // Every value passes.
  struct AnyValue {
    template <class T>
    void operator()(std::int64_t, T) const {}
  };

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
        file_(&file),
        firstByte_(position * W::size),
        numWords_(numWords),
        block_(std::move(block)),
        stop_(std::move(stop)) {}

  const std::string& block() const { return block_; }
  // "block <name>", and the root's path when read from the root; for error texts.
  std::string origin() const {
    return "block " + block_ + (file_ ? " of the root file '" + file_->path().string() + "'" : std::string());
  }
  // Words read so far.
  std::int64_t position() const { return pos_; }

  std::int64_t integer() {
    require_(1, 1);
    char w[W::size];
    take_(1, w);
    return intWord<W>(w, 0);
  }
  // `count` entries of `perEntry` words each, as one run. A negative count
  // fails as std::vector::reserve does. `check(index, value)` is called for
  // every value of a piece, before the next piece is read; it throws to refuse
  // the definition.
  template <class Check = AnyValue>
  std::vector<std::int64_t> integers(std::int64_t count, std::int64_t perEntry = 1, Check check = {}) {
    return list_<std::int64_t>(count, perEntry, [](const char* p, std::int64_t i) { return intWord<W>(p, i); },
                               check);
  }
  std::vector<double> reals(std::int64_t count, std::int64_t perEntry = 1) {
    return list_<double>(count, perEntry, [](const char* p, std::int64_t i) { return realWord<W>(p, i); },
                         AnyValue{});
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
  // Refuses the `words` words from the current position of the root when it
  // holds no data in them; a file system that does not tell has data everywhere.
  void requireData_(std::int64_t words, std::int64_t listStart, std::int64_t count, std::int64_t perEntry) const {
    const std::int64_t from = firstByte_ + pos_ * W::size;
    const std::int64_t to = from + words * W::size;
    if (file_->dataStart(from) < to) return;
    throw std::runtime_error("d3plot::CreateEMData: The definition of block " + block_ +
                             " lies in a hole of the root file '" + file_->path().string() + "' (the list of " +
                             std::to_string(count) + " x " + std::to_string(perEntry) + " words from word " +
                             std::to_string(listStart) + " of the definition holds no data in bytes " +
                             std::to_string(from) + " to " + std::to_string(to) + ")");
  }
  void take_(std::int64_t words, char* out) {
    read_(pos_ * W::size, words * W::size, out);
    pos_ += words;
  }

  // Allocated whole where the root holds data in all its words, else grown as
  // its pieces are read, so that a count the file does not back takes no memory.
  template <class T, class Decode, class Check>
  std::vector<T> list_(std::int64_t count, std::int64_t perEntry, Decode decode, const Check& check) {
    if (count < 0) throw std::length_error("vector::reserve");
    require_(count, perEntry);
    const std::int64_t listStart = pos_;
    const std::int64_t total = count * perEntry;
    const std::int64_t pieceWords = kWordChunkBytes / W::size;
    std::vector<T> values;
    const std::int64_t from = firstByte_ + pos_ * W::size;
    const bool backed = !file_ || file_->holdsData(from, from + total * W::size);
    if (backed) values.reserve(static_cast<std::size_t>(total));
    std::vector<char> piece(static_cast<std::size_t>(std::min(total, pieceWords) * W::size));
    for (std::int64_t first = 0; first < total; first += pieceWords) {
      if (first > 0 && stop_) stop_();
      const std::int64_t n = std::min(pieceWords, total - first);
      if (!backed) requireData_(n, listStart, count, perEntry);
      take_(n, piece.data());
      for (std::int64_t i = 0; i < n; ++i) {
        const T value = decode(piece.data(), i);
        check(first + i, value);
        values.push_back(value);
      }
    }
    return values;
  }

  ByteSource read_;
  const InputFile* file_ = nullptr;  // the root, when read from it
  std::int64_t firstByte_ = 0;       // of the definition in the root
  std::int64_t numWords_;
  std::int64_t pos_ = 0;
  std::string block_;
  StopCheck stop_;
};

}  // namespace d3plot
