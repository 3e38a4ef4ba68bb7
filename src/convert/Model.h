#pragma once
// A d3plot database opened for conversion: its readers, one mesh per
// dimension with their node mapping, and the parts. The readers are built in
// the order the conversion needs them, the meshes and parts between the
// geometry readers and the state reader; the geometry reader's arrays go once
// the meshes hold their copies.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "convert/Grids.h"
#include "convert/PartsHandler.h"
#include "core/GridProxy.h"
#include "core/Warnings.h"
#include "d3plot/Database.h"

namespace app {

class RootHeader;

class Model {
 public:
  // Opens `root` without a description; up to the meshes and parts only, or
  // with the state reader.
  explicit Model(const std::filesystem::path& root,
                 d3plot::Database::Stage upTo = d3plot::Database::Stage::States);
  // Opens `root` with the header parser of the root, which outlives the model;
  // with `verbose` the parts' dump follows the geometry's description.
  Model(const std::filesystem::path& root, const d3plot::HeaderParser& header,
        d3plot::Description description);
  // Opens `root`, whose control words `header` checked, describing it to `out`
  // (with `verbose` the dumps too); warnings go to `warn`. `stop`, when given,
  // is asked during the scans of the files.
  Model(const std::filesystem::path& root, const RootHeader& header, std::ostream& out, bool verbose,
        qdcore::WarningSink warn, d3plot::StopCheck stop = {});
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  d3plot::Database& database() { return *database_; }
  const d3plot::Database& database() const { return *database_; }
  const Grids& grids() const { return *grids_; }
  const PartsHandler& parts() const { return *parts_; }
  // The view of every mesh that has cells or nodes, in increasing dimension.
  const std::vector<GridProxy>& meshes() const { return meshes_; }

  // The root as the family handler names it.
  const std::filesystem::path& root() const;
  // The state slots the family holds, end-of-states markers included.
  std::uint64_t maxNumStates() const;

 private:
  Model(const std::filesystem::path& root, const d3plot::HeaderParser* header,
        d3plot::Description description, d3plot::Database::Stage upTo);

  std::unique_ptr<d3plot::Database> database_;
  std::unique_ptr<Grids> grids_;
  std::optional<PartsHandler> parts_;
  std::vector<GridProxy> meshes_;
};

}  // namespace app
