// Section layout and arbitrary numbering of the real LS-DYNA databases
// (lasso-python test data, BSD-3-Clause; ansys example-data, MIT).
#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/NARBSData.h"
#include "support/DataDir.h"

namespace {

// An id array against a "static" entry of reference.json.
void expectMatchesReference(const std::vector<std::int64_t>& ids, const nlohmann::json& ref, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(ref["shape"].size(), 1u);
  ASSERT_EQ(static_cast<std::int64_t>(ids.size()), ref["shape"][0].get<std::int64_t>());
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(std::accumulate(ids.begin(), ids.end(), std::int64_t{0}), ref["sum"].get<double>());
  EXPECT_EQ(*std::min_element(ids.begin(), ids.end()), ref["min"].get<double>());
  EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), ref["max"].get<double>());
  EXPECT_EQ(ids.front(), ref["first"].get<std::int64_t>());
  EXPECT_EQ(ids.back(), ref["last"].get<std::int64_t>());
}

}  // namespace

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
    EXPECT_EQ(address.sizeNARBS(narbs.header()), narbs.size());

    const nlohmann::json& st = ref["static"];
    expectMatchesReference(narbs.NUSERN(), st["node_ids"], "node ids");
    const std::pair<const char*, const std::vector<std::int64_t>*> elements[] = {
        {"element_solid_ids", &narbs.NUSERH()},
        {"element_beam_ids", &narbs.NUSERB()},
        {"element_shell_ids", &narbs.NUSERS()},
    };
    for (const auto& [key, ids] : elements) {
      if (st.contains(key))
        expectMatchesReference(*ids, st[key], key);
      else
        EXPECT_TRUE(ids->empty()) << key;
    }
    if (st.contains("part_ids")) expectMatchesReference(narbs.NSRMU(), st["part_ids"], "part ids");
  }
}

TEST(SectionsRealData, StateBlockSizes) {
  VEXMORA_REQUIRE_DATA();
  // Words per state as LS-DYNA wrote them; solids-shells-gp stores one
  // mass-scaling word per node (IT 10).
  const std::pair<const char*, std::int64_t> expected[] = {
      {"solids-shells-gp", 2983},
      {"family-order", 2983},
  };
  for (const auto& [name, words] : expected) {
    const d3plot::HeaderParser parser(testsupport::dataRoot(name));
    const AddressHandler address(parser.header(), parser.extraHeader(), parser.desHandler());
    EXPECT_EQ(address.sizeNND(), 106 * 10) << name;
    EXPECT_EQ(address.sizeStateBlock(), words) << name;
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
  EXPECT_EQ(address.sizeGridSection(), 29 * 3 + 5);
  EXPECT_EQ(scratch::errorOf([&] { address.sizeNMSPH(); }), "AddressHandler::sizeNMSPH:Not fully implemented!");
  EXPECT_EQ(scratch::errorOf([&] { address.offsetGridSection(root); }),
            "AddressHandler::sizeNMSPH:Not fully implemented!");
  EXPECT_EQ(scratch::errorOf([&] { NARBSData(root, address); }), "AddressHandler::sizeNMSPH:Not fully implemented!");
  EXPECT_EQ(scratch::errorOf([&] { address.sizeENN(); }), "AddressHandler::sizeENN:Particle data not supported");
  EXPECT_EQ(scratch::errorOf([&] { address.sizeStateBlock(); }),
            "AddressHandler::sizeENN:Particle data not supported");
  EXPECT_EQ(scratch::errorOf([&] {
              std::ostringstream os;
              os << address;
            }),
            "AddressHandler::sizeNMSPH:Not fully implemented!");
}
