/*
 * Writes one state of a mesh through the exporter, as data or as links to a step already written.
 * exportStep checks the node view, then sends the state's fields, the particle data and the node
 * numbers in that order; beams, parts and global variables have their own entry points. The
 * particle path first finds the mesh node of each particle and passes these slots on to the
 * geometry and variable writers. firstStep decides between data and links for node numbers and
 * particle geometry, so it must be set before the first state of a mesh is exported.
 */
#include "convert/StateExporter.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/ParticleVariables.h"
#include "d3plot/DESState.h"
#include "d3plot/StateViewer.h"
#include "core/AttributeKind.h"
#include "core/EntityType.h"
#include "convert/PartsHandler.h"
#include "io/xdmf/Exporter.h"

namespace app {

namespace {

using korvelqd::io::xdmf::Exporter;
using Field = d3plot::detail::Field_<double>;

// Fields of 1, 3, 6 or 9 components have a kind; another count throws and ends the export of the
// state.
AttributeKind kindOf(std::uint64_t components) {
  if (const auto kind = attributeKindOf(components)) return *kind;
  throw std::runtime_error("exportState():Unknwon dimension(=" + std::to_string(components) + ") occured!");
}

// The first value of a list, or null for an empty one (the exporter refuses null).
template <class List>
auto valuesOf(const List& list) -> decltype(list.data()) {
  return list.empty() ? nullptr : list.data();
}

// Node positions minus the mesh's coordinates, over exactly the mesh's nodes, into `out`.
void displacement(const Field& deformed, const GridProxy& mesh, std::vector<double>& out) {
  const std::uint64_t d = deformed.dims.front();
  out.resize(mesh.numNodes * d);
  for (std::uint64_t k = 0; k < mesh.numNodes; ++k)
    for (std::uint64_t c = 0; c < d; ++c) {
      // A component beyond the mesh's world dimension has the initial value 0. With d = 3 and
      // dimWorld = 2, node 4 fills out[12] to out[14]: the first two subtract coordinates[8] and
      // coordinates[9], the third keeps the deformed value.
      const double initial = c < mesh.dimWorld ? mesh.coordinates[k * mesh.dimWorld + c] : 0.0;
      out[k * d + c] = deformed.data[k * d + c] - initial;
    }
}

void writeGlobal(Exporter& exporter, const std::string& name, AttributeKind kind, const double* values) {
  exporter.writeGlobalVars(name, kind, values, 1);
}

}  // namespace

// --- state fields --------------------------------------------------------------

void exportState(Exporter& exporter, const GridProxy& mesh, const d3plot::detail::State_<double>& state,
                 std::vector<double>& displacementBuffer, std::uint64_t numThickShells) {
  const StateViewer viewer(mesh.dimMesh, mesh.numNodes, mesh.numEntities, state, numThickShells);
  for (const StateViewer::FieldRef& ref : viewer) {
    const Field& field = *ref;
    // Below, the first extent alone gives the number of components, so fields of another rank are
    // passed over.
    if (field.rank != 1) continue;
    const AttributeKind kind = kindOf(field.dims.front());
    if (field.link.active())
      exporter.linkField(field.name, field.entity, kind, field.link.target());
    else
      exporter.writeField<double>(field.name, field.entity, kind, valuesOf(field.data));

    // The viewer hands out node fields of exactly one value group per mesh node.
    if (field.name == "DeformedState" && field.entity == EntityType::Node) {
      // The buffer is refilled here for each state and keeps its capacity, which spares an
      // allocation per step.
      displacement(field, mesh, displacementBuffer);
      exporter.writeField<double>("Displacement", field.entity, kind, valuesOf(displacementBuffer));
    }
  }
}

// --- one step ------------------------------------------------------------------

void StateExporter::exportStep(Exporter& exporter, const GridProxy& mesh, const State& state,
                               std::uint64_t step, NodeMapView nodes, std::uint64_t numThickShells) {
  // Checked before anything is written: the node numbers go to the exporter as a bare pointer,
  // without their count, so the count has to match the mesh here.
  if (nodes.nodes().size() != mesh.numNodes)
    throw std::runtime_error("app::StateExporter::exportStep: The node view holds " +
                             std::to_string(nodes.nodes().size()) + " nodes, the mesh " +
                             std::to_string(mesh.numNodes) + ".");
  exportState(exporter, mesh, state, displacement_, numThickShells);
  // Particles belong to the mesh of dimension 0; for the other meshes of the same state they are
  // skipped.
  if (state.desState && mesh.dimMesh == 0) exportDES_(exporter, mesh, *state.desState, step, nodes);
  exportGlobalNodeIds_(exporter, step, nodes);
}

void StateExporter::exportGlobalNodeIds_(Exporter& exporter, std::uint64_t step, NodeMapView nodes) const {
  // The first step itself writes the data. With firstStep = 2, step 2 writes and step 3 links to
  // step 2.
  if (firstStep < step)
    exporter.linkField("globalDynaNodeIds", EntityType::Node, AttributeKind::Scalar, firstStep);
  else
    exporter.writeField<std::int64_t>("globalDynaNodeIds", EntityType::Node, AttributeKind::Scalar,
                                      valuesOf(nodes.nodes()));
}

void StateExporter::exportBeams(Exporter& exporter, const BeamData& beams, bool link) const {
  // These names run parallel to the value lists further down, so a change of order has to be made
  // in both.
  const char* const reals[] = {"BEAM_length", "BEAM_width", "BEAM_height"};
  const char* const integers[] = {"BEAM_type", "BEAM_matid", "BEAM_orientationNode"};
  if (link) {
    for (const char* name : reals)
      exporter.linkField(name, EntityType::Cell, AttributeKind::Scalar, firstStep);
    for (const char* name : integers)
      exporter.linkField(name, EntityType::Cell, AttributeKind::Scalar, firstStep);
    return;
  }
  const std::vector<double>* realValues[] = {&beams.length, &beams.width, &beams.height};
  const std::vector<std::int64_t>* integerValues[] = {&beams.type, &beams.matid, &beams.orientationNode};
  for (std::size_t k = 0; k < 3; ++k)
    exporter.writeField<double>(reals[k], EntityType::Cell, AttributeKind::Scalar, valuesOf(*realValues[k]));
  for (std::size_t k = 0; k < 3; ++k)
    exporter.writeField<std::int64_t>(integers[k], EntityType::Cell, AttributeKind::Scalar,
                                      valuesOf(*integerValues[k]));
}

// --- particles -----------------------------------------------------------------

void StateExporter::exportDES_(Exporter& exporter, const GridProxy& mesh, const DESState& des,
                               std::uint64_t step, NodeMapView nodes) const {
  const auto slots = particleSlots(des.nodes(), nodes, mesh);
  // Without a slot for every particle neither geometry nor variables can be placed, so both are
  // left out together.
  if (!slots) {
    warn("app::StateExporter::exportDES_: The ", des.nodes().size(), " particles do not sit one each on the ",
         mesh.numNodes, " nodes of the particle mesh; the particle data are not written.");
    return;
  }
  exportDESGeometry_(exporter, mesh, des, step, *slots);
  exportDESVariables_(exporter, mesh, des, *slots);
}

namespace {

// One persistent particle array, on the particles' nodes; written only when it
// holds one value per mesh node.
template <class T>
void writeParticleArray(Exporter& exporter, const char* name, d3plot::ConstView<T> values,
                        const GridProxy& mesh, const std::vector<std::uint64_t>& slots,
                        const qdcore::WarningSink& warn) {
  // Only the pointer and the slots are passed on below, so the length has to be settled here.
  if (values.size() != mesh.numNodes) {
    warn("app::StateExporter::exportDESGeometry_: '", name, "' holds ", values.size(), " values for the ",
         mesh.numNodes, " nodes of the particle mesh; it is not written.");
    return;
  }
  writeOnParticleNodes<T>(exporter, name, values.data(), slots);
}

}  // namespace

void StateExporter::exportDESGeometry_(Exporter& exporter, const GridProxy& mesh, const DESState& des,
                                       std::uint64_t step, const std::vector<std::uint64_t>& slots) const {
  if (firstStep < step) {
    // Linked as far as they were written.
    const std::size_t sizes[] = {des.partIds().size(), des.radius().size(), des.mass().size(),
                                 des.inertia().size()};
    // sizes and names share one order. A link needs a target, so an array of the wrong length,
    // which was not written on the first step, gets no link; this relies on the lengths being the
    // same in every state.
    const char* const names[] = {"PartId", "Radius", "Mass", "Inertia"};
    for (std::size_t k = 0; k < 4; ++k)
      if (sizes[k] == mesh.numNodes)
        exporter.linkField(names[k], EntityType::Node, AttributeKind::Scalar, firstStep);
    return;
  }
  writeParticleArray(exporter, "PartId", des.partIds(), mesh, slots, warn);
  writeParticleArray(exporter, "Radius", des.radius(), mesh, slots, warn);
  writeParticleArray(exporter, "Mass", des.mass(), mesh, slots, warn);
  writeParticleArray(exporter, "Inertia", des.inertia(), mesh, slots, warn);
}

void StateExporter::exportDESVariables_(Exporter& exporter, const GridProxy& mesh, const DESState& des,
                                        const std::vector<std::uint64_t>& slots) const {
  exportParticleVariables(exporter, mesh, des, slots, warn);
}

// --- parts ---------------------------------------------------------------------

void exportParts(Exporter& exporter, std::uint64_t dim, const PartsHandler* parts,
                 std::optional<std::uint64_t> linkStep) {
  if (parts == nullptr || !parts->hasDim(dim)) return;
  const std::uint64_t count = parts->size(dim);
  // One entry's values at a time, in one buffer.
  std::vector<double> values;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string& name = parts->name(dim, i);
    // A link needs just the name, so the values are not computed in that case.
    if (linkStep) {
      exporter.linkField(name, EntityType::Cell, AttributeKind::Scalar, *linkStep);
    } else {
      parts->data(dim, i, values);
      exporter.writeField<double>(name, EntityType::Cell, AttributeKind::Scalar, valuesOf(values));
    }
  }
}

