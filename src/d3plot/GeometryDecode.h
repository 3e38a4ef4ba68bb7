#pragma once
// Decoding of the geometry blocks of the root from word buffers: reals widened
// to double, integers sign-extended to int64, and the node numbers of
// connectivity records checked against the node count.
#include <cstdint>
#include <string>
#include <vector>

#include "d3plot/Words.h"

namespace d3plot::detail {

// One class of connectivity records: `recordWords` words per element, of
// which the first `nodeWords` are node numbers.
struct ElementClass {
  const char* element;  // one element, as named in errors ("solid")
  const char* section;  // the block, as named in errors ("solid connectivity")
  const char* count;    // control word of the element count
  std::int64_t recordWords;
  std::int64_t nodeWords;
};

// Beams: nodes 1 and 2 form the element; word 3 (orientation node), words 4
// and 5 and the material number are kept as stored without a check.
inline constexpr ElementClass kSolids{"solid", "solid connectivity", "NEL8", 9, 8};
inline constexpr ElementClass kThickShells{"thick shell", "thick-shell connectivity", "NELT", 9, 8};
inline constexpr ElementClass kBeams{"beam", "beam connectivity", "NEL2", 6, 2};
inline constexpr ElementClass kShells{"shell", "shell connectivity", "NEL4", 5, 4};
inline constexpr ElementClass kTet10ExtraNodes{"10-node tetrahedron", "10-node tetrahedron extra nodes",
                                               "NEL8", 2, 2};

// Appends `count` real words from `data`, widened to double, to `out`.
template <class W>
void appendReals(const char* data, std::int64_t count, std::vector<double>& out) {
  for (std::int64_t i = 0; i < count; ++i) out.push_back(realWord<W>(data, i));
}

// Appends `count` integer words from `data`, sign-extended to int64, to `out`.
template <class W>
void appendInts(const char* data, std::int64_t count, std::vector<std::int64_t>& out) {
  for (std::int64_t i = 0; i < count; ++i) out.push_back(intWord<W>(data, i));
}

// `count` real words from `data`, widened to double.
template <class W>
std::vector<double> decodeReals(const char* data, std::int64_t count) {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(count));
  appendReals<W>(data, count, out);
  return out;
}

// `count` integer words from `data`, sign-extended to int64.
template <class W>
std::vector<std::int64_t> decodeInts(const char* data, std::int64_t count) {
  std::vector<std::int64_t> out;
  out.reserve(static_cast<std::size_t>(count));
  appendInts<W>(data, count, out);
  return out;
}

// Fails unless every node word of `records` lies in 1 to `numNodes`:
// "<where>: <section>: node number <n> of <element> <k> is outside 1 to <numNodes>",
// k counting the records of the class from 1.
void checkNodeNumbers(const std::vector<std::int64_t>& records, const ElementClass& cls, std::int64_t numNodes,
                      const std::string& where);

}  // namespace d3plot::detail
