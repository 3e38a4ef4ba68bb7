#pragma once
// Hand-built little-endian word buffers for decoder tests.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "d3plot/Words.h"

namespace wordbuf {

// Appends integer words of type W.
template <class W>
void putInts(std::string& out, std::initializer_list<std::int64_t> values) {
  for (std::int64_t v : values) {
    const auto w = static_cast<typename W::Int>(v);
    out.append(reinterpret_cast<const char*>(&w), sizeof w);
  }
}

// Appends real words of type W.
template <class W>
void putReals(std::string& out, std::initializer_list<double> values) {
  for (double v : values) {
    const auto w = static_cast<typename W::Real>(v);
    out.append(reinterpret_cast<const char*>(&w), sizeof w);
  }
}

// Appends the 8 name words of a DES variable, one character per word.
template <class W>
void putName(std::string& out, const std::string& name8) {
  for (char c : name8) putInts<W>(out, {static_cast<unsigned char>(c)});
}

}  // namespace wordbuf
