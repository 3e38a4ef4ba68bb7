#pragma once
// Model shapes of the conversion benchmark beside the plate, written by the
// d3plot fixture writer (4-byte words):
//
// - PartModel: solids and shells with stresses, positions, velocities,
//   accelerations and element deletion words (elements erode as time goes
//   on), the elements spread over `parts` parts, one state per family file.
//   64 blocks of 24 x 24 x 4 solids and 8 plates of 77 x 76 shells, each with
//   its own nodes: 248,048 nodes, 147,456 solids, 46,816 shells, 19.9 MB per
//   state. Three quarters of the parts hold solids, the rest shells.
// - TinyModel: one triangular shell on 3 nodes, many small states, all of them
//   in the first family file, or each in a family file of its own (as LS-DYNA
//   writes states larger than the family file size).
#include <cstdint>
#include <filesystem>

namespace bench {

struct PartModel {
  std::int64_t parts = 60;
  std::int64_t states = 100;

  static std::int64_t nodes();
  static std::int64_t solids();
  static std::int64_t shells();
  // Words of the geometry (coordinates and connectivity) and of one state.
  std::int64_t geometryWords() const;
  std::int64_t stateWords() const;

  // Writes the root `root` and the family files root01, root02, ...
  void write(const std::filesystem::path& root) const;
};

struct TinyModel {
  std::int64_t states = 2000;
  bool filePerState = false;

  static std::int64_t nodes() { return 3; }
  static std::int64_t shells() { return 1; }
  std::int64_t geometryWords() const;
  std::int64_t stateWords() const;

  void write(const std::filesystem::path& root) const;
};

}  // namespace bench
