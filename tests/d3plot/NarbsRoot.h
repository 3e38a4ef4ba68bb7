#pragma once
// A root of 64 control words (their content is not read here), two nodes and
// one shell, then the given arbitrary-numbering words.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "LayoutSlots.h"
#include "WordBuffer.h"

template <class W>
struct NarbsRoot : LayoutSlots {
  explicit NarbsRoot(std::initializer_list<std::int64_t> narbs, std::int64_t controlNMMAT = 1)
      : LayoutSlots(W::size), bytes(static_cast<std::size_t>(64 * W::size), '\0') {
    header.NUMNP = 2;
    header.NEL4 = 1;
    header.NMMAT = controlNMMAT;
    header.NARBS = static_cast<std::int64_t>(narbs.size());
    wordbuf::putReals<W>(bytes, {0, 0, 0, 1, 1, 1});
    wordbuf::putInts<W>(bytes, {1, 2, 2, 1, 1});
    wordbuf::putInts<W>(bytes, narbs);
  }
  std::string bytes;
};
