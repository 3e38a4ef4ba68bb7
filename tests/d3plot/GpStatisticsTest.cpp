#include "d3plot/GpStatistics.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HandMadeState.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "d3plot/StateViewer.h"
#include "support/DataDir.h"

using d3plot::detail::isGpName;
using handmade::cells;
using handmade::expectValues;
using handmade::names;
using handmade::nodes;
using handmade::State;
using handmade::NaN;
using testing::ElementsAre;

namespace {

const handmade::Field& named(const State& s, const std::string& name, std::int64_t dimFrom) {
  for (const auto& f : s.fields)
    if (f->name == name && f->dimFrom == dimFrom) return *f;
  throw std::runtime_error("no field " + name);
}


TEST(GpStatistics, GroupsByTextAfterFirstUnderscoreAndOrdersByKey) {
  State s = handmade::state({
      nodes("DeformedState", 3, {0, 0, 0}),
      cells(3, "GP0_Stress", 2, {1, 2, 3, 4}),
      cells(3, "GP0_PlasticStrain", 1, {1, 2}),
      cells(3, "GP1_Stress", 2, {3, 4, 5, 6}),
      cells(3, "GP1_PlasticStrain", 1, {3, 4}),
      cells(2, "GP0_Stress", 1, {10}),
      cells(2, "GP12_Stress", 1, {20}),
      cells(1, "GP0_a_b", 1, {1}),
      cells(1, "GP_a", 1, {2}),
      cells(2, "Mx", 1, {7}),
  });
  const auto groups = State::baseGpName_(s);
  std::vector<std::string> keys;
  for (const auto& [key, members] : groups)
    keys.push_back(std::to_string(std::get<0>(key)) + ":" + std::get<2>(key) + ":" + std::to_string(members.size()));
  // "a" before "a_b": a prefix comes first.
  EXPECT_THAT(keys, ElementsAre("1:a:1", "1:a_b:1", "2:Stress:2", "3:PlasticStrain:2", "3:Stress:2"));
  EXPECT_EQ(groups.at({3, 3, "Stress"}).front()->name, "GP0_Stress");
  EXPECT_EQ(groups.at({3, 3, "Stress"}).back()->name, "GP1_Stress");

  State::minMaxGpFields_(s);
  const std::vector<std::string> before = {"DeformedState", "GP0_Stress", "GP0_PlasticStrain", "GP1_Stress",
                                           "GP1_PlasticStrain", "GP0_Stress", "GP12_Stress", "GP0_a_b",
                                           "GP_a", "Mx"};
  std::vector<std::string> expected = before;
  for (const char* prefix : {"AVR_", "MIN_", "MAX_"})
    for (const char* base : {"a", "a_b", "Stress", "PlasticStrain", "Stress"}) expected.push_back(prefix + std::string(base));
  EXPECT_EQ(names(s), expected);

  // The shell group comes before the solid group of the same quantity.
  EXPECT_EQ(s.fields[before.size() + 2]->dimFrom, 2);
  EXPECT_EQ(s.fields[before.size() + 4]->dimFrom, 3);
  const auto& avr = named(s, "AVR_Stress", 3);
  EXPECT_EQ(avr.entity, EntityType::Cell);
  EXPECT_EQ(avr.dimTo, 3);
  EXPECT_EQ(avr.rank, 1);
  EXPECT_THAT(avr.dims, ElementsAre(2u));
  EXPECT_FALSE(avr.link.active());
  expectValues(avr.data, {2, 3, 4, 5});
  expectValues(named(s, "AVR_Stress", 2).data, {15});

  State::eraseGpFields(s);
  std::vector<std::string> kept = {"DeformedState", "Mx"};
  kept.insert(kept.end(), expected.begin() + static_cast<std::ptrdiff_t>(before.size()), expected.end());
  EXPECT_EQ(names(s), kept);
}

TEST(GpStatistics, AverageMinimumAndMaximumPerComponent) {
  // Two cells of two components, three points.
  State s = handmade::state({
      cells(3, "GP0_Stress", 2, {1, -2, 0.5, 8}),
      cells(3, "GP1_Stress", 2, {4, -8, 0.5, 2}),
      cells(3, "GP2_Stress", 2, {7, -5, 0.5, 5}),
      cells(2, "GP0_Thickness", 1, {3, 9}),
  });
  State::minMaxGpFields_(s);
  expectValues(named(s, "AVR_Stress", 3).data, {4, -5, 0.5, 5});
  expectValues(named(s, "MIN_Stress", 3).data, {1, -8, 0.5, 2});
  expectValues(named(s, "MAX_Stress", 3).data, {7, -2, 0.5, 8});
  // A group of one point: all three are copies of it.
  for (const char* name : {"AVR_Thickness", "MIN_Thickness", "MAX_Thickness"})
    expectValues(named(s, name, 2).data, {3, 9});
  // The new fields share nothing with their sources.
  EXPECT_NE(named(s, "MIN_Thickness", 2).data.data(), named(s, "GP0_Thickness", 2).data.data());
}

TEST(GpStatistics, NaNSpreadsToTheAverageAndStaysOnlyWhenFirst) {
  struct Case {
    std::vector<double> points;  // one value per point at one position
    double avr, min, max;
  };
  const std::vector<Case> cases = {
      {{1, 4, 7}, 4, 1, 7},
      {{NaN, 2, 4}, NaN, NaN, NaN},
      {{2, NaN, 4}, NaN, 2, 4},
      {{-1, -5, NaN}, NaN, -5, -1},
      {{NaN, NaN, NaN}, NaN, NaN, NaN},
  };
  for (const auto& c : cases) {
    std::vector<handmade::Field> fields;
    for (std::size_t p = 0; p < c.points.size(); ++p)
      // The second cell never holds a NaN, so its statistics stay plain.
      fields.push_back(cells(3, "GP" + std::to_string(p) + "_Stress", 1, {c.points[p], double(p)}));
    State s = handmade::state(std::move(fields));
    State::minMaxGpFields_(s);
    SCOPED_TRACE(testing::PrintToString(c.points));
    expectValues(named(s, "AVR_Stress", 3).data, {c.avr, 1});
    expectValues(named(s, "MIN_Stress", 3).data, {c.min, 0});
    expectValues(named(s, "MAX_Stress", 3).data, {c.max, 2});
  }
}

TEST(GpStatistics, NamesWithoutUnderscoreAfterThePrefixFail) {
  struct Case {
    std::string name;
    bool gp;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"G", false, false},    {"gp0_Stress", false, false}, {"GP", true, true},
      {"GP12", true, true},   {"GPx", true, true},          {"GP_", true, false},
      {"GP0_Stress", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isGpName(c.name), c.gp);
    State s = handmade::state({cells(3, "GP0_Stress", 1, {1}), cells(3, c.name, 1, {2})});
    if (c.fails) {
      try {
        State::minMaxGpFields_(s);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "d3plot::detail:State_::baseGpName_: '_' not found. Cannot proceed!");
      }
      EXPECT_EQ(s.fields.size(), 2u);
    } else {
      EXPECT_NO_THROW(State::minMaxGpFields_(s));
    }
  }
}

