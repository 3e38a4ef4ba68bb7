#pragma once
// Identity of a multi-solver block: its solver family and its solver mesh
// identifier, classified from the block's flag word.
#include <cstdint>
#include <ostream>

enum class MultiSolverFamily : std::uint32_t {
  CFD = 0,
  CESE = 1,
  RADFLOW = 2,
  EM = 3,
  PFEM = 4,
  STOCHASTIC = 5,
  MECH_SURFACE = 6,
};

// One 64-bit value: the family in the low 32 bits, the solver mesh identifier
// (an LS-DYNA code, 0 to 34 for the blocks of a database) in the high 32 bits.
struct MultiSolverInfo {
  MultiSolverFamily family = MultiSolverFamily::CFD;
  std::uint32_t solverMeshId = 0;
};
static_assert(sizeof(MultiSolverInfo) == 8);

// The family's name; "UNKNOWN FAMILY" for any other value.
std::ostream& operator<<(std::ostream& os, MultiSolverFamily family);

// "\nMultiSolverInfo:\n" followed by a rule, the family and the identifier's name.
std::ostream& operator<<(std::ostream& os, const MultiSolverInfo& info);

namespace d3plot {

// The flag as solver mesh identifier; a flag outside 0 to 34 throws.
std::uint32_t getMeshIdFromInt(std::int64_t flag);

// The family of a solver mesh identifier 0 to 34; a larger identifier throws.
MultiSolverInfo createMultiSolverInfo(std::uint32_t solverMeshId);

MultiSolverInfo multiSolverInfoFromFlag(std::int64_t flag);

}  // namespace d3plot
