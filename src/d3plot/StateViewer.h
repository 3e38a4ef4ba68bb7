#pragma once
// The fields of one state that fit one mesh: cell fields of the mesh's
// dimension with one value group per cell, node fields with one value group per
// node. The solid mesh holds the solids first, then the thick shells; fields of
// either class alone are joined into fields of the whole mesh (see select_).
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "d3plot/State.h"

class StateViewer {
 public:
  using FieldRef = std::shared_ptr<d3plot::detail::Field_<double>>;
  using const_iterator = std::vector<FieldRef>::const_iterator;

  // `numThickShells`: the last cells of the solid mesh (dimFrom 3) that are
  // thick shells; 0 for every other mesh. The state must outlive the viewer.
  StateViewer(std::uint64_t dimFrom, std::uint64_t numNodes, std::uint64_t numElements,
              const d3plot::detail::State_<double>& state, std::uint64_t numThickShells = 0);
  StateViewer(std::uint64_t, std::uint64_t, std::uint64_t, const d3plot::detail::State_<double>&&,
              std::uint64_t = 0) = delete;

  const_iterator begin() const { return selection_.begin(); }
  const_iterator end() const { return selection_.end(); }
  std::uint64_t size() const { return selection_.size(); }

  std::uint64_t dimFrom() const { return dimFrom_; }
  std::uint64_t numNodes() const { return numNodes_; }
  std::uint64_t numElements() const { return numElements_; }

 private:
  void select_();

  std::uint64_t dimFrom_;
  std::uint64_t numNodes_;
  std::uint64_t numElements_;
  const d3plot::detail::State_<double>* state_;
  std::vector<FieldRef> selection_;
  std::uint64_t numThickShells_;
};

std::ostream& operator<<(std::ostream& os, const StateViewer& viewer);
