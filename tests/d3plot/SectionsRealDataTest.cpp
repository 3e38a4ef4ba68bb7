// Section layout and arbitrary numbering of the real LS-DYNA databases
// (lasso-python test data, BSD-3-Clause; ansys example-data, MIT).
#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/Words.h"
#include "support/DataDir.h"

namespace {

// An id array against a "static" entry of reference.json.
void expectMatchesReference(const std::vector<std::int64_t>& ids, const nlohmann::json& ref, const std::string& what) {
  // A failed ASSERT returns from this helper only, so the calling test goes on to its next array;
  // the trace names the array in each failure.
  SCOPED_TRACE(what);
  ASSERT_EQ(ref["shape"].size(), 1u);
  ASSERT_EQ(static_cast<std::int64_t>(ids.size()), ref["shape"][0].get<std::int64_t>());
  // The minimum, maximum, front and back below are dereferenced, which an empty array does not
  // allow.
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(std::accumulate(ids.begin(), ids.end(), std::int64_t{0}), ref["sum"].get<double>());
  EXPECT_EQ(*std::min_element(ids.begin(), ids.end()), ref["min"].get<double>());
  EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), ref["max"].get<double>());
  EXPECT_EQ(ids.front(), ref["first"].get<std::int64_t>());
  EXPECT_EQ(ids.back(), ref["last"].get<std::int64_t>());
}

}  // namespace

// Opens each database in the order the readers depend on: the header first, then the address
// arithmetic made from it, then the numbering section that needs both.
TEST(SectionsRealData, NumberingArraysEqualReferenceIds) {
  VEXMORA_REQUIRE_DATA();
  for (const std::string& name : testsupport::databaseNames()) {
    SCOPED_TRACE(name);
    const nlohmann::json ref = testsupport::reference(name);
    const auto root = testsupport::dataRoot(name);
    const d3plot::HeaderParser parser(root);
    const AddressHandler address(parser.header(), parser.extraHeader(), parser.desHandler());
    ASSERT_GT(parser.header().NARBS, 0);
    const NARBSData narbs(root, address);
    EXPECT_EQ(narbs.size(), parser.header().NARBS);
    // The size is worked out a second way, from the section's own header, and must agree with the
    // size held against NARBS above.
    EXPECT_EQ(address.sizeNARBS(narbs.header()), narbs.size());

    const nlohmann::json& st = ref["static"];
    expectMatchesReference(narbs.NUSERN(), st["node_ids"], "node ids");
    // Pointers avoid copying the id arrays and stay valid only while narbs lives.
    const std::pair<const char*, const std::vector<std::int64_t>*> elements[] = {
        {"element_solid_ids", &narbs.NUSERH()},
        {"element_beam_ids", &narbs.NUSERB()},
        {"element_shell_ids", &narbs.NUSERS()},
    };
    // An element type that the reference does not list must have no ids at all, so ids read into
    // the wrong array show up here too.
    for (const auto& [key, ids] : elements) {
      if (st.contains(key))
        expectMatchesReference(*ids, st[key], key);
      else
        EXPECT_TRUE(ids->empty()) << key;
    }
    if (st.contains("part_ids")) expectMatchesReference(narbs.NSRMU(), st["part_ids"], "part ids");
  }
}

