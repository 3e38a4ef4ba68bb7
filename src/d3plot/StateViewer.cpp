#include "d3plot/StateViewer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>

using d3plot::detail::Field_;

namespace {

const std::string kClass = "StateViewer::";

using Field = Field_<double>;

// Whether `values` is exactly `components` x `count`.
bool holds(std::uint64_t values, std::uint64_t components, std::uint64_t count) {
  std::uint64_t expected;
  return !__builtin_mul_overflow(components, count, &expected) && values == expected;
}

// Names of the thick-shell quantities and their deletion table; they tell a
// thick-shell field from a solid field of the same length.
bool isThickShellName(const std::string& name) {
  static const std::array<const char*, 10> names = {
      "Stress(mid)",   "EffPlasticStrain(mid)",   "Stress(inner)", "EffPlasticStrain(inner)",
      "Stress(outer)", "EffPlasticStrain(outer)", "Strain(inner)", "Strain(outer)",
      "StrainEnergyDensity", "NELT_DELETION_TABLE"};
  return std::find(names.begin(), names.end(), name) != names.end();
}

enum class Cover { None, Mesh, Solids, ThickShells };

// A field of one class of the solid mesh, waiting for the field of the other
// class with the same name and components; it takes the selection slot of the
// earlier of the two.
struct Part {
  std::size_t slot;
  const Field* solids = nullptr;
  const Field* thickShells = nullptr;
};

bool sameQuantity(const Field& a, const Field& b) { return a.name == b.name && a.dims == b.dims; }

// The field over the whole solid mesh: the solid values, then the thick-shell
// values; NaN for the cells of a class that lacks the field.
Field joined(const Part& part, std::uint64_t numSolids, std::uint64_t numThickShells) {
  const Field& first = part.solids ? *part.solids : *part.thickShells;
  const std::uint64_t d = first.dims.front();
  Field f;
  f.entity = first.entity;
  f.name = first.name;
  f.dimFrom = first.dimFrom;
  f.dimTo = first.dimTo;
  f.rank = first.rank;
  f.dims = first.dims;
  const auto solidValues = static_cast<std::ptrdiff_t>(numSolids * d);
  f.data.assign((numSolids + numThickShells) * d, std::numeric_limits<double>::quiet_NaN());
  if (part.solids) std::copy(part.solids->data.begin(), part.solids->data.end(), f.data.begin());
  if (part.thickShells)
    std::copy(part.thickShells->data.begin(), part.thickShells->data.end(), f.data.begin() + solidValues);
  // Same values as in the linked step only when every part links to that step.
  const bool linked = (!part.solids || part.solids->link.active()) &&
                      (!part.thickShells || part.thickShells->link.active()) &&
                      (!part.solids || !part.thickShells ||
                       part.solids->link.target() == part.thickShells->link.target());
  if (linked) f.link.to(first.link.target());
  return f;
}

}  // namespace

StateViewer::StateViewer(std::uint64_t dimFrom, std::uint64_t numNodes, std::uint64_t numElements,
                         const d3plot::detail::State_<double>& state, std::uint64_t numThickShells)
    : dimFrom_(dimFrom), numNodes_(numNodes), numElements_(numElements), state_(&state),
      numThickShells_(numThickShells) {
  if (numThickShells != 0 && dimFrom != 3)
    throw std::runtime_error(kClass + "StateViewer: thick shells belong to the mesh of dimension 3, not " +
                             std::to_string(dimFrom));
  if (numThickShells > numElements)
    throw std::runtime_error(kClass + "StateViewer: " + std::to_string(numThickShells) +
                             " thick shells exceed the " + std::to_string(numElements) + " cells of the mesh");
  select_();
}

// Cell fields of the mesh's dimension are taken when they have one value group
// per cell. On a solid mesh with solids and thick shells, a field of one class
// (one value group per cell of that class) is joined with the field of the
// other class of the same name and components, or widened with NaN when the
// other class has none. When both classes have the same number of cells, the
// thick-shell quantities are told by name, and a repeated other name is taken
// as the solid field first, then the thick-shell field. Node fields are taken
// when they have one value group per node of the mesh.
void StateViewer::select_() {
  const std::uint64_t numSolids = numElements_ - numThickShells_;
  const bool twoClasses = numSolids > 0 && numThickShells_ > 0;
  selection_.reserve(state_->fields.size());
  std::vector<Part> parts;

  auto waitingPartner = [&](const Field& f, Cover cls) -> Part* {
    for (Part& p : parts) {
      const Field* other = cls == Cover::Solids ? p.thickShells : p.solids;
      const Field* same = cls == Cover::Solids ? p.solids : p.thickShells;
      if (other && !same && sameQuantity(*other, f)) return &p;
    }
    return nullptr;
  };

  for (const auto& ref : state_->fields) {
    const Field& f = *ref;
    if (f.dims.empty()) continue;
    const std::uint64_t d = f.dims.front();
    const std::uint64_t values = f.data.size();
    Cover cover = Cover::None;
    if (f.entity == EntityType::Node) {
      if (holds(values, d, numNodes_)) cover = Cover::Mesh;
    } else if (f.entity == EntityType::Cell && f.dimFrom >= 0 && static_cast<std::uint64_t>(f.dimFrom) == dimFrom_) {
      if (holds(values, d, numElements_)) {
        cover = Cover::Mesh;
      } else if (twoClasses) {
        const bool solidFit = holds(values, d, numSolids);
        const bool thickFit = holds(values, d, numThickShells_);
        if (solidFit && thickFit) {
          const bool thick = isThickShellName(f.name) || waitingPartner(f, Cover::ThickShells) != nullptr;
          cover = thick ? Cover::ThickShells : Cover::Solids;
        } else if (solidFit) {
          cover = Cover::Solids;
        } else if (thickFit) {
          cover = Cover::ThickShells;
        }
      }
    }

    if (cover == Cover::None) continue;
    if (cover == Cover::Mesh) {
      selection_.push_back(ref);
      continue;
    }
    Part* part = waitingPartner(f, cover);
    if (!part) {
      parts.push_back(Part{selection_.size()});
      selection_.emplace_back();
      part = &parts.back();
    }
    (cover == Cover::Solids ? part->solids : part->thickShells) = &f;
  }

  for (const Part& p : parts)
    selection_[p.slot] = std::make_shared<Field>(joined(p, numSolids, numThickShells_));
}

std::ostream& operator<<(std::ostream& os, const StateViewer& viewer) {
  os << "StateViewer.dimFrom     = " << viewer.dimFrom() << "\n";
  os << "StateViewer.numNodes    = " << viewer.numNodes() << "\n";
  os << "StateViewer.numElements = " << viewer.numElements() << "\n";
  os << "StateViewer.numStates   = " << viewer.size() << "\n";
  for (const auto& field : viewer) os << *field << "\n";
  return os;
}
