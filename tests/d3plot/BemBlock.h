#pragma once
// A boundary-element block decoded from the fixture writer's definition words.
#include <cstdint>
#include <memory>
#include <string>

#include "WordBuffer.h"
#include "d3plot/MultiSolverData.h"
#include "d3plot/MultiSolverInfo.h"
#include "support/D3plotWriter.h"

namespace bemblock {

// Five nodes; a triangle of part 2 and a quadrilateral of part 1; the
// surface current (code 1018) and a scalar (35) per element.
inline fixture::BemSurface surface() {
  fixture::BemSurface s;
  s.sizePerComponent = 2;
  s.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  s.elements = {{1, 2, 3, 3, 2}, {2, 5, 3, 4, 1}};
  s.codes = {1018, 35};
  return s;
}

// The surface block decoded from 8-byte definition words.
inline std::unique_ptr<d3plot::MultiSolverData> decode(const fixture::BemSurface& s) {
  const fixture::MultiSolverBlock b = fixture::emBem(s);
  std::string words;
  for (const auto& w : b.definition) {
    if (w.kind == fixture::Word::Kind::Real)
      wordbuf::putReals<d3plot::Word8>(words, {w.r});
    else
      wordbuf::putInts<d3plot::Word8>(words, {w.i});
  }
  return d3plot::CreateEMData()(8, d3plot::multiSolverInfoFromFlag(14), words.data(),
                                static_cast<std::int64_t>(words.size()) / 8);
}

}  // namespace bemblock
