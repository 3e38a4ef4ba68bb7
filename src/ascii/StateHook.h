#pragma once
// Adds the spcforc forces as the node vector "SPCFORC" to the exported states
// of the solid mesh.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "d3plot/State.h"
#include "core/GridProxy.h"
#include "core/NodeMapView.h"
#include "core/Warnings.h"

class Spcforc;

namespace ascii {

class Parser;

class StateHook {
 public:
  // `parser`: the caller's owning slot of the parser, read at every call; it
  // must outlive the hook. `userNodes`: the database's user node numbers in
  // internal node order (NUSERN of the arbitrary numbering), empty when the
  // database has none; the spcforc file lists user node numbers. Warnings go
  // to `warn`.
  explicit StateHook(const std::unique_ptr<Parser>* parser, std::vector<std::int64_t> userNodes = {},
                     qdcore::WarningSink warn = {});

  // Appends "SPCFORC" to `state` when the slot holds a parser and `mesh` is a
  // solid mesh in three dimensions. `nodes` is the mesh's node view (local node
  // i is database node nodes.nodes()[i]); `step` is the index under which the
  // state will be exported: a later state whose forces are those written last
  // gets a field linked to that step instead of the values.
  void apply(const GridProxy& mesh, const NodeMapView& nodes, d3plot::detail::State& state,
             std::uint64_t step);

 private:
  void applySpcforc_(const GridProxy& mesh, const NodeMapView& nodes, d3plot::detail::State& state,
                     std::uint64_t step);
  void addSpcforcField_(const GridProxy& mesh, const NodeMapView& nodes,
                        const std::unique_ptr<Spcforc>& reader, d3plot::detail::State& state,
                        std::uint64_t step);
  // The spcforc node index (user node number - 1) of local node i of the mesh;
  // none, after a warning the first time, for a user number without an index.
  std::optional<std::int64_t> spcforcIndex_(const NodeMapView& nodes, std::uint64_t i);

  double lastTime_ = -1.0;
  const std::unique_ptr<Parser>* parser_;
  std::vector<std::int64_t> userNodes_;
  std::optional<std::uint64_t> lastStep_;  // step whose "SPCFORC" holds the forces of lastTime_
  bool warnedEmpty_ = false;
  bool warnedUserNumber_ = false;
  qdcore::WarningSink warn_;
};

}  // namespace ascii
