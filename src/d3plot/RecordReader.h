#pragma once
// Sequential reads from one record held in memory (a state read from its file
// with one call). Every read is checked against the end of the record; an error
// names the record (file and state).
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace d3plot {

class RecordReader {
 public:
  // `where` names the record in error texts, e.g. "state 3 in file '/x/d3plot01'".
  RecordReader(const char* data, std::int64_t size, std::string where)
      : data_(data), size_(size), where_(std::move(where)) {}

  const std::string& where() const { return where_; }
  std::int64_t size() const { return size_; }
  std::int64_t position() const { return pos_; }
  std::int64_t remaining() const { return size_ - pos_; }

  // The next `bytes` bytes; the position moves behind them.
  const char* take(std::int64_t bytes) {
    if (bytes < 0 || bytes > size_ - pos_) fail_(bytes);
    const char* p = data_ + pos_;
    pos_ += bytes;
    return p;
  }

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

 private:
  std::int64_t checkedBytes_(std::uint64_t count, std::size_t size) const;
  [[noreturn]] void fail_(std::int64_t bytes) const;

  const char* data_;
  std::int64_t size_;
  std::int64_t pos_ = 0;
  std::string where_;
};

}  // namespace d3plot