TEST(GpStatistics, MembersOfDifferentShapeFailBeforeAnythingIsAppended) {
  // The first group is fine, the second has a shorter member: nothing is appended.
  State s = handmade::state({
      cells(2, "GP0_Mx", 1, {1, 2}),
      cells(2, "GP1_Mx", 1, {1, 2}),
      cells(3, "GP0_Stress", 2, {1, 2, 3, 4}),
      cells(3, "GP1_Stress", 2, {1, 2}),
  });
  try {
    State::minMaxGpFields_(s);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "d3plot::detail::State_::minMaxGpFields_: 'GP1_Stress' differs in shape from 'GP0_Stress' "
                 "(group 'Stress'). Cannot proceed!");
  }
  EXPECT_EQ(s.fields.size(), 4u);
  // Same length, other components: also refused.
  State t = handmade::state({cells(3, "GP0_Stress", 2, {1, 2}), cells(3, "GP1_Stress", 1, {1, 2})});
  EXPECT_THROW(State::minMaxGpFields_(t), std::runtime_error);
}

TEST(GpStatistics, StateWithoutPerPointFieldsIsLeftAlone) {
  State s = handmade::state({nodes("DeformedState", 3, {1, 2, 3}), cells(2, "Mx", 1, {4})});
  State::minMaxGpFields_(s);
  State::eraseGpFields(s);
  EXPECT_THAT(names(s), ElementsAre("DeformedState", "Mx"));
}

// One beam with four integration points: the statistics of every state against
// the minimum, maximum and sum of the axial stress over the points.
TEST(GpStatisticsRealData, BeamAxialStressOverItsPoints) {
  VEXMORA_REQUIRE_DATA();
  const auto root = testsupport::dataRoot("beam-ip");
  const auto ref = testsupport::reference("beam-ip");
  const d3plot::HeaderParser header(root);
  const FileHandler files(root, header.wordSize());
  const AddressHandler address(header.header(), header.extraHeader(), header.desHandler());
  const d3plot::StateParser states(files, address);
  std::size_t k = 0;
  for (std::int64_t i = 0; i < states.maxNumStates(); ++i) {
    State s = states.readState(states.locate(i), NodeMapView{});
    if (s.time == -999999.0) continue;
    SCOPED_TRACE("state " + std::to_string(k));
    State::minMaxGpFields_(s);
    State::eraseGpFields(s);
    for (const auto& f : s.fields) EXPECT_FALSE(isGpName(f->name)) << f->name;
    const auto& r = ref["states"]["element_beam_axial_stress"]["per_state"][k];
    ASSERT_EQ(named(s, "MIN_Axial stress", 1).data.size(), 1u);
    EXPECT_EQ(named(s, "MIN_Axial stress", 1).data[0], r["min"].get<double>());
    EXPECT_EQ(named(s, "MAX_Axial stress", 1).data[0], r["max"].get<double>());
    EXPECT_NEAR(named(s, "AVR_Axial stress", 1).data[0], r["sum"].get<double>() / 4,
                1e-6 * std::abs(r["sum"].get<double>()));
    // The beam mesh (one cell) takes the statistics of all five point quantities.
    std::size_t statistics = 0;
    for (const auto& f : StateViewer(1, 0, 1, s))
      if (f->name.rfind("AVR_", 0) == 0 || f->name.rfind("MIN_", 0) == 0 || f->name.rfind("MAX_", 0) == 0)
        ++statistics;
    EXPECT_EQ(statistics, 15u);
    ++k;
  }
  EXPECT_EQ(k, ref["times"].size());
}

}  // namespace
