/*
 * Opens a database and builds meshes, mesh views and parts from its geometry. The public
 * constructors all end in the private one, where each stage feeds the next, from geometry reader
 * to meshes to parts, with the state reader last and only on request.
 */
#include "convert/Model.h"

#include <ostream>
#include <utility>

#include "convert/RootHeader.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/StateParser.h"

namespace app {

namespace {

std::unique_ptr<d3plot::Database> openGeometry(const std::filesystem::path& root,
                                               const d3plot::HeaderParser* header,
                                               d3plot::Description description) {
  // Stops at the geometry whatever was asked for; the constructor opens the states once the meshes
  // stand.
  constexpr auto upTo = d3plot::Database::Stage::Geometry;
  if (header) return std::make_unique<d3plot::Database>(root, *header, description, upTo);
  return std::make_unique<d3plot::Database>(root, upTo);
}

}  // namespace

Model::Model(const std::filesystem::path& root, d3plot::Database::Stage upTo)
    : Model(root, nullptr, d3plot::Description{}, upTo) {}

Model::Model(const std::filesystem::path& root, const d3plot::HeaderParser& header,
             d3plot::Description description)
    : Model(root, &header, description, d3plot::Database::Stage::States) {}

Model::Model(const std::filesystem::path& root, const RootHeader& header, std::ostream& out, bool verbose,
             qdcore::WarningSink warn, d3plot::StopCheck stop)
    : Model(root, header.parser(), d3plot::Description{&out, verbose, warn, std::move(stop)}) {}

Model::Model(const std::filesystem::path& root, const d3plot::HeaderParser* header,
             d3plot::Description description, d3plot::Database::Stage upTo)
    : database_(openGeometry(root, header, description)) {
  d3plot::Database& db = *database_;
  grids_ = std::make_unique<Grids>(db.headerParser().header(), db.grid(), db.tet10(), db.desGeometry());
  // Must follow the construction of the meshes, which reads the arrays freed here.
  db.releaseGrid();
  // The views are packed, so their index is no dimension: with only shells and solids, index 0 is
  // dimension 2 and index 1 is dimension 3.
  for (std::uint64_t d = 0; d <= 3; ++d)
    if (grids_->hasDim(d)) meshes_.push_back(grids_->proxy(d));
  if (db.narbs())
    parts_.emplace(db.titles(), *grids_, *db.narbs());
  else
    parts_.emplace(db.titles(), *grids_);
  if (description.out && description.verbose) *description.out << parts_->partInfo() << std::endl;
  if (upTo == d3plot::Database::Stage::States) db.openStates();
}

const std::filesystem::path& Model::root() const { return database_->root(); }

// Needs the state reader, which the constructor does not open for a model built up to Geometry.
std::uint64_t Model::maxNumStates() const {
  return static_cast<std::uint64_t>(database_->states().maxNumStates());
}

}  // namespace app
