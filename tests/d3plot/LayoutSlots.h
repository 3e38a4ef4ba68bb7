#pragma once
// A control-word record with the two owner slots that the section readers
// point into, as the header parser holds them, for tests that set the words
// by hand.
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "WordBuffer.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/DESHandler.h"
#include "d3plot/Header.h"

struct LayoutSlots {
  // NDIM 4, everything else 0, no extra control words, no DES header.
  explicit LayoutSlots(std::int64_t wordSize = 4) : header(wordSize) { header.NDIM = 4; }

  AddressHandler address() const { return AddressHandler(header, extra, des); }

  // Sets NPEFG and a DES header read from `words` (integer words of type W).
  template <class W>
  void setDES(std::int64_t npefg, std::initializer_list<std::int64_t> words) {
    std::string data;
    wordbuf::putInts<W>(data, words);
    setDES(W::size, npefg, data);
  }
  void setDES(std::int64_t wordSize, std::int64_t npefg, const std::string& data) {
    std::istringstream in(data);
    header.NPEFG = npefg;
    des = std::make_unique<DESHandler>(wordSize, npefg, in);
  }

  d3plot::Header header;
  std::unique_ptr<d3plot::ExtraHeader> extra;
  std::unique_ptr<DESHandler> des;
};
