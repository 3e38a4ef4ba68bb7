/*
 * Defines the export functions for states, beams, particles, parts and global variables; each one
 * throws std::logic_error carrying its own qualified name. The parameters are unnamed because none
 * is read, so the exporter is untouched when the exception leaves.
 */
#include "apps/StateExporter.h"

#include <stdexcept>

#include "io/xdmf/Exporter.h"

namespace app {

namespace {

// Being noreturn, it lets the compiler treat the end of each caller as unreachable.
// std::logic_error derives from std::exception, so a handler for that type receives the text.
[[noreturn]] void notImplemented(const char* what) {
  throw std::logic_error(std::string(what) + ": not implemented");
}

}  // namespace

void StateExporter::exportStep(Exporter&, const GridProxy&, const State&, std::uint64_t, NodeMapView,
                               std::uint64_t) const {
  notImplemented("app::StateExporter::exportStep");
}

void StateExporter::exportBeams(Exporter&, const BeamData&, bool) const {
  notImplemented("app::StateExporter::exportBeams");
}

void StateExporter::exportGlobalNodeIds_(Exporter&, std::uint64_t, NodeMapView) const {
  notImplemented("app::StateExporter::exportGlobalNodeIds_");
}

void StateExporter::exportDES_(Exporter&, const GridProxy&, const DESState&, std::uint64_t) const {
  notImplemented("app::StateExporter::exportDES_");
}

void StateExporter::exportDESGeometry_(Exporter&, const GridProxy&, const DESState&, std::uint64_t) const {
  notImplemented("app::StateExporter::exportDESGeometry_");
}

void StateExporter::exportDESVariables_(Exporter&, const GridProxy&, const DESState&) const {
  // exportParticleVariables starts its errors with this same name; the words after the colon tell
  // the two sources apart.
  notImplemented("app::StateExporter::exportDESVariables_");
}

void exportState(korvelqd::io::xdmf::Exporter&, const GridProxy&, const d3plot::detail::State_<double>&,
                 std::uint64_t) {
  notImplemented("app::exportState");
}

void exportParts(korvelqd::io::xdmf::Exporter&, std::uint64_t, const PartsHandler*, std::optional<std::uint64_t>) {
  notImplemented("app::exportParts");
}

void exportGlobalVars(korvelqd::io::xdmf::Exporter&, const d3plot::detail::State_<double>&, std::uint64_t,
                      std::uint64_t, std::int64_t, bool*) {
  // The bool behind the last pointer is not written.
  notImplemented("app::exportGlobalVars");
}

}  // namespace app
