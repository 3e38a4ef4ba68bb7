#pragma once
// The sample database of the demonstration: a plate of shells bending under a
// block of solids that sits on it, with beam stiffeners along its two long
// edges. Three titled parts (user ids 100, 200, 300 with arbitrary numbering),
// six states with positions, velocities, accelerations, element results and
// global values, three in each of the family files d3plot01 and d3plot02.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/D3plotWriter.h"

namespace sample {

inline constexpr int kPlateCellsX = 8;
inline constexpr int kPlateCellsY = 4;
inline constexpr int kStates = 6;
inline constexpr int kStatesPerFile = 3;
inline constexpr double kTimeStep = 0.002;

// Internal part numbers (the material word of the connectivity) and user part ids.
inline constexpr std::int64_t kBlockPart = 1, kPlatePart = 2, kStiffenerPart = 3;
inline constexpr std::int64_t kBlockPartId = 100, kPlatePartId = 200, kStiffenerPartId = 300;

// The sample as a fixture writer in 4-byte words, ready to write.
fixture::D3plotWriter sampleDatabase();

// Writes d3plot, d3plot01 and d3plot02 into `dir` (created when missing) and
// returns their paths, root first.
std::vector<std::filesystem::path> writeSample(const std::filesystem::path& dir);

}  // namespace sample
