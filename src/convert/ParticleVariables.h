#pragma once
// The per-state particle variables of the particle mesh, one node scalar field
// each, written from the raw words in the database's word size on the nodes of
// the particles. A template over the particle record (DESState's accessors) so
// that records DESState cannot make, such as blocks of different lengths, can
// be exported in tests too.
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3plot/ConstView.h"
#include "d3plot/DESHandler.h"
#include "core/AttributeKind.h"
#include "core/EntityType.h"
#include "core/GridProxy.h"
#include "core/NodeMapView.h"
#include "core/Warnings.h"
#include "io/xdmf/Exporter.h"

namespace app {

// The mesh node (local index) of each particle, from the particles' node
// numbers and the particle mesh's node view; none when the particles do not
// sit one each on the mesh's nodes.
inline std::optional<std::vector<std::uint64_t>> particleSlots(
    d3plot::ConstView<std::int64_t> particleNodes, const NodeMapView& nodes, const GridProxy& mesh) {
  if (particleNodes.size() != mesh.numNodes || nodes.nodes().size() != mesh.numNodes) return std::nullopt;
  std::vector<std::uint64_t> slots;
  slots.reserve(particleNodes.size());
  std::vector<bool> taken(particleNodes.size(), false);
  for (const std::int64_t node : particleNodes) {
    if (node < 1 || static_cast<std::uint64_t>(node) > nodes.nodeCount()) return std::nullopt;
    const std::int64_t local = nodes.localIndex(node);
    const auto slot = static_cast<std::size_t>(local);
    if (local < 0 || slot >= taken.size() || taken[slot]) return std::nullopt;
    taken[slot] = true;
    slots.push_back(static_cast<std::uint64_t>(local));
  }
  return slots;
}

// Values of type T, one per particle at `words` (raw, possibly unaligned),
// written as the node field `name`: particle j's value on node slots[j].
template <class T>
void writeOnParticleNodes(korvelqd::io::xdmf::Exporter& exporter, const std::string& name,
                          const void* words, const std::vector<std::uint64_t>& slots) {
  std::vector<T> values(slots.size());
  const auto* bytes = static_cast<const char*>(words);
  for (std::size_t j = 0; j < slots.size(); ++j)
    std::memcpy(&values[slots[j]], bytes + j * sizeof(T), sizeof(T));
  const T* data = values.empty() ? nullptr : values.data();  // the exporter refuses none
  exporter.writeField<T>(name, EntityType::Node, AttributeKind::Scalar, data);
}

// `slots` holds the mesh node of each particle (particleSlots).
template <class Particles>
void exportParticleVariables(korvelqd::io::xdmf::Exporter& exporter, const GridProxy& mesh,
                             const Particles& des, const std::vector<std::uint64_t>& slots,
                             const qdcore::WarningSink& warn = {}) {
  const std::string where = "app::StateExporter::exportDESVariables_:";
  const std::int64_t w = des.wordSize();
  if (w != 4 && w != 8) throw std::runtime_error(where + "Unknown wordSize(=" + std::to_string(w) + ")");
  const std::size_t n = des.numVarsPerParticle();
  if (n == 0) return;
  const std::int64_t p = des.numParticles();

  // Each block holds one value per particle; the exporter takes one per mesh node.
  const bool fitsMesh = p >= 0 && static_cast<std::uint64_t>(p) == mesh.numNodes;
  if (!fitsMesh)
    warn(where, " The state holds ", p, " particles, the particle mesh ", mesh.numNodes,
         " nodes; the particle state variables are not written.");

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
    if (slots.size() != mesh.numNodes)
      throw std::runtime_error(where + "No mesh node for each of the " + std::to_string(p) + " particles");

    // The raw words go out as they are, each on its particle's node.
    const char* block = p == 0 ? nullptr : des.dataBlock(i);
    const std::string& name = des.variableName(i);
    if (integer && w == 8)
      writeOnParticleNodes<std::int64_t>(exporter, name, block, slots);
    else if (integer)
      writeOnParticleNodes<std::int32_t>(exporter, name, block, slots);
    else if (w == 8)
      writeOnParticleNodes<double>(exporter, name, block, slots);
    else
      writeOnParticleNodes<float>(exporter, name, block, slots);
  }
}

}  // namespace app
