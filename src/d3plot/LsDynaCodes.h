#pragma once
// LS-DYNA codes of the multi-solver blocks: solver mesh identifiers and output
// variable codes, their typed values and the names used in dumps and as field
// names. Structural results are named "LSDYNA_...", the results of the other
// solvers ("extra") "D3PL_...".
#include <cstdint>
#include <ostream>
#include <string>

namespace korvelqd::io::d3plot::lsdyna {

enum class Scalar : std::int32_t { Temperature = 900 };

enum class Vector : std::int32_t { Displacement = 1900, Velocity = 1901, Acceleration = 1902 };

// The values are the codes 0 to 46.
enum class SolverMeshIdentifier : std::int32_t {};

namespace extra {
// The values are the codes 0 to 95, 100 and 125.
enum class Scalar : std::int32_t {};
// The values are the codes 1000 to 1041 and 1046.
enum class Vector : std::int32_t {};
}  // namespace extra

// Converters from a code; each throws std::runtime_error for a code without name.
struct Int2Id {
  SolverMeshIdentifier operator()(std::uint64_t code) const;
};
struct Int2Scalar {
  Scalar operator()(std::uint64_t code) const;
};
struct Int2Vector {
  Vector operator()(std::uint64_t code) const;
};

namespace extra {
struct Int2Scalar {
  Scalar operator()(std::uint64_t code) const;
};
struct Int2Vector {
  Vector operator()(std::uint64_t code) const;
};

std::ostream& writeScalar(std::ostream& os, Scalar value);
std::ostream& writeVector(std::ostream& os, Vector value);
std::ostream& operator<<(std::ostream& os, Scalar value);
std::ostream& operator<<(std::ostream& os, Vector value);
}  // namespace extra

// Writers of the names; a value without name throws std::runtime_error.
std::ostream& writeSolverMeshIdentifier(std::ostream& os, SolverMeshIdentifier value);
std::ostream& writeScalar(std::ostream& os, Scalar value);
std::ostream& writeVector(std::ostream& os, Vector value);
std::ostream& operator<<(std::ostream& os, SolverMeshIdentifier value);
std::ostream& operator<<(std::ostream& os, Scalar value);
std::ostream& operator<<(std::ostream& os, Vector value);

// The name of an output variable code, chosen by its range (compared unsigned):
// 0-899 extra scalar, 900-999 scalar, 1000-1899 extra vector, 1900-1999
// vector; nothing for 2000 and above. A code inside the ranges without name throws.
std::ostream& writeOutputVar(std::ostream& os, std::int64_t code);
std::string outputVarName(std::int64_t code);

// One component: codes 0 to 999. Three components: codes 1000 to 1999.
bool isScalar(std::int64_t code);
bool isVector(std::int64_t code);

}  // namespace korvelqd::io::d3plot::lsdyna
