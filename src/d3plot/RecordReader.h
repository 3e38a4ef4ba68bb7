#pragma once
// The one bounds-checked cursor over d3plot words held in memory: a state read
// from its file with one call, a multi-solver block definition, the DES header
// data. Every read is checked against the end of the record before anything is
// copied or allocated; an error names the record.
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "d3plot/Words.h"

namespace d3plot {

class RecordReader {
 public:
  // Error text for a read of `count` units of `unit` bytes that does not fit;
  // the cursor still stands before the read.
  using Overrun = std::function<std::string(const RecordReader&, std::int64_t count, std::int64_t unit)>;

  // `where` names the record in error texts, e.g. "state 3 in file '/x/d3plot01'".
  // Without `overrun`, a read past the end fails with
  // "d3plot::RecordReader: <where> ends inside its data: ...".
  RecordReader(const char* data, std::int64_t size, std::string where, Overrun overrun = {})
      : data_(data), size_(size), where_(std::move(where)), overrun_(std::move(overrun)) {}

  const std::string& where() const { return where_; }
  std::int64_t size() const { return size_; }
  std::int64_t position() const { return pos_; }
  std::int64_t remaining() const { return size_ - pos_; }

  // The next `bytes` bytes; the position moves behind them.
  const char* take(std::int64_t bytes) { return takeUnits_(bytes, 1); }

  // Copies `count` values of T, byte for byte.
  template <class T>
  void read(T* out, std::uint64_t count) {
    const std::int64_t bytes = checkedBytes_(count, sizeof(T));
    const char* p = take(bytes);
    if (bytes > 0) std::memcpy(out, p, static_cast<std::size_t>(bytes));
  }

  // Reads `count` values of Src and stores them converted to Dst (a float word
  // widened to double keeps its value exactly).
  template <class Src, class Dst>
  void readAs(Dst* out, std::uint64_t count) {
    if constexpr (std::is_same_v<Src, Dst>) {
      read(out, count);
    } else {
      const char* p = take(checkedBytes_(count, sizeof(Src)));
      for (std::uint64_t i = 0; i < count; ++i) {
        Src v;
        std::memcpy(&v, p + i * sizeof(Src), sizeof v);
        out[i] = static_cast<Dst>(v);
      }
    }
  }

  void skip(std::int64_t bytes) { take(bytes); }

  // The next `count` words of W, unread; the position moves behind them.
  template <class W>
  const char* words(std::int64_t count) {
    return takeUnits_(count, W::size);
  }

  // The next integer word of W, sign-extended.
  template <class W>
  std::int64_t integer() {
    return intWord<W>(words<W>(1), 0);
  }

  // `count` entries of `perEntry` integer words of W each, as one run. A
  // negative count fails as std::vector::reserve does.
  template <class W>
  std::vector<std::int64_t> integers(std::int64_t count, std::int64_t perEntry = 1) {
    const char* p = entries_<W>(count, perEntry);
    std::vector<std::int64_t> v(static_cast<std::size_t>(count * perEntry));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = intWord<W>(p, static_cast<std::int64_t>(i));
    return v;
  }

  // As integers, for real words of W widened to double.
  template <class W>
  std::vector<double> reals(std::int64_t count, std::int64_t perEntry = 1) {
    const char* p = entries_<W>(count, perEntry);
    std::vector<double> v(static_cast<std::size_t>(count * perEntry));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = realWord<W>(p, static_cast<std::int64_t>(i));
    return v;
  }

 private:
  // The next `count` units of `unit` bytes; checked before the size is formed.
  const char* takeUnits_(std::int64_t count, std::int64_t unit) {
    if (count < 0 || count > (size_ - pos_) / unit) fail_(count, unit);
    const char* p = data_ + pos_;
    pos_ += count * unit;
    return p;
  }

  template <class W>
  const char* entries_(std::int64_t count, std::int64_t perEntry) {
    if (count < 0) throw std::length_error("vector::reserve");
    if (count > (size_ - pos_) / W::size / perEntry) fail_(count, perEntry * W::size);
    return words<W>(count * perEntry);
  }

  std::int64_t checkedBytes_(std::uint64_t count, std::size_t size) const;
  [[noreturn]] void fail_(std::int64_t count, std::int64_t unit) const;

  const char* data_;
  std::int64_t size_;
  std::int64_t pos_ = 0;
  std::string where_;
  Overrun overrun_;
};

}  // namespace d3plot
