/*
 * Turns integer solver flags into a solver mesh id plus a family and checks the result against a
 * fixed table, its memory layout, its refusals and its printed form. The tests share no state and
 * can run in any order. Families are compared by their printed names, so a change to the stream
 * operator also breaks the table test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "ScratchFiles.h"
#include "d3plot/MultiSolverInfo.h"

namespace {

std::string familyName(MultiSolverFamily f) {
  std::ostringstream s;
  s << f;
  return s.str();
}

}  // namespace

TEST(MultiSolverInfo, ClassifiesEveryFlagOfTheTable) {
  // The position is the flag: expected[15] is PFEM, so an entry inserted midway shifts all later
  // ones.
  const char* expected[35] = {"CFD",  "CESE", "CESE", "CESE",       "RADFLOW", "RADFLOW",      "EM",
                              "EM",   "EM",   "EM",   "EM",         "EM",      "EM",           "EM",
                              "EM",   "PFEM", "PFEM", "STOCHASTIC", "CESE",    "CESE",         "EM",
                              "EM",   "EM",   "EM",   "CESE",       "CESE",    "CESE",         "CESE",
                              "CESE", "CESE", "CESE", "CESE",       "CESE",    "MECH_SURFACE", "MECH_SURFACE"};
  for (std::int64_t flag = 0; flag < 35; ++flag) {
    const MultiSolverInfo info = d3plot::multiSolverInfoFromFlag(flag);
    EXPECT_EQ(info.solverMeshId, flag);
    EXPECT_EQ(familyName(info.family), expected[flag]) << flag;
  }
}

TEST(MultiSolverInfo, FamilyInLowAndIdentifierInHigh32Bits) {
  const MultiSolverInfo info = d3plot::multiSolverInfoFromFlag(23);
  std::uint64_t raw = 0;
  // Copies the first eight bytes, so member order, width and little-endian storage matter: flag 23
  // gives 0x1700000003.
  std::memcpy(&raw, &info, sizeof raw);
  EXPECT_EQ(raw, (std::uint64_t{23} << 32) | 3u);
}

TEST(MultiSolverInfo, FlagsOutsideTheTableFail) {
  // The last value has 32 zero low bits; narrowed before the range check, it would pass as flag 0.
  for (std::int64_t flag : {std::int64_t{35}, std::int64_t{46}, std::int64_t{-1}, std::int64_t{1} << 32})
    EXPECT_EQ(scratch::errorOf([&] { d3plot::multiSolverInfoFromFlag(flag); }),
              "d3plot::getMeshIdFromInt::Cannot determine lsdyna flag")
        << flag;
  EXPECT_EQ(scratch::errorOf([] { d3plot::createMultiSolverInfo(35); }),
            "d3plot::createMultiSolverInfo: Cannot determine family");
}

TEST(MultiSolverInfo, Dump) {
  std::ostringstream s;
  s << d3plot::multiSolverInfoFromFlag(23);
  EXPECT_EQ(s.str(),
            "\nMultiSolverInfo:\n---------------------\n\tfamily      : EM\n\tsolverMeshId: EM_FEMSTER_NODE\n");
  std::ostringstream t;
  t << d3plot::multiSolverInfoFromFlag(33) << static_cast<MultiSolverFamily>(7);
  EXPECT_NE(t.str().find("\tfamily      : MECH_SURFACE\n\tsolverMeshId: MECH_SURFACE\n"), std::string::npos);
  EXPECT_NE(t.str().find("UNKNOWN FAMILY"), std::string::npos);
}
