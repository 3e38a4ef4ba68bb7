#pragma once
// The two word sizes of a d3plot database. Readers are written once as
// templates over the word type and decode values from raw little-endian bytes.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace d3plot {

struct Word4 {
  using Int = std::int32_t;
  using Real = float;
  static constexpr std::int64_t size = 4;
};

struct Word8 {
  using Int = std::int64_t;
  using Real = double;
  static constexpr std::int64_t size = 8;
};

// Integer word `index` of `base`, sign-extended to 64 bits.
template <class W>
inline std::int64_t intWord(const char* base, std::int64_t index) {
  typename W::Int v;
  std::memcpy(&v, base + index * W::size, sizeof v);
  return static_cast<std::int64_t>(v);
}

// Real word `index` of `base` in the database's own precision.
template <class W>
inline typename W::Real rawRealWord(const char* base, std::int64_t index) {
  typename W::Real v;
  std::memcpy(&v, base + index * W::size, sizeof v);
  return v;
}

// Real word `index` of `base`, widened to double.
template <class W>
inline double realWord(const char* base, std::int64_t index) {
  return static_cast<double>(rawRealWord<W>(base, index));
}

// Calls f(Word4{}) or f(Word8{}) for a word size of 4 or 8.
template <class F>
decltype(auto) withWordSize(std::int64_t wordSize, F&& f) {
  if (wordSize == 4) return std::forward<F>(f)(Word4{});
  if (wordSize == 8) return std::forward<F>(f)(Word8{});
  throw std::runtime_error("d3plot::withWordSize: unsupported word size " + std::to_string(wordSize));
}

}  // namespace d3plot
