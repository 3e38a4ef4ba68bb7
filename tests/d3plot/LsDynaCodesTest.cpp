/*
 * Checks the mapping from numeric LS-DYNA output codes to names, and the split of those codes into
 * scalars and vectors. A code goes through three outcomes: a name, an error that tells which table
 * was searched, or an empty string when it lies outside both ranges. The solver mesh identifiers
 * and the stream operators of the enumerations are covered as well. The cases sit mainly at the
 * ends of ranges, where a shifted bound would show.
 */
#include "d3plot/LsDynaCodes.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ScratchFiles.h"

namespace lsdyna = korvelqd::io::d3plot::lsdyna;

// Some codes have a name that itself says UNKNOWN, such as 125 and 1046. They are valid entries
// and must not be confused with codes that fail.
TEST(LsDynaCodes, NamesEveryRangeAndTheEndsOfTheTables) {
  const struct {
    std::int64_t code;
    const char* name;
  } cases[] = {
      {0, "D3PL_Pressure_INS"},
      {35, "D3PL_Ohm_heating_power_BEM"},
      {95, "D3PL_MassFlowRate_DUALCES"},
      {100, "D3PL_Ohm_heating_power_vol"},
      {125, "D3PL_UNKNOWN125"},
      {900, "LSDYNA_Temperature"},
      {1000, "D3PL_Velocity_INS"},
      {1018, "D3PL_Surface_current"},
      {1041, "D3PL_dragforce_DUALCESE"},
      {1046, "D3PL_UNKNOWN1046"},
      {1900, "LSDYNA_Displacement"},
      {1901, "LSDYNA_Velocity"},
      {1902, "LSDYNA_Acceleration"},
  };
  for (const auto& c : cases) EXPECT_EQ(lsdyna::outputVarName(c.code), c.name) << c.code;
}

// The prefix of the message tells which lookup gave up: 899 is still handled by the extra scalar
// table, 901 by the plain one. Unnamed vector codes such as 1042 are reported by the plain vector
// lookup.
TEST(LsDynaCodes, CodesInsideTheRangesWithoutNameFail) {
  const struct {
    std::int64_t code;
    const char* message;
  } cases[] = {
      {96, "korvelqd::io::d3plot::lsdyna::extra::Int2Scalar: Unknown flag '96'!"},
      {124, "korvelqd::io::d3plot::lsdyna::extra::Int2Scalar: Unknown flag '124'!"},
      {899, "korvelqd::io::d3plot::lsdyna::extra::Int2Scalar: Unknown flag '899'!"},
      {901, "korvelqd::io::d3plot::lsdyna::Int2Scalar: Unknown flag '901'!"},
      {1042, "korvelqd::io::d3plot::lsdyna::Int2Vector: Unknown flag '1042'!"},
      {1899, "korvelqd::io::d3plot::lsdyna::Int2Vector: Unknown flag '1899'!"},
      {1903, "korvelqd::io::d3plot::lsdyna::Int2Vector: Unknown flag '1903'!"},
  };
  for (const auto& c : cases) EXPECT_EQ(scratch::errorOf([&] { lsdyna::outputVarName(c.code); }), c.message);
}

TEST(LsDynaCodes, CodesFrom2000UpAndNegativeCodesHaveNoName) {
  // These codes belong to neither range, so they yield an empty name and write nothing instead of
  // throwing. A caller can't rely on an exception to notice them.
  for (std::int64_t code : {2000, 2899, 5000, -1, -2000}) {
    EXPECT_EQ(lsdyna::outputVarName(code), "") << code;
    std::ostringstream s;
    lsdyna::writeOutputVar(s, code);
    EXPECT_EQ(s.str(), "");
  }
}

TEST(LsDynaCodes, ScalarAndVectorByRange) {
  // Scalars are 0 to 999 and vectors 1000 to 1999. The test goes by range alone, so a code without
  // a name, such as 96, still has a known number of components.
  EXPECT_TRUE(lsdyna::isScalar(0));
  EXPECT_TRUE(lsdyna::isScalar(999));
  EXPECT_FALSE(lsdyna::isScalar(1000));
  EXPECT_TRUE(lsdyna::isVector(1000));
  EXPECT_TRUE(lsdyna::isVector(1999));
  EXPECT_FALSE(lsdyna::isVector(2000));
  for (std::int64_t code : {2500, -1}) {
    EXPECT_FALSE(lsdyna::isScalar(code)) << code;
    EXPECT_FALSE(lsdyna::isVector(code)) << code;
  }
}

TEST(LsDynaCodes, SolverMeshIdentifiers) {
  std::ostringstream s;
  // 0 and 46 are the ends of the identifier table; 47 is the first value refused.
  s << lsdyna::Int2Id()(0) << ' ' << lsdyna::Int2Id()(14) << ' ' << lsdyna::Int2Id()(23) << ' '
    << lsdyna::Int2Id()(46);
  EXPECT_EQ(s.str(), "FEM_Q1Q0_INS_CFD EM_FEMSTER_BEM EM_FEMSTER_NODE DUALCESE2DAXI_SURF_ADAP");
  EXPECT_EQ(scratch::errorOf([] { lsdyna::Int2Id()(47); }),
            "korvelqd::io::d3plot::lsdyna::Int2Id:Cannot identify id from flag '47'");
  // The argument is unsigned, so -1 arrives as the largest 64-bit value and is caught by the upper
  // bound; the message shows it in that form.
  EXPECT_EQ(scratch::errorOf([] { lsdyna::Int2Id()(static_cast<std::uint64_t>(-1)); }),
            "korvelqd::io::d3plot::lsdyna::Int2Id:Cannot identify id from flag '18446744073709551615'");
}

TEST(LsDynaCodes, WritersRefuseValuesOutsideTheirEnumeration) {
  std::ostringstream s;
  // The casts produce enumeration values that have no enumerator. Each writer must throw before it
  // puts out anything, which the empty stream at the end confirms.
  EXPECT_EQ(scratch::errorOf([&] { s << static_cast<lsdyna::SolverMeshIdentifier>(47); }),
            "korvelqd::io::d3plot::lsdyna::writeSolverMeshIdentifier: Unknown solverMeshIdentifier!");
  EXPECT_EQ(scratch::errorOf([&] { s << static_cast<lsdyna::Scalar>(901); }),
            "korvelqd::io::d3plot::lsdyna::writeScalar: Unknown scalar!");
  EXPECT_EQ(scratch::errorOf([&] { s << static_cast<lsdyna::Vector>(1899); }),
            "korvelqd::io::d3plot::lsdyna::writeVector: Unknown vector!");
  EXPECT_EQ(scratch::errorOf([&] { s << static_cast<lsdyna::extra::Scalar>(96); }),
            "korvelqd::io::d3plot::lsdyna::extra::writeScalar: Unknown scalar!");
  EXPECT_EQ(scratch::errorOf([&] { s << static_cast<lsdyna::extra::Vector>(1042); }),
            "korvelqd::io::d3plot::lsdyna::extra::writeVector: Unknown vector!");
  EXPECT_EQ(s.str(), "");
}
