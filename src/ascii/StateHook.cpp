#include "ascii/StateHook.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "ascii/Parser.h"
#include "ascii/Spcforc.h"

namespace ascii {

namespace {

const std::string kClass = "ascii::StateHook";

// The time of the block whose forces belong to a state at time t: the latest
// block b with b <= t + 1e-5 * max(|t|, |b|), or the first block when t lies
// before all. State times are mostly single precision and spcforc prints about
// six significant digits, so a block printed at the state's own output time
// may lie a little after it.
double blockTimeFor(const Spcforc& reader, double t) {
  constexpr double kRelative = 1e-5;
  // For t >= 0 the bound is reached where b = t + kRelative * b; below 0 |t| is the larger.
  const double bound = t >= 0.0 ? t / (1.0 - kRelative) : t * (1.0 - kRelative);
  return reader.floorTime(bound);
}

}  // namespace

StateHook::StateHook(const std::unique_ptr<Parser>* parser, std::vector<std::int64_t> userNodes,
                     qdcore::WarningSink warn)
    : parser_(parser), userNodes_(std::move(userNodes)), warn_(warn) {}

void StateHook::apply(const GridProxy& mesh, const NodeMapView& nodes, d3plot::detail::State& state,
                      std::uint64_t step) {
  if (parser_ == nullptr || !*parser_) return;
  applySpcforc_(mesh, nodes, state, step);
}

void StateHook::applySpcforc_(const GridProxy& mesh, const NodeMapView& nodes, d3plot::detail::State& state,
                              std::uint64_t step) {
  const std::unique_ptr<Spcforc>& reader = (*parser_)->spcforc();
  if (!reader || mesh.dimWorld != 3 || mesh.dimMesh != 3) return;
  addSpcforcField_(mesh, nodes, reader, state, step);
}

void StateHook::addSpcforcField_(const GridProxy& mesh, const NodeMapView& nodes,
                                 const std::unique_ptr<Spcforc>& reader, d3plot::detail::State& state,
                                 std::uint64_t step) {
  if (reader->empty()) {
    if (!warnedEmpty_)
      warn_(kClass, ": The spcforc file holds no output time. SPCFORC is skipped!");
    warnedEmpty_ = true;
    return;
  }
  if (nodes.nodes().size() != mesh.numNodes)
    throw std::runtime_error(kClass + "::addSpcforcField_: The node view holds " +
                             std::to_string(nodes.nodes().size()) + " nodes, the mesh " +
                             std::to_string(mesh.numNodes) + ".");
  const double t = blockTimeFor(*reader, state.time);

  d3plot::detail::Field field;
  field.entity = EntityType::Node;
  field.name = "SPCFORC";
  field.dimFrom = static_cast<std::int64_t>(mesh.dimMesh);
  field.dimTo = static_cast<std::int64_t>(mesh.dimWorld);
  field.rank = 1;
  field.dims = {mesh.dimWorld};
  field.data.assign(mesh.dimWorld * mesh.numNodes, 0.0);

  if (lastStep_ && t == lastTime_) {
    // The step that holds these forces is in the same output.
    field.link.to(*lastStep_);
  } else {
    const NodeForceMap& block = reader->view(t);
    const std::array<double, 3>& fallback = (*parser_)->parameters().spcforc.default_force;
    for (std::uint64_t i = 0; i < mesh.numNodes; ++i) {
      double* out = field.data.data() + 3 * i;
      const std::optional<std::int64_t> index = spcforcIndex_(nodes, i);
      if (!index || !Spcforc::force(static_cast<std::uint64_t>(*index), block, out))
        std::copy(fallback.begin(), fallback.end(), out);
    }
    lastTime_ = t;
    lastStep_ = step;
  }
  state.addField_(std::move(field));
}

std::optional<std::int64_t> StateHook::spcforcIndex_(const NodeMapView& nodes, std::uint64_t i) {
  const std::int64_t internal = nodes.nodes()[i];
  if (userNodes_.empty()) return internal - 1;
  if (internal < 1 || static_cast<std::uint64_t>(internal) > userNodes_.size())
    throw std::runtime_error(kClass + "::spcforcIndex_: Node " + std::to_string(internal) +
                             " has no user node number (" + std::to_string(userNodes_.size()) + " given).");
  const std::int64_t user = userNodes_[static_cast<std::size_t>(internal - 1)];
  if (user == std::numeric_limits<std::int64_t>::min()) {
    if (!warnedUserNumber_)
      warn_(kClass, ": Node ", internal, " has the user node number ", user,
            ", which no spcforc line can name. It takes the default force.");
    warnedUserNumber_ = true;
    return std::nullopt;
  }
  return user - 1;
}

}  // namespace ascii
