// Every state of the real LS-DYNA databases that the readers support, against
// the sums, minima and maxima of their reference.json (lasso-python test data,
// BSD-3-Clause; ansys example-data, MIT).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "d3plot/Database.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "support/DataDir.h"

namespace {

using d3plot::detail::State;

struct Database {
  explicit Database(const std::string& name)
      : root(testsupport::dataRoot(name)),
        db(root),
        header(db.headerParser()),
        files(db.files()),
        address(db.address()),
        states(db.states()) {
    for (std::int64_t n = 1; n <= header.header().NUMNP; ++n) nodes.push_back(n);
  }
  NodeMapView allNodes() const { return {nodes.data(), nodes.size(), nodes.size()}; }

  std::filesystem::path root;
  d3plot::Database db;
  const d3plot::HeaderParser& header;
  const FileHandler& files;
  const AddressHandler& address;
  const d3plot::StateParser& states;
  std::vector<std::int64_t> nodes;
};

constexpr double kEndOfStates = -999999.0;

// Sum, minimum and maximum of values against one "per_state" entry.
void expectStats(const double* v, std::size_t n, const nlohmann::json& ref, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_GT(n, 0u);
  double sum = 0, sumAbs = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += v[i];
    sumAbs += std::fabs(v[i]);
  }
  const double refSum = ref["sum"].get<double>();
  EXPECT_NEAR(sum, refSum, 1e-6 * std::fabs(refSum) + 1e-12 * sumAbs);
  EXPECT_EQ(*std::min_element(v, v + n), ref["min"].get<double>());
  EXPECT_EQ(*std::max_element(v, v + n), ref["max"].get<double>());
}

const d3plot::detail::Field* field(const State& s, const std::string& name) {
  for (const auto& f : s.fields)
    if (f->name == name) return f.get();
  return nullptr;
}

// Global values in LS-DYNA's order: kinetic, internal and total energy, the
// velocity, then per part internal and kinetic energy, velocity, mass and
// hourglass energy.
struct GlobalSlot {
  const char* key;
  std::int64_t first;  // in units of parts for per-part entries
  std::int64_t perPart;
};

void expectGlobals(const State& s, const nlohmann::json& refStates, std::size_t k) {
  const GlobalSlot fixed[] = {{"global_kinetic_energy", 0, 1},
                              {"global_internal_energy", 1, 1},
                              {"global_total_energy", 2, 1},
                              {"global_velocity", 3, 3}};
  for (const auto& g : fixed)
    if (refStates.contains(g.key)) {
      ASSERT_GE(static_cast<std::int64_t>(s.globalVars.size()), g.first + g.perPart);
      expectStats(s.globalVars.data() + g.first, static_cast<std::size_t>(g.perPart),
                  refStates[g.key]["per_state"][k], g.key);
    }
  if (!refStates.contains("part_mass")) return;
  const std::int64_t parts = refStates["part_mass"]["shape"][1].get<std::int64_t>();
  const GlobalSlot perPart[] = {{"part_internal_energy", 0, 1},
                                {"part_kinetic_energy", 1, 1},
                                {"part_velocity", 2, 3},
                                {"part_mass", 5, 1},
                                {"part_hourglass_energy", 6, 1}};
  for (const auto& g : perPart) {
    const std::int64_t first = 6 + g.first * parts;
    ASSERT_GE(static_cast<std::int64_t>(s.globalVars.size()), first + g.perPart * parts);
    expectStats(s.globalVars.data() + first, static_cast<std::size_t>(g.perPart * parts),
                refStates[g.key]["per_state"][k], g.key);
  }
}

}  // namespace

TEST(StatesRealData, EveryStateMatchesTheReference) {
  VEXMORA_REQUIRE_DATA();
  for (const std::string name : {"beam-ip", "thermal-shells", "tets-degenerate", "projectile-double"}) {
    SCOPED_TRACE(name);
    const nlohmann::json ref = testsupport::reference(name);
    const nlohmann::json& refStates = ref["states"];
    Database db(name);
    const bool velocity = db.header.header().NGLBV > 5;
    const std::pair<const char*, const char*> fields[] = {
        {"node_displacement", "DeformedState"},
        {"node_velocity", velocity ? "Velocity" : "Heat flux"},
        {"node_acceleration", "Acceleration"},
        {"node_temperature", "Temperature"},
        {"element_solid_is_alive", "NEL8_DELETION_TABLE"},
        {"element_shell_is_alive", "NEL4_DELETION_TABLE"},
        {"element_beam_is_alive", "NEL2_DELETION_TABLE"},
    };

    std::vector<double> times;
    for (std::int64_t i = 0; i < db.states.maxNumStates(); ++i) {
      const State s = db.states.readState(db.states.locate(i), db.allNodes());
      if (s.time == kEndOfStates) continue;
      const std::size_t k = times.size();
      times.push_back(s.time);
      ASSERT_LT(k, ref["times"].size());
      SCOPED_TRACE("state " + std::to_string(k));
      ASSERT_EQ(s.globalVars.size(), static_cast<std::size_t>(db.header.header().NGLBV));
      expectGlobals(s, refStates, k);
      for (const auto& [key, fieldName] : fields) {
        const auto* f = field(s, fieldName);
        if (!refStates.contains(key)) {
          EXPECT_EQ(f, nullptr) << fieldName;
          continue;
        }
        ASSERT_NE(f, nullptr) << fieldName;
        expectStats(f->data.data(), f->data.size(), refStates[key]["per_state"][k], fieldName);
      }
    }
    EXPECT_EQ(times, ref["times"].get<std::vector<double>>());
  }
}

TEST(StatesRealData, FamilyFilesGiveTheStatesInTimeOrder) {
  VEXMORA_REQUIRE_DATA();
  // Its element results are not supported; the time words show where the
  // index puts each state.
  Database db("family-order");
  const std::int64_t W = db.header.wordSize();
  std::vector<double> times;
  for (std::int64_t i = 0; i < db.states.maxNumStates(); ++i) {
    const d3plot::StateLocation loc = db.states.locate(i);
    ASSERT_TRUE(loc.inFile);
    const std::int64_t base = loc.fileIndex == 0 ? (db.files.eofPos2() + 1) * W : 0;
    const auto word = d3plot::readFileRange(db.files.file(loc.fileIndex),
                                            base + static_cast<std::int64_t>(loc.indexInFile) * db.states.stateBytes(), W);
    float t;
    std::memcpy(&t, word.data(), 4);
    if (t != kEndOfStates) times.push_back(t);
  }
  EXPECT_EQ(times, (std::vector<double>{1, 2, 10, 11, 12, 22, 100}));
}
