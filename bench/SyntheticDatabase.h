#pragma once
// The large synthetic database of the benchmarks: a square plate of side^2
// nodes and (side-1)^2 shells (stresses at 3 layers, positions, velocities,
// accelerations, shell deletion words), one state per family file, 4-byte words.
#include <cstdint>
#include <filesystem>

namespace bench {

struct SyntheticDatabase {
  std::int64_t side = 1001;  // nodes per side
  std::int64_t states = 50;

  std::int64_t nodes() const { return side * side; }
  std::int64_t shells() const { return (side - 1) * (side - 1); }
  // Words of the geometry (coordinates and shell connectivity) and of one state.
  std::int64_t geometryWords() const;
  std::int64_t stateWords() const;

  // Writes the root `root` and the family files root01, root02, ...
  void write(const std::filesystem::path& root) const;
};

}  // namespace bench
