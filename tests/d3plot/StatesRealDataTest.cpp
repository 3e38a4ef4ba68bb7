// Every state of the real LS-DYNA databases that the readers support, against
// the sums, minima and maxima of their reference.json (lasso-python test data,
// BSD-3-Clause; ansys example-data, MIT).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "d3plot/Database.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "support/D3plotWriter.h"
#include "support/DataDir.h"

namespace {

using d3plot::detail::State;

// A database outside the data folder, by the path of its root.
struct AtPath {
  std::filesystem::path root;
};

struct Database {
  explicit Database(const std::string& name) : Database(AtPath{testsupport::dataRoot(name)}) {}
  explicit Database(const AtPath& at)
      : root(at.root),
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

// Sparse copies of thermal-shells, whose d3plot01 holds its 23 states (34,968
// bytes each) and the end-of-states marker: the slots of a hole, those at its
// edges whose bytes outside it are zero too, are left out with one note that
// names them, and the states around it are read as the reference has them.
TEST(StatesRealData, StatesInAHoleOfACopyAreLeftOut) {
  VEXMORA_REQUIRE_DATA();
  const std::filesystem::path source = testsupport::dataRoot("thermal-shells");
  const std::vector<double> times = testsupport::reference("thermal-shells")["times"].get<std::vector<double>>();
  const std::vector<char> family = d3plot::readFileRange(source.parent_path() / "d3plot01", 0,
                                                         static_cast<std::int64_t>(std::filesystem::file_size(
                                                             source.parent_path() / "d3plot01")));
  const auto size = static_cast<std::int64_t>(family.size());
  constexpr std::int64_t B = 34968;
  // Slots of a hole of 1 GiB or a little more.
  constexpr std::int64_t H = ((std::int64_t{1} << 30) + B - 1) / B;
  fixture::TempDir dir;
  const std::filesystem::path copy = dir.path() / "d3plot01";
  // Writes bytes [from, to) of d3plot01 at byte `at` of the copy.
  const auto put = [&](std::int64_t from, std::int64_t to, std::int64_t at) {
    std::fstream out(copy, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(at);
    out.write(family.data() + from, static_cast<std::streamsize>(to - from));
    ASSERT_TRUE(out) << "cannot write " << copy;
  };
  struct Case {
    std::string name;
    std::function<bool()> make;  // false: the file system cannot punch holes
    std::string gap;
    std::size_t states;
  };
  const std::string of01 = " of family file '" + copy.string() + "' ";
  const Case cases[] = {
      // Written in two pieces: the hole begins and ends on blocks of the file
      // system, and the slots at its edges hold zeros outside it.
      {"a hole of 1 GiB after state 10",
       [&] {
         std::ofstream(copy, std::ios::binary | std::ios::trunc).close();
         put(0, 11 * B, 0);
         put(11 * B, size, (11 + H) * B);
         return d3plot::InputFile(copy).holeStart(0) < (11 + H) * B;
       },
       "d3plot::StateParser: States 11 to " + std::to_string(10 + H) + of01 +
           "lie in a hole of the file: never written, left out.",
       23},
      // fallocate --punch-hole -o 737280 -l 67584: the end of state 21, state
      // 22 and the marker lie in the hole.
      {"the end of the file punched",
       [&] {
         std::ofstream(copy, std::ios::binary | std::ios::trunc).close();
         put(0, size, 0);
         const int fd = ::open(copy.c_str(), O_WRONLY);
         const bool punched =
             fd >= 0 && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 737280, 67584) == 0;
         if (fd >= 0) ::close(fd);
         return punched;
       },
       "d3plot::StateParser: State 22" + of01 + "lies in a hole of the file: never written, left out.", 22},
  };
  std::filesystem::copy_file(source, dir.path() / "d3plot");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make()) GTEST_SKIP() << c.name << ": the file system does not keep holes";
    Database db(AtPath{dir.path() / "d3plot"});
    EXPECT_EQ(db.states.familyGaps(), std::vector<std::string>{c.gap});
    ASSERT_EQ(db.states.maxNumStates(), static_cast<std::int64_t>(c.states));
    std::vector<double> read;
    for (std::int64_t i = 0; i < db.states.maxNumStates(); ++i)
      read.push_back(db.states.readState(db.states.locate(i), db.allNodes()).time);
    EXPECT_EQ(read, std::vector<double>(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(c.states)));
  }
}

// Every family file of tets-degenerate ends with the end-of-states marker and
// zeros up to a whole block. 223,728 zero bytes (four states' worth) appended
// make the slot of the marker whole: it counts in the last file, and in a file
// before it, nowhere.
TEST(StatesRealData, TheMarkerSlotOfAFamilyFileCountsInTheLastFileOnly) {
  VEXMORA_REQUIRE_DATA();
  const std::filesystem::path source = testsupport::dataRoot("tets-degenerate").parent_path();
  const std::vector<double> times = testsupport::reference("tets-degenerate")["times"].get<std::vector<double>>();
  struct Case {
    std::string file;
    std::vector<std::int64_t> offsets;
  };
  const Case cases[] = {
      {"d3plot01", {0, 0, 21, 22}},
      {"d3plot02", {0, 0, 21, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fixture::TempDir dir;
    for (const char* name : {"d3plot", "d3plot01", "d3plot02"}) std::filesystem::copy_file(source / name, dir.path() / name);
    std::ofstream(dir.path() / c.file, std::ios::binary | std::ios::app) << std::string(223728, '\0');
    Database db(AtPath{dir.path() / "d3plot"});
    EXPECT_EQ(db.states.familyGaps(), std::vector<std::string>{});
    ASSERT_EQ(db.states.stateOffsets(), c.offsets);
    std::vector<double> read;
    for (std::int64_t i = 0; i < db.states.maxNumStates(); ++i) {
      const d3plot::StateLocation loc = db.states.locate(i);
      if (db.states.holdsState(loc)) read.push_back(db.states.readState(loc, db.allNodes()).time);
    }
    EXPECT_EQ(read, times);
  }
}