// --- global variables ----------------------------------------------------------

// LS-DYNA stores the whole-model values first (kinetic, internal and total
// energy, velocity), then per part and rigid body in blocks: all internal
// energies, all kinetic energies, all velocities (three each), all masses, all
// hourglass energies. Anything after that is rigid-wall data.
void exportGlobalVars(Exporter& exporter, const d3plot::detail::State_<double>& state, std::uint64_t numParts,
                      std::uint64_t numRbs, std::int64_t nglbv, bool* rigidWallsReported,
                      const qdcore::WarningSink& warn) {
  const std::vector<double>& v = state.globalVars;
  const std::uint64_t n = v.size();
  writeGlobal(exporter, "time", AttributeKind::Scalar, &state.time);

  // With six or fewer words, as many of the whole-model values as there are.
  const auto whole = [&](std::uint64_t available) {
    // Each test guards the last index read: with 5 values the three energies are written, but the
    // velocity, which takes v[3] to v[5], is not.
    if (available > 0) writeGlobal(exporter, "kinetic energy(PART_ALL)", AttributeKind::Scalar, &v[0]);
    if (available > 1) writeGlobal(exporter, "internal energy(PART_ALL)", AttributeKind::Scalar, &v[1]);
    if (available > 2) writeGlobal(exporter, "total energy(PART_ALL)", AttributeKind::Scalar, &v[2]);
    if (available > 5) writeGlobal(exporter, "rigid body velocity(PART_ALL)", AttributeKind::Vector, &v[3]);
  };
  if (nglbv <= 6) {
    // Bounded by the values present, so a state with 3 of them is read no further than v[2].
    whole(n < 6 ? n : 6);
    return;
  }

  const std::uint64_t bodies = numParts + numRbs;
  // Each body has 7 values: four scalars and a velocity of three. Two parts and one rigid body
  // give 7 * 3 + 6 = 27.
  const std::uint64_t expected = 7 * bodies + 6;
  if (n < expected)
    throw std::runtime_error(
        "app::exportGlobalVars:Cannot export global variables. Size of global variables(=" +
        std::to_string(n) + ") does not match the expected size(=" + std::to_string(expected) + ")");
  // Extra values are no error. With a flag the notice appears once for as long as the caller keeps
  // the flag set; without one it appears on each call.
  if (n > expected && (rigidWallsReported == nullptr || !*rigidWallsReported)) {
    warn("app::exportGlobalVars: The ", n - expected, " global values after the first ", expected,
         " are rigid-wall data; they are not exported.");
    if (rigidWallsReported != nullptr) *rigidWallsReported = true;
  }

  whole(6);
  // Here internal energy comes before kinetic energy, the reverse of the whole-model values. For 3
  // bodies the blocks start at 6, 9, 12, 21 and 24, and the last ends at 27.
  const double* internal = v.data() + 6;
  const double* kinetic = internal + bodies;
  const double* velocity = kinetic + bodies;
  const double* mass = velocity + 3 * bodies;
  const double* hourglass = mass + bodies;
  for (std::uint64_t k = 0; k < bodies; ++k) {
    // Names count from 0 in both groups: with 2 parts, k = 1 is PART_1 and k = 2 is RBS_0.
    const std::string suffix =
        k < numParts ? "(PART_" + std::to_string(k) + ")" : "(RBS_" + std::to_string(k - numParts) + ")";
    writeGlobal(exporter, "kinetic energy" + suffix, AttributeKind::Scalar, kinetic + k);
    writeGlobal(exporter, "internal energy" + suffix, AttributeKind::Scalar, internal + k);
    writeGlobal(exporter, "hourglass energy" + suffix, AttributeKind::Scalar, hourglass + k);
    writeGlobal(exporter, "rigid body velocity" + suffix, AttributeKind::Vector, velocity + 3 * k);
    writeGlobal(exporter, "mass" + suffix, AttributeKind::Scalar, mass + k);
  }
}

}  // namespace app