// Stepping through the family files by the state size must meet each state's
// time word and, after the last state of a file, its end marker. The root
// holds the states that the family files do not (zero padding may follow them).
TEST(SectionsRealData, StateBlockSizeStepsThroughTheFamily) {
  VEXMORA_REQUIRE_DATA();
  for (const std::string& name : testsupport::databaseNames()) {
    SCOPED_TRACE(name);
    const nlohmann::json ref = testsupport::reference(name);
    const auto root = testsupport::dataRoot(name);
    const d3plot::HeaderParser parser(root);
    ASSERT_FALSE(d3plot::hasMultiSolverData(parser.header()));
    const AddressHandler address(parser.header(), parser.extraHeader(), parser.desHandler());
    const FileHandler family(root, parser.wordSize());
    const std::int64_t stateWords = address.sizeStateBlock();
    const std::int64_t numStates = ref["n_states"].get<std::int64_t>();

    std::vector<double> rootTimes, familyTimes;
    // The tag w carries the word size as a type, so one body serves 4 and 8 byte words. A failed
    // ASSERT inside leaves only this lambda; the checks after it still run on the times gathered
    // so far.
    d3plot::withWordSize(parser.wordSize(), [&](auto w) {
      using W = decltype(w);
      // Starts at 1 because the root is read separately below.
      for (std::size_t i = 1; i < family.numFiles(); ++i) {
        const d3plot::InputFile file(family.file(i));
        // Positions count words, not bytes: with 25 words per state and 4 byte words, the time
        // words lie at bytes 0, 100 and 200. Only the marker or a failed check ends the loop.
        for (std::int64_t at = 0;; at += stateWords) {
          // Just one word is required at this point, since the marker may be the last word of the
          // file. The whole state is required only once the word has proved to be a time.
          ASSERT_LE((at + 1) * W::size, file.size()) << family.file(i) << ": no end marker";
          const double time = d3plot::realWord<W>(file.read(at * W::size, W::size).data(), 0);
          // This value is exact in single and double precision, so comparing with == is sound.
          if (time == -999999.0) break;
          ASSERT_LE((at + stateWords) * W::size, file.size()) << family.file(i);
          familyTimes.push_back(time);
        }
      }
      const d3plot::InputFile file(family.root());
      // The root must supply what the family lacks: of 10 states with 7 in the family, k runs from
      // 0 to 2. If the family holds them all, nothing is read here.
      for (std::int64_t k = 0; k < numStates - static_cast<std::int64_t>(familyTimes.size()); ++k) {
        // States begin one word after the second marker: with the marker at word 500 and 25 words
        // per state, they start at words 501, 526 and 551.
        const std::int64_t at = family.eofPos2() + 1 + k * stateWords;
        ASSERT_LE((at + stateWords) * W::size, file.size());
        rootTimes.push_back(d3plot::realWord<W>(file.read(at * W::size, W::size).data(), 0));
      }
    });
    std::vector<double> times = rootTimes;
    times.insert(times.end(), familyTimes.begin(), familyTimes.end());
    std::vector<double> expected = ref["times"].get<std::vector<double>>();
    // The root loop fills up to numStates, so a mismatch means that the family gave too many times
    // or that a check in the lambda failed.
    ASSERT_EQ(static_cast<std::int64_t>(times.size()), numStates);
    // The order of the family files is not what is tested here.
    std::sort(times.begin(), times.end());
    std::sort(expected.begin(), expected.end());
    // The tolerance is absolute near zero and relative for large times: 1e-6 at time 0, 1e-5 at
    // time 9.
    for (std::size_t k = 0; k < times.size(); ++k)
      EXPECT_NEAR(times[k], expected[k], 1e-6 * (1 + std::abs(expected[k])));
  }
}

TEST(SectionsRealData, MassScalingTakesOneWordPerNode) {
  VEXMORA_REQUIRE_DATA();
  for (const char* name : {"solids-shells-gp", "family-order"}) {
    const d3plot::HeaderParser parser(testsupport::dataRoot(name));
    // The sizes below hold only for this value: tens digit 1 adds mass scaling, units digit 0 adds
    // no thermal words.
    ASSERT_EQ(parser.header().IT, 10);
    const AddressHandler address(parser.header(), parser.extraHeader(), parser.desHandler());
    // Each of the 106 nodes takes one mass scaling word and three vectors of three words, 1060 in
    // all; without the mass scaling word it would be 954.
    EXPECT_EQ(address.sizeNND(), 106 * (1 + 3 * 3)) << name;
    EXPECT_EQ(address.sizeStateBlock(), 2983) << name;
  }
}

// SPH data are not read: every size that depends on them fails, while the
// control words still read.
TEST(SectionsRealData, SphRootRefusesItsSphSizes) {
  VEXMORA_REQUIRE_DATA();
  const auto root = testsupport::dataRoot("sph-r931");
  const d3plot::HeaderParser parser(root);
  EXPECT_EQ(parser.header().NMSPH, 25);
  EXPECT_EQ(parser.header().NUMNP, 29);
  const AddressHandler address(parser.header(), parser.extraHeader(), parser.desHandler());
  // The grid section does not depend on the SPH count, so its size is still given: 87 words of
  // coordinates and 5 more.
  EXPECT_EQ(address.sizeGridSection(), 29 * 3 + 5);
  EXPECT_EQ(scratch::errorOf([&] { address.sizeNMSPH(); }),
            "AddressHandler::sizeNMSPH:Not fully implemented! SPH particles (NMSPH = 25) are not supported");
  // The offset needs the SPH size, and the error must arrive with its text unchanged, still naming
  // sizeNMSPH.
  EXPECT_EQ(scratch::errorOf([&] { address.offsetGridSection(root); }),
            "AddressHandler::sizeNMSPH:Not fully implemented! SPH particles (NMSPH = 25) are not supported");
  EXPECT_EQ(scratch::errorOf([&] { NARBSData(root, address); }),
            "AddressHandler::sizeNMSPH:Not fully implemented! SPH particles (NMSPH = 25) are not supported");
  EXPECT_EQ(
      scratch::errorOf([&] { address.sizeENN(); }),
      "AddressHandler::sizeENN:Particle data not supported. SPH particles (NMSPH = 25) are not supported");
  // The state size includes the element sizes, so it fails with the message of sizeENN rather than
  // one of its own.
  EXPECT_EQ(
      scratch::errorOf([&] { address.sizeStateBlock(); }),
      "AddressHandler::sizeENN:Particle data not supported. SPH particles (NMSPH = 25) are not supported");
  // Printing works out the sizes as well, so it throws instead of writing a partial summary as if
  // it were complete.
  EXPECT_EQ(scratch::errorOf([&] {
              std::ostringstream os;
              os << address;
            }),
            "AddressHandler::sizeNMSPH:Not fully implemented! SPH particles (NMSPH = 25) are not supported");
}
