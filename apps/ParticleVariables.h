#pragma once
// The per-state particle variables of the particle mesh, one node scalar field
// each, written from the raw words in the database's word size. A template over
// the particle record (DESState's accessors) so that records DESState cannot
// make, such as blocks of different lengths, can be exported in tests too.
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>

#include "d3plot/DESHandler.h"
#include "io/core/AttributeKind.h"
#include "io/core/EntityType.h"
#include "io/core/GridProxy.h"
#include "io/xdmf/Exporter.h"

namespace app {

template <class Particles>
void exportParticleVariables(korvelqd::io::xdmf::Exporter& exporter, const GridProxy& mesh,
                             const Particles& des) {
  const std::string where = "app::StateExporter::exportDESVariables_:";
  const std::int64_t w = des.wordSize();
  if (w != 4 && w != 8) throw std::runtime_error(where + "Unknown wordSize(=" + std::to_string(w) + ")");
  const std::size_t n = des.numVarsPerParticle();
  if (n == 0) return;
  const std::int64_t p = des.numParticles();

  // Each block holds one value per particle; the exporter takes one per mesh node.
  const bool fitsMesh = p >= 0 && static_cast<std::uint64_t>(p) == mesh.numNodes;
  if (!fitsMesh)
    std::cerr << "(WW) " << where << " The state holds " << p << " particles, the particle mesh "
              << mesh.numNodes << " nodes; the particle state variables are not written." << std::endl;

  for (std::size_t i = 0; i < n; ++i) {
    if (des.numValues(i) != p)
      throw std::runtime_error(where + "Inconsistent sizes: varLength(=" + std::to_string(des.numValues(i)) +
                               ") != numParticles(=" + std::to_string(p) + ")");
    const DESFlag_F form = des.variableType(i);
    const bool integer = form == DESFlag_F::INTEGER || form == DESFlag_F::INTEGER_ARRAY;
    const bool real = form == DESFlag_F::REAL || form == DESFlag_F::REAL_ARRAY;
    if (!integer && !real)
      throw std::runtime_error(where + "This data type(=" + to_string(form) +
                               ") is currently not supported!");
    if (!fitsMesh) continue;

    // The raw words go out as they are.
    const char* block = p == 0 ? nullptr : des.dataBlock(i);
    const std::string& name = des.variableName(i);
    if (integer && w == 8)
      exporter.writeField<std::int64_t>(name, EntityType::Node, AttributeKind::Scalar,
                                        reinterpret_cast<const std::int64_t*>(block));
    else if (integer)
      exporter.writeField<std::int32_t>(name, EntityType::Node, AttributeKind::Scalar,
                                        reinterpret_cast<const std::int32_t*>(block));
    else if (w == 8)
      exporter.writeField<double>(name, EntityType::Node, AttributeKind::Scalar,
                                  reinterpret_cast<const double*>(block));
    else
      exporter.writeField<float>(name, EntityType::Node, AttributeKind::Scalar,
                                 reinterpret_cast<const float*>(block));
  }
}

}  // namespace app
