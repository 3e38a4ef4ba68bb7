#pragma once
// Gathering the leading words of fixed-size records (an element's results, a
// node's vector) into one contiguous double-precision array, widening 4-byte
// words on the way.
//
// Arrays of a whole state are far larger than the caches and are not read back
// soon, so gathers into large arrays write with streaming stores: the values go
// to memory without the lines they overwrite being read first, which halves the
// memory traffic of the writes. Streaming stores are weakly ordered: after the
// last gather into an array, call streamFence() before the values are handed on.
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "d3plot/Words.h"

namespace d3plot {

// Whether an array of `values` doubles is large enough for streaming stores.
inline bool streamed(std::int64_t values) { return values >= (std::int64_t{1} << 17); }

// Word j of the record at `p`, widened to double.
template <class W>
inline double wordAt(const char* p, std::int64_t j) {
  return static_cast<double>(rawRealWord<W>(p, j));
}

// Orders the streaming stores of the gathers before the stores that follow.
inline void streamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

namespace detail {

#if defined(__SSE2__)
// Words j and j + 1 of the record at `p`, widened to double. 4-byte words
// are aligned to 4 bytes only, hence the 8-byte load that needs no alignment.
template <class W>
inline __m128d wordPair(const char* p, std::int64_t j) {
  if constexpr (std::is_same_v<typename W::Real, float>) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadu_si64(p + j * 4)));
  } else {
    return _mm_loadu_pd(reinterpret_cast<const double*>(p + j * 8));
  }
}

// The streaming gather: `out` is 16-byte aligned, so each pair of values lands
// on a 16-byte boundary. Odd c: two records at a time fill c whole pairs.
// C is c when known at compile time, else 0.
template <class W, std::int64_t C, class Record>
void streamGather(double* out, std::int64_t count, std::int64_t runtimeC, const Record& record) {
  const std::int64_t c = C > 0 ? C : runtimeC;
  if (c % 2 == 0) {
    for (std::int64_t k = 0; k < count; ++k, out += c) {
      const char* p = record(k);
      for (std::int64_t j = 0; j < c; j += 2) _mm_stream_pd(out + j, wordPair<W>(p, j));
    }
    return;
  }
  std::int64_t k = 0;
  for (; k + 1 < count; k += 2, out += 2 * c) {
    const char* a = record(k);
    const char* b = record(k + 1);
    for (std::int64_t j = 0; j + 1 < c; j += 2) _mm_stream_pd(out + j, wordPair<W>(a, j));
    _mm_stream_pd(out + c - 1, _mm_set_pd(wordAt<W>(b, 0), wordAt<W>(a, c - 1)));
    for (std::int64_t j = 1; j < c; j += 2) _mm_stream_pd(out + c + j, wordPair<W>(b, j));
  }
  if (k < count) {
    const char* a = record(k);
    for (std::int64_t j = 0; j < c; ++j) out[j] = wordAt<W>(a, j);
  }
}

template <class W, class Record>
void streamGather(double* out, std::int64_t count, std::int64_t c, const Record& record) {
  switch (c) {
    case 1:
      return streamGather<W, 1>(out, count, c, record);
    case 3:
      return streamGather<W, 3>(out, count, c, record);
    case 6:
      return streamGather<W, 6>(out, count, c, record);
    default:
      return streamGather<W, 0>(out, count, c, record);
  }
}
#endif

}  // namespace detail

// out[k * c + j] = word j of record k, for k < count and j < c, widened to
// double (a conversion that keeps every value exactly). `record(k)` is the
// address of the first word of record k. With `stream` (see streamed()) the
// values are written with streaming stores where `out` allows.
template <class W, class Record>
void gatherWords(double* out, std::int64_t count, std::int64_t c, const Record& record, bool stream) {
  if (count <= 0 || c <= 0) return;
#if defined(__SSE2__)
  if (stream && reinterpret_cast<std::uintptr_t>(out) % 16 == 0) {
    detail::streamGather<W>(out, count, c, record);
    return;
  }
#else
  (void)stream;
#endif
  for (std::int64_t k = 0; k < count; ++k, out += c) {
    const char* p = record(k);
    for (std::int64_t j = 0; j < c; ++j) out[j] = wordAt<W>(p, j);
  }
}

}  // namespace d3plot
