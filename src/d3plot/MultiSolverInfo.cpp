/*
 * Classifies a multi-solver block from its flag word and prints the result. The flag is
 * range-checked and narrowed to a 32-bit mesh identifier, which then indexes a constant table that
 * yields the solver family; the two travel on together as a MultiSolverInfo. The stream operators
 * turn that pair back into text. The only data shared between calls is the constant table, so the
 * functions need no particular order.
 */
#include "d3plot/MultiSolverInfo.h"

#include <stdexcept>

#include "d3plot/LsDynaCodes.h"

namespace {

// Sizes the table and bounds both range checks, so a new identifier needs this count raised
// together with a new row. Surplus rows fail to compile, but a missing row would be zero-filled
// and read as CFD, the enumerator with value 0.
constexpr std::uint32_t kNumMeshIds = 35;

// Family of each solver mesh identifier 0 to 34.
constexpr MultiSolverFamily kFamilies[kNumMeshIds] = {
    MultiSolverFamily::CFD,           // FEM_Q1Q0_INS_CFD
    MultiSolverFamily::CESE,          // CESE_CFD_NODE
    MultiSolverFamily::CESE,          // CESE_CFD_ELEMENT
    MultiSolverFamily::CESE,          // CESE_CFD_ELEMENT_TS
    MultiSolverFamily::RADFLOW,       // RADFLOW_FULL
    MultiSolverFamily::RADFLOW,       // RADFLOW_NODE
    MultiSolverFamily::EM,            // EM_FEMSTER_SOLID_INTEG_PTS
    MultiSolverFamily::EM,            // EM_FEMSTER_TSHELL_INTEG_PTS
    MultiSolverFamily::EM,            // EM_FEMSTER_SHELL_INTEG_PTS
    MultiSolverFamily::EM,            // EM_FEMSTER_SOLID_CENTROID
    MultiSolverFamily::EM,            // EM_FEMSTER_TSHELL_CENTROID
    MultiSolverFamily::EM,            // EM_FEMSTER_SHELL_CENTROID
    MultiSolverFamily::EM,            // EM_FEMSTER_AIR
    MultiSolverFamily::EM,            // RECT_AIR_EM_NODE
    MultiSolverFamily::EM,            // EM_FEMSTER_BEM
    MultiSolverFamily::PFEM,          // PFEM_IF
    MultiSolverFamily::PFEM,          // PFEM_IF_SURFACE
    MultiSolverFamily::STOCHASTIC,    // STOCHASTIC_PARTICLES
    MultiSolverFamily::CESE,          // CESE
    MultiSolverFamily::CESE,          // CESE_SURFACE
    MultiSolverFamily::EM,            // EM
    MultiSolverFamily::EM,            // EM_SURFACE
    MultiSolverFamily::EM,            // EM_FEMSTER_SOLIDSHELL
    MultiSolverFamily::EM,            // EM_FEMSTER_NODE
    MultiSolverFamily::CESE,          // CESE2D
    MultiSolverFamily::CESE,          // CESE2D_SURFACE
    MultiSolverFamily::CESE,          // CESE2DAXI
    MultiSolverFamily::CESE,          // CESE2DAXI_SURFACE
    MultiSolverFamily::CESE,          // CESE_SURFACE_CFD_ELEMENT
    MultiSolverFamily::CESE,          // CESE2D_CFD_ELEMENT
    MultiSolverFamily::CESE,          // CESE2D_SURFACE_CFD_ELEMENT
    MultiSolverFamily::CESE,          // CESE2DAXI_CFD_ELEMENT
    MultiSolverFamily::CESE,          // CESE2DAXI_SURFACE_CFD_ELEMENT
    MultiSolverFamily::MECH_SURFACE,  // MECH_SURFACE
    MultiSolverFamily::MECH_SURFACE,  // MECH2D_SURFACE
};

}  // namespace

std::ostream& operator<<(std::ostream& os, MultiSolverFamily family) {
  switch (family) {
    case MultiSolverFamily::CFD:
      return os << "CFD";
    case MultiSolverFamily::CESE:
      return os << "CESE";
    case MultiSolverFamily::RADFLOW:
      return os << "RADFLOW";
    case MultiSolverFamily::EM:
      return os << "EM";
    case MultiSolverFamily::PFEM:
      return os << "PFEM";
    case MultiSolverFamily::STOCHASTIC:
      return os << "STOCHASTIC";
    case MultiSolverFamily::MECH_SURFACE:
      return os << "MECH_SURFACE";
  }
  // Reached when the value matches no enumerator, which a cast from an integer can produce.
  return os << "UNKNOWN FAMILY";
}

std::ostream& operator<<(std::ostream& os, const MultiSolverInfo& info) {
  namespace lsdyna = korvelqd::io::d3plot::lsdyna;
  os << '\n' << std::flush;
  os << "MultiSolverInfo:" << '\n' << std::flush;
  os << "---------------------" << '\n' << std::flush;
  os << "\tfamily      : " << info.family << '\n' << std::flush;
  os << "\tsolverMeshId: " << lsdyna::Int2Id()(info.solverMeshId) << '\n' << std::flush;
  return os;
}

namespace d3plot {

std::uint32_t getMeshIdFromInt(std::int64_t flag) {
  // The cast turns negative flags into huge unsigned values, so one comparison rejects both ends:
  // -1 becomes 2^64 - 1 and throws, 34 passes, 35 throws. After it the narrowing to 32 bits loses
  // nothing.
  if (static_cast<std::uint64_t>(flag) >= kNumMeshIds)
    throw std::runtime_error("d3plot::getMeshIdFromInt::Cannot determine lsdyna flag");
  return static_cast<std::uint32_t>(flag);
}

MultiSolverInfo createMultiSolverInfo(std::uint32_t solverMeshId) {
  // Checked here as well because a caller may pass an identifier that did not come from
  // getMeshIdFromInt; without the check the table would be read past its end. Identifier 6 gives
  // EM, 17 gives STOCHASTIC.
  if (solverMeshId >= kNumMeshIds) throw std::runtime_error("d3plot::createMultiSolverInfo: Cannot determine family");
  return MultiSolverInfo{kFamilies[solverMeshId], solverMeshId};
}

// The inner call runs first, so an out-of-range flag fails with the message of getMeshIdFromInt.
MultiSolverInfo multiSolverInfoFromFlag(std::int64_t flag) { return createMultiSolverInfo(getMeshIdFromInt(flag)); }

}  // namespace d3plot
