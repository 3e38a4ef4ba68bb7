// The state index and the reading of states, held against databases written
// by the fixture writer in both word sizes.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "core/Warnings.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/DESGeometry.h"
#include "d3plot/DESHandler.h"
#include "d3plot/Database.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "d3plot/Words.h"
#include "support/D3plotWriter.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using d3plot::detail::State;
using fixture::D3plotWriter;
using scratch::errorOf;
namespace cw = fixture::cw;

// The readers of one written family, in the order the driver builds them.
struct Opened {
  explicit Opened(const std::filesystem::path& root, std::optional<qdcore::WarningSink> warnings = std::nullopt)
      : header(root),
        files(root, header.wordSize()),
        address(header.header(), header.extraHeader(), header.desHandler()),
        states(files, address, nullptr, {}, std::move(warnings)) {}
  d3plot::HeaderParser header;
  FileHandler files;
  AddressHandler address;
  d3plot::StateParser states;
};

// A node view over a list of node numbers owned by the test.
struct Nodes {
  Nodes(std::vector<std::int64_t> used, std::int64_t numnp) : nodes(std::move(used)), numnp(numnp) {}
  NodeMapView view() const { return {nodes.data(), nodes.size(), static_cast<std::uint64_t>(numnp)}; }
  std::vector<std::int64_t> nodes;
  std::int64_t numnp;
};

Nodes everyNode(std::int64_t numnp) {
  std::vector<std::int64_t> v(numnp);
  for (std::int64_t i = 0; i < numnp; ++i) v[i] = i + 1;
  return Nodes(v, numnp);
}

// Exactly representable values, so both word sizes compare equal.
double value(int state, int node, int c) { return state * 100.0 + node + c * 0.25; }

// A model of `numnp` nodes without elements and `numStates` states with
// positions, velocities and accelerations.
D3plotWriter nodalModel(int ws, int numnp, int numStates, int numGlobals = 6) {
  D3plotWriter w(ws);
  for (int n = 0; n < numnp; ++n) w.model.nodes.push_back({double(n), 0.0, 0.0});
  for (int s = 0; s < numStates; ++s) {
    fixture::State st;
    st.time = 0.5 * (s + 1);
    for (int g = 0; g < numGlobals; ++g) st.globals.push_back(s + g * 0.5);
    for (int n = 0; n < numnp; ++n) {
      st.displacements.push_back({value(s, n, 0), value(s, n, 1), value(s, n, 2)});
      st.velocities.push_back({-value(s, n, 0), -value(s, n, 1), -value(s, n, 2)});
      st.accelerations.push_back({2 * value(s, n, 0), 2 * value(s, n, 1), 2 * value(s, n, 2)});
    }
    w.states.push_back(st);
  }
  return w;
}

// The model with its states in the root, without end-of-states word or padding.
D3plotWriter statesInRootOnly(D3plotWriter w) {
  w.family.statesInRoot = true;
  w.family.endMarkers = false;
  w.family.pad = false;
  return w;
}

const d3plot::detail::Field* field(const State& s, const std::string& name) {
  for (const auto& f : s.fields)
    if (f->name == name) return f.get();
  return nullptr;
}

// Sets the real word of `ws` bytes at byte `at` of a file's bytes.
void setReal(std::vector<unsigned char>& bytes, int ws, std::int64_t at, double value) {
  if (ws == 4) {
    const float v = static_cast<float>(value);
    std::memcpy(bytes.data() + at, &v, 4);
  } else {
    std::memcpy(bytes.data() + at, &value, 8);
  }
}

std::vector<std::string> names(const State& s) {
  std::vector<std::string> v;
  for (const auto& f : s.fields) v.push_back(f->name);
  return v;
}

class StateParserTest : public ::testing::TestWithParam<int> {
 protected:
  int ws() const { return GetParam(); }
  fixture::TempDir dir;
  std::filesystem::path root() const { return dir.path() / "d3plot"; }
};

INSTANTIATE_TEST_SUITE_P(WordSizes, StateParserTest, ::testing::Values(4, 8),
                         [](const auto& info) { return "W" + std::to_string(info.param); });

// States of 64 KiB: their slots in a family file begin on a block of any file
// system whose blocks divide 64 KiB, so that holes cover whole slots.
constexpr std::int64_t kBlockState = 65536;
D3plotWriter blockSizedStates(int ws, int numStates) {
  return ws == 4 ? nodalModel(ws, 1800, numStates, 183) : nodalModel(ws, 900, numStates, 91);
}

// Writes the 8 states of `w`: 0 to 5 into d3plot01, 6 and 7 into d3plot02.
fixture::Family writeInTwoFiles(D3plotWriter& w, const std::filesystem::path& root) {
  w.states[6].newFile = true;
  fixture::Family fam = w.write(root);
  EXPECT_EQ(fam.stateWords * fam.wordSize, kBlockState);
  EXPECT_EQ(fam.statesPerFile, (std::vector<std::int64_t>{0, 6, 2}));
  return fam;
}

// Bytes [from, to) of a written file, to be written at byte `at`.
struct Part {
  std::int64_t from, to, at;
};

// Writes the parts of `bytes` into `file` of `size` bytes; what no part
// covers is a hole.
void writeSparse(const std::filesystem::path& file, const std::vector<unsigned char>& bytes,
                 const std::vector<Part>& parts, std::int64_t size) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const Part& p : parts) {
      out.seekp(p.at);
      out.write(reinterpret_cast<const char*>(bytes.data() + p.from), static_cast<std::streamsize>(p.to - p.from));
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  std::filesystem::resize_file(file, static_cast<std::uintmax_t>(size));
}

// Whether the file system of `dir` says where the holes of a file are.
bool tellsHoles(const std::filesystem::path& dir) {
  const std::filesystem::path probe = dir / "probe";
  writeSparse(probe, {1}, {{0, 1, 0}}, std::int64_t{4} << 20);
  const int fd = ::open(probe.c_str(), O_RDONLY);
  const off_t hole = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_HOLE);
  if (fd >= 0) ::close(fd);
  std::filesystem::remove(probe);
  return hole >= 0 && hole < (std::int64_t{4} << 20);
}


}  // namespace

TEST_P(StateParserTest, IndexSpansTheFamilyAndCountsTheLastEndMarkerSlot) {
  // 52 words per state; two states per file; every file padded to 512 words,
  // so the slot of the end marker is whole: it counts in the last file, and
  // in the files before it counts nowhere, as the padding does.
  D3plotWriter w = nodalModel(ws(), 5, 5, 6);
  w.family.statesInRoot = true;
  w.family.maxFileWords = 0;
  w.states[2].newFile = true;
  w.states[4].newFile = true;
  const fixture::Family fam = w.write(root());
  ASSERT_EQ(fam.stateWords, 52);
  ASSERT_EQ(fam.statesPerFile, (std::vector<std::int64_t>{2, 2, 1}));

  Opened db(root());
  EXPECT_EQ(db.states.stateWords(), 52);
  EXPECT_EQ(db.states.stateBytes(), 52 * ws());
  EXPECT_EQ(db.states.stateOffsets(), (std::vector<std::int64_t>{0, 2, 4, 6}));
  ASSERT_EQ(db.states.maxNumStates(), 6);
  EXPECT_EQ(db.states.familyGaps(), std::vector<std::string>{});

  const std::vector<double> times{0.5, 1.0, 1.5, 2.0, 2.5, -999999.0};
  const Nodes all = everyNode(5);
  for (std::int64_t i = 0; i < db.states.maxNumStates(); ++i) {
    SCOPED_TRACE(i);
    const d3plot::StateLocation loc = db.states.locate(i);
    EXPECT_TRUE(loc.inFile);
    EXPECT_EQ(loc.fileIndex, static_cast<std::uint64_t>(i / 2));
    EXPECT_EQ(loc.indexInFile, static_cast<std::uint64_t>(i % 2));
    EXPECT_EQ(db.states.readState(loc, all.view()).time, times[i]);
    EXPECT_EQ(db.states.holdsState(loc), times[i] != -999999.0);
  }
  EXPECT_EQ(errorOf([&] { db.states.locate(6); }),
            "StateParser::findFile_: stateId(=6) is not lower than the max. no. of states available(=6)");
}

// A marker in place of the time of a state that whole states of its file
// follow leaves them out with one warning, which counts the states but not
// the padding slot after them; the padding slot itself is silent.
TEST_P(StateParserTest, AMarkerBeforeWholeStatesOfItsFileIsWarnedAboutOnce) {
  // d3plot01: states 0 to 3 (its padding slot counts nowhere); d3plot02:
  // states 4, 5 and the padding slot 6.
  D3plotWriter w = nodalModel(ws(), 2, 6);
  w.states[4].newFile = true;
  const fixture::Family fam = w.write(root());
  ASSERT_EQ(fam.statesPerFile, (std::vector<std::int64_t>{0, 4, 2}));
  const std::string prefix = "d3plot::StateParser: State ";
  const std::string in01 = " of family file '" + (dir.path() / "d3plot01").string() +
                           "') holds the end-of-states marker in place of its time: ";
  struct Case {
    std::int64_t slot;  // in d3plot01
    std::string warning;
  };
  const Case cases[] = {
      {0, prefix + "0 (state 0" + in01 + "3 states after it in the same file are left out; the file may be damaged.\n"},
      {2, prefix + "2 (state 2" + in01 + "1 state after it in the same file is left out; the file may be damaged.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    std::vector<unsigned char> bytes = fam.bytes[1];
    const std::int64_t at = (fam.firstStateWord[1] + c.slot * fam.stateWords) * ws();
    setReal(bytes, ws(), at, -999999.0);
    scratch::writeFile(fam.files[1], std::vector<char>(bytes.begin(), bytes.end()));

    std::ostringstream warned;
    const Opened db(root(), qdcore::WarningSink(warned));
    const d3plot::StateParser& states = db.states;
    ASSERT_EQ(states.stateOffsets(), (std::vector<std::int64_t>{0, 0, 4, 7}));
    for (int pass = 0; pass < 2; ++pass)
      for (std::int64_t i = 0; i < states.maxNumStates(); ++i)
        EXPECT_EQ(states.holdsState(states.locate(i)), i != c.slot && i != 6) << i;
    EXPECT_EQ(warned.str(), "(WW) " + c.warning);
  }
}

TEST_P(StateParserTest, PaddingAloneMakesNoStatesAndFilesWithoutStatesAreSkipped) {
  // A small model: the root's padding after the second marker and a family
  // file of zeros each hold several whole slots of zero words.
  D3plotWriter w = nodalModel(ws(), 2, 3, 6);
  w.states[1].newFile = true;
  const fixture::Family fam = w.write(root());
  ASSERT_EQ(fam.files.size(), 3u);
  // A family file of padding alone between the two files with states.
  const std::filesystem::path last = fam.files[2];
  std::filesystem::rename(last, dir.path() / "d3plot03");
  std::filesystem::rename(fam.files[1], dir.path() / "d3plot01");
  scratch::writeFile(dir.path() / "d3plot02", std::vector<char>(512 * ws(), '\0'));

  Opened db(root());
  ASSERT_GT(static_cast<std::int64_t>(db.files.rootFileSize()) - (db.files.eofPos2() + 1) * ws(), 2 * db.states.stateBytes())
      << "the root must hold slots of padding for this test";
  // Root 0, d3plot01 state 0 (its end-marker slot counts nowhere), d3plot02
  // none, d3plot03 2 states and the end-marker slot.
  EXPECT_EQ(db.states.stateOffsets(), (std::vector<std::int64_t>{0, 0, 1, 1, 4}));
  const d3plot::StateLocation first = db.states.locate(0);
  EXPECT_EQ(first.fileIndex, 1u);
  EXPECT_EQ(first.indexInFile, 0u);
  const d3plot::StateLocation second = db.states.locate(1);
  EXPECT_EQ(second.fileIndex, 3u);
  EXPECT_EQ(second.indexInFile, 0u);
  const Nodes all = everyNode(2);
  EXPECT_EQ(db.states.readState(first, all.view()).time, 0.5);
  EXPECT_EQ(db.states.readState(second, all.view()).time, 1.0);
  EXPECT_EQ(db.states.readState(db.states.locate(3), all.view()).time, -999999.0);
}

// Damaged families: every gap is reported once, in family order, and the
// whole states around it are still read.
TEST_P(StateParserTest, GapsOfTheFamilyAreReportedAndWholeStatesRead) {
  // d3plot01: state 0 | d3plot02: states 1, 2 | d3plot03: state 3; each file
  // ends with the end-of-states word and zero padding.
  D3plotWriter w = nodalModel(ws(), 2, 4, 6);
  w.states[1].newFile = true;
  w.states[3].newFile = true;
  const std::string d = dir.path().string() + "/";
  const std::int64_t bytes = 25 * ws();
  const auto cut = [&](const std::string& file, std::int64_t rest, std::int64_t whole) {
    return "d3plot::StateParser: " + std::string(file == "d3plot" ? "Root" : "Family") + " file '" + d +
           file + "' ends inside a state: its last " + std::to_string(rest) +
           " bytes hold a state cut short (a state takes " + std::to_string(bytes) +
           " bytes), which is left out; " + std::to_string(whole) +
           (whole == 1 ? " whole state before it is read." : " whole states before it are read.");
  };
  const std::int64_t kMiB = std::int64_t{1} << 20;
  const std::int64_t kHole = std::int64_t{8} << 30;  // read whole, the scan would take a minute
  const auto excess = [&](const std::string& file, std::int64_t dataEnd, std::int64_t size) {
    return "d3plot::StateParser: Family file '" + d + file + "' holds " + std::to_string(size - dataEnd) +
           " bytes of zeros after its last word of data (byte " + std::to_string(dataEnd) + " of " +
           std::to_string(size) + "), far more than its states (of " + std::to_string(bytes) +
           " bytes each) and their padding account for: the file may be damaged.";
  };
  const auto appendZeros = [](const std::filesystem::path& file, std::int64_t n) {
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(static_cast<std::size_t>(n), '\0');
  };
  const std::string missing02 = "d3plot::FileHandler: Family file '" + d +
                                "d3plot02' is missing: the states it held are left out, and the states of '" +
                                d + "d3plot03' follow straight on from those of '" + d + "d3plot01'.";
  struct Case {
    std::string name;
    std::function<void(const fixture::Family&)> damage;
    std::vector<std::string> gaps;
    std::vector<double> times;  // of the states read, end-marker slots left out
  };
  const Case cases[] = {
      {"intact", [](const fixture::Family&) {}, {}, {0.5, 1.0, 1.5, 2.0}},
      {"missing",
       [](const fixture::Family& f) { std::filesystem::remove(f.files[2]); },
       {missing02},
       {0.5, 2.0}},
      {"empty",
       [](const fixture::Family& f) { std::filesystem::resize_file(f.files[2], 0); },
       {"d3plot::StateParser: Family file '" + d +
        "d3plot02' is empty: the states it should hold are missing."},
       {0.5, 2.0}},
      {"zeros",
       [&](const fixture::Family& f) { scratch::writeFile(f.files[2], std::vector<char>(512 * ws(), 0)); },
       {"d3plot::StateParser: Family file '" + d + "d3plot02' holds nothing but zero bytes (" +
        std::to_string(512 * ws()) + " bytes): the states it should hold are missing."},
       {0.5, 2.0}},
      {"cut in its second state",
       [&](const fixture::Family& f) { std::filesystem::resize_file(f.files[2], bytes + bytes / 2 + 1); },
       {cut("d3plot02", bytes / 2 + 1, 1)},
       {0.5, 1.0, 2.0}},
      {"cut in its first state",
       [&](const fixture::Family& f) { std::filesystem::resize_file(f.files[2], ws() + 1); },
       {cut("d3plot02", ws() + 1, 0)},
       {0.5, 2.0}},
      // Cut after the end-of-states word, or at the end of a slot: nothing of a state is lost.
      {"cut in the padding",
       [&](const fixture::Family& f) { std::filesystem::resize_file(f.files[2], 2 * bytes + 3 * ws()); },
       {},
       {0.5, 1.0, 1.5, 2.0}},
      {"cut after the end word",
       [&](const fixture::Family& f) { std::filesystem::resize_file(f.files[2], 2 * bytes + ws()); },
       {},
       {0.5, 1.0, 1.5, 2.0}},
      {"cut at the end of a slot",
       [&](const fixture::Family& f) { std::filesystem::resize_file(f.files[2], 2 * bytes); },
       {},
       {0.5, 1.0, 1.5, 2.0}},
      // Far more zeros after the end word than padding, written or a hole: warned about.
      {"extended by zeros",
       [&](const fixture::Family& f) {
         std::filesystem::resize_file(f.files[2], 2 * bytes + ws());
         appendZeros(f.files[2], kMiB + bytes);
       },
       {excess("d3plot02", 2 * bytes + ws(), 2 * bytes + ws() + kMiB + bytes)},
       {0.5, 1.0, 1.5, 2.0}},
      {"extended by a hole",
       [&](const fixture::Family& f) { std::filesystem::resize_file(f.files[2], kHole); },
       {excess("d3plot02", 2 * bytes + ws(), kHole)},
       {0.5, 1.0, 1.5, 2.0}},
      {"a hole alone",
       [&](const fixture::Family& f) {
         std::filesystem::resize_file(f.files[2], 0);
         std::filesystem::resize_file(f.files[2], kHole);
       },
       {"d3plot::StateParser: Family file '" + d + "d3plot02' holds nothing but zero bytes (" +
        std::to_string(kHole) + " bytes): the states it should hold are missing."},
       {0.5, 2.0}},
      {"two gaps",
       [&](const fixture::Family& f) {
         std::filesystem::remove(f.files[2]);
         std::filesystem::resize_file(f.files[3], bytes - 1);
       },
       {missing02, cut("d3plot03", bytes - 1, 0)},
       {0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    const fixture::Family fam = w.write(root());
    ASSERT_EQ(fam.files.size(), 4u);
    ASSERT_EQ(fam.stateWords, 25);
    c.damage(fam);
    Opened db(root());
    EXPECT_EQ(db.states.familyGaps(), c.gaps);
    // A database passes each gap, in order, to the warning sink it is given.
    std::ostringstream warned;
    const d3plot::HeaderParser header(root());
    const d3plot::Database opened(root(), header, {nullptr, false, qdcore::WarningSink(warned), {}});
    std::string expected;
    for (const std::string& gap : c.gaps) expected += "(WW) " + gap + "\n";
    EXPECT_EQ(warned.str(), expected);
    std::vector<double> times;
    const Nodes all = everyNode(2);
    for (std::int64_t i = 0; i < db.states.maxNumStates(); ++i) {
      const double t = db.states.readState(db.states.locate(i), all.view()).time;
      if (t != -999999.0) times.push_back(t);
    }
    EXPECT_EQ(times, c.times);
  }
}

// State slots that lie wholly in a hole of their file were never written:
// they get no index and are never read, with one note per file that names
// them; a state partly in a hole is read as it is. Holes of 8 GiB: read, they
// would take a minute.
TEST_P(StateParserTest, StatesWhollyInHolesAreLeftOut) {
  if (!tellsHoles(dir.path())) GTEST_SKIP() << "the file system does not say where the holes of a file are";
  D3plotWriter w = blockSizedStates(ws(), 8);
  const fixture::Family fam = writeInTwoFiles(w, root());
  const std::vector<unsigned char> written = fam.bytes[1];
  const auto end = static_cast<std::int64_t>(written.size());
  const std::int64_t B = kBlockState;
  const std::int64_t H = (std::int64_t{8} << 30) / B;
  const std::string of01 = " of family file '" + fam.files[1].string() + "' ";
  struct Case {
    std::string name;
    std::vector<Part> parts;
    std::vector<std::string> gaps;
    std::vector<std::int64_t> slots;  // of states 0 to 5 in d3plot01
  };
  const Case cases[] = {
      {"written whole", {{0, end, 0}}, {}, {0, 1, 2, 3, 4, 5}},
      {"a hole between states 3 and 4",
       {{0, 4 * B, 0}, {4 * B, end, (4 + H) * B}},
       {"d3plot::StateParser: States 4 to " + std::to_string(3 + H) + of01 +
        "lie in a hole of the file: never written, left out."},
       {0, 1, 2, 3, 4 + H, 5 + H}},
      {"a hole of one slot before the first state",
       {{0, end, B}},
       {"d3plot::StateParser: State 0" + of01 + "lies in a hole of the file: never written, left out."},
       {1, 2, 3, 4, 5, 6}},
      {"two holes",
       {{0, 2 * B, 0}, {2 * B, 4 * B, 3 * B}, {4 * B, end, (5 + H) * B}},
       {"d3plot::StateParser: States 2 and 5 to " + std::to_string(4 + H) + of01 +
        "lie in holes of the file: never written, left out."},
       {0, 1, 3, 4, 5 + H, 6 + H}},
      // The second half of state 4 is a hole: the state is read with zeros there.
      {"a hole inside a state", {{0, 4 * B + B / 2, 0}, {5 * B, end, 5 * B}}, {}, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeSparse(fam.files[1], written, c.parts, c.parts.back().at + end - c.parts.back().from);
    Opened db(root());
    ASSERT_EQ(db.states.stateOffsets(), (std::vector<std::int64_t>{0, 0, 6, 8}));
    EXPECT_EQ(db.states.familyGaps(), c.gaps);
    const auto numnp = static_cast<int>(w.model.nodes.size());
    const Nodes all = everyNode(numnp);
    for (std::int64_t i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      const d3plot::StateLocation loc = db.states.locate(i);
      EXPECT_TRUE(loc.inFile);
      EXPECT_EQ(loc.fileIndex, i < 6 ? 1u : 2u);
      EXPECT_EQ(static_cast<std::int64_t>(loc.indexInFile), i < 6 ? c.slots[i] : i - 6);
      EXPECT_TRUE(db.states.holdsState(loc));
      const State s = db.states.readState(loc, all.view());
      EXPECT_EQ(s.time, 0.5 * (i + 1));
      EXPECT_EQ(field(s, "DeformedState")->data[1], value(static_cast<int>(i), 0, 1));
    }
  }
}

// The slots at the edges of a hole, partly in it: one whose bytes outside
// the hole are all zero lies in it, one with data there is read as it is,
// the hole as zeros. A file whose data end in a hole, without the
// end-of-states marker, was never written to its end: its whole slots after
// the data lie in the hole.
TEST_P(StateParserTest, SlotsAtTheEdgesOfAHole) {
  if (!tellsHoles(dir.path())) GTEST_SKIP() << "the file system does not say where the holes of a file are";
  D3plotWriter w = blockSizedStates(ws(), 8);
  const fixture::Family fam = writeInTwoFiles(w, root());
  const std::int64_t B = kBlockState, Q = B / 4;
  const std::int64_t H = (std::int64_t{1} << 30) / B;
  // The file's bytes, then zeros to write where the hole is to end.
  std::vector<unsigned char> source = fam.bytes[1];
  const auto end = static_cast<std::int64_t>(source.size());
  source.resize(static_cast<std::size_t>(end + B), 0);
  const std::string of01 = " of family file '" + fam.files[1].string() + "' ";
  const auto inHole = [&](const std::string& slots, bool one) {
    return "d3plot::StateParser: " + std::string(one ? "State " : "States ") + slots + of01 +
           (one ? "lies" : "lie") + " in a hole of the file: never written, left out.";
  };
  struct Case {
    std::string name;
    std::vector<Part> parts;
    std::int64_t size;
    std::vector<std::string> gaps;
    std::vector<std::int64_t> slots;  // of the states of d3plot01
    std::vector<double> times;
  };
  const Case cases[] = {
      {"zeros outside the hole at both edges",
       {{0, 4 * B, 0}, {end, end + Q, 4 * B}, {end, end + Q, (4 + H) * B - Q}, {4 * B, end, (4 + H) * B}},
       H * B + end,
       {inHole("4 to " + std::to_string(3 + H), false)},
       {0, 1, 2, 3, 4 + H, 5 + H},
       {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}},
      {"data outside the hole at both edges",
       {{0, 4 * B + Q, 0}, {5 * B - Q, end, (5 + H) * B - Q}},
       H * B + end,
       {inHole("5 to " + std::to_string(3 + H), false)},
       {0, 1, 2, 3, 4, 4 + H, 5 + H},
       {0.5, 1.0, 1.5, 2.0, 2.5, 0.0, 3.0}},
      {"the end of the file in a hole",
       {{0, 4 * B + Q, 0}},
       end,
       {inHole("5", true)},
       {0, 1, 2, 3, 4},
       {0.5, 1.0, 1.5, 2.0, 2.5}},
      {"the end of the file in a hole after zeros",
       {{0, 4 * B, 0}, {end, end + Q, 4 * B}},
       end,
       {inHole("4 to 5", false)},
       {0, 1, 2, 3},
       {0.5, 1.0, 1.5, 2.0}},
  };
  const Nodes all = everyNode(static_cast<std::int64_t>(w.model.nodes.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeSparse(fam.files[1], source, c.parts, c.size);
    Opened db(root());
    EXPECT_EQ(db.states.familyGaps(), c.gaps);
    const auto n = static_cast<std::int64_t>(c.slots.size());
    ASSERT_EQ(db.states.stateOffsets(), (std::vector<std::int64_t>{0, 0, n, n + 2}));
    for (std::int64_t i = 0; i < n + 2; ++i) {
      SCOPED_TRACE(i);
      const d3plot::StateLocation loc = db.states.locate(i);
      EXPECT_EQ(static_cast<std::int64_t>(loc.indexInFile), i < n ? c.slots[i] : i - n);
      EXPECT_EQ(db.states.readState(loc, all.view()).time, i < n ? c.times[i] : 0.5 * (i - n + 7));
    }
  }
}

// States of the root behind its second marker, where no slot begins on a
// block: the hole that the zeros written before and after it leave covers
// the slots between, and the two slots at its ends, partly in it and zeros
// outside it, lie in it too.
TEST_P(StateParserTest, StatesOfTheRootInAHoleAreLeftOut) {
  if (!tellsHoles(dir.path())) GTEST_SKIP() << "the file system does not say where the holes of a file are";
  D3plotWriter w = blockSizedStates(ws(), 6);
  w.family.statesInRoot = true;
  const fixture::Family fam = w.write(root());
  ASSERT_EQ(fam.statesPerFile, (std::vector<std::int64_t>{6}));
  const std::int64_t B = kBlockState;
  const std::int64_t base = fam.firstStateWord[0] * ws();
  ASSERT_NE(base % B, 0) << "the root's slots must not begin on a block for this test";
  const std::int64_t H = 100;
  // States 0 to 2, zeros up to the next block, a hole, zeros from a block on, then states 3 to 5.
  std::vector<unsigned char> source = fam.bytes[0];
  const auto end = static_cast<std::int64_t>(source.size());
  source.resize(static_cast<std::size_t>(end + B), 0);
  const std::int64_t cut = base + 3 * B, behind = base + (3 + H) * B;
  const std::int64_t holeFrom = (cut / B + 1) * B, holeTo = behind / B * B;
  writeSparse(root(), source,
              {{0, cut, 0}, {end, end + holeFrom - cut, cut}, {end, end + behind - holeTo, holeTo}, {cut, end, behind}},
              behind + end - cut);

  Opened db(root());
  EXPECT_EQ(db.states.familyGaps(),
            std::vector<std::string>{"d3plot::StateParser: States 3 to " + std::to_string(2 + H) + " of root file '" +
                                     root().string() + "' lie in a hole of the file: never written, left out."});
  ASSERT_EQ(db.states.stateOffsets(), (std::vector<std::int64_t>{0, 6}));
  const std::vector<std::int64_t> slots{0, 1, 2, 3 + H, 4 + H, 5 + H};
  const std::vector<double> times{0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
  const Nodes all = everyNode(static_cast<std::int64_t>(w.model.nodes.size()));
  for (std::int64_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const d3plot::StateLocation loc = db.states.locate(i);
    EXPECT_EQ(static_cast<std::int64_t>(loc.indexInFile), slots[i]);
    EXPECT_EQ(db.states.readState(loc, all.view()).time, times[i]);
  }
}

// The warnings about the states of a file with a hole name each state by its
// index and its slot in the file, and count the states after a marker
// without the slots of the hole.
TEST_P(StateParserTest, WarningsAboutStatesAfterAHoleNameTheirSlots) {
  if (!tellsHoles(dir.path())) GTEST_SKIP() << "the file system does not say where the holes of a file are";
  D3plotWriter w = blockSizedStates(ws(), 8);
  const fixture::Family fam = writeInTwoFiles(w, root());
  std::vector<unsigned char> bytes = fam.bytes[1];
  const std::int64_t B = kBlockState;
  setReal(bytes, ws(), 4 * B, -999999.0);
  setReal(bytes, ws(), 5 * B, 0.25);
  const std::int64_t H = 1000;
  const auto end = static_cast<std::int64_t>(bytes.size());
  writeSparse(fam.files[1], bytes, {{0, 3 * B, 0}, {3 * B, end, (3 + H) * B}}, (3 + H) * B + end - 3 * B);

  std::ostringstream warned;
  const Opened db(root(), qdcore::WarningSink(warned));
  const d3plot::StateParser& states = db.states;
  ASSERT_EQ(states.stateOffsets(), (std::vector<std::int64_t>{0, 0, 6, 8}));
  EXPECT_FALSE(states.holdsState(states.locate(4)));
  const Nodes all = everyNode(static_cast<std::int64_t>(w.model.nodes.size()));
  states.readState(states.locate(3), all.view());
  states.readState(states.locate(5), all.view());
  const std::string in01 = " of family file '" + fam.files[1].string() + "') ";
  EXPECT_EQ(warned.str(),
            "(WW) d3plot::StateParser: State 4 (state " + std::to_string(4 + H) + in01 +
                "holds the end-of-states marker in place of its time: 1 state after it in the same file is left "
                "out; the file may be damaged.\n"
                "(WW) d3plot::StateParser: State 5 (state " + std::to_string(5 + H) + in01 +
                "has the time 0.25, smaller than the time 2 of state 3 before it: the family files may be "
                "damaged or out of order.\n");
}

// A file that ends with the end-of-file marker and zero padding holds whole
// states before the marker: control words whose state size does not divide
// that span are refused before any state is read, in the root as in a family
// file. A file that ends without the marker stays a warning.
TEST_P(StateParserTest, ControlWordsWhoseStatesDoNotFitTheFilesAreRefused) {
  // Two nodes, 25 words per state: d3plot01 holds states 0 and 1, d3plot02 state 2.
  const std::int64_t bytes = 25 * ws();
  struct Case {
    std::string name;
    std::function<void(D3plotWriter&)> change;
    std::string refusedFile;  // empty: accepted
    std::vector<std::int64_t> offsets;
    std::size_t gaps;
  };
  const Case cases[] = {
      {"intact", [](D3plotWriter&) {}, "", {0, 0, 2, 4}, 0},
      {"three global values more", [](D3plotWriter& w) { w.set(cw::NGLBV, 9); }, "d3plot01", {}, 0},
      {"one global value fewer", [](D3plotWriter& w) { w.set(cw::NGLBV, 5); }, "d3plot01", {}, 0},
      {"nodal words doubled", [](D3plotWriter& w) { w.set(cw::IU, 2); }, "d3plot01", {}, 0},
      {"states in the root", [](D3plotWriter& w) {
         w.family.statesInRoot = true;
         w.set(cw::NGLBV, 7);
       }, "d3plot", {}, 0},
      // 28 words per state, but no file ends with the marker: nothing is
      // refused, and the slots up to the one that holds the last word of data count.
      {"no end-of-file marker", [](D3plotWriter& w) {
         w.family.endMarkers = false;
         w.set(cw::NGLBV, 9);
       }, "", {0, 0, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    D3plotWriter w = nodalModel(ws(), 2, 3, 6);
    w.states[2].newFile = true;
    c.change(w);
    const fixture::Family fam = w.write(root());
    ASSERT_EQ(fam.stateWords, 25);
    const d3plot::HeaderParser header(root());
    const FileHandler files(root(), header.wordSize());
    const AddressHandler address(header.header(), header.extraHeader(), header.desHandler());
    if (c.refusedFile.empty()) {
      const d3plot::StateParser states(files, address);
      EXPECT_EQ(states.stateOffsets(), c.offsets);
      EXPECT_EQ(states.familyGaps().size(), c.gaps);
      continue;
    }
    const std::string error = errorOf([&] { d3plot::StateParser(files, address); });
    const std::int64_t stateBytes = address.sizeStateBlock() * ws();
    const std::int64_t first = c.refusedFile == "d3plot" ? fam.firstStateWord[0] * ws() : 0;
    const std::int64_t marker = first + 2 * bytes;
    EXPECT_EQ(error, "d3plot::StateParser::StateParser: " +
                         std::string(c.refusedFile == "d3plot" ? "Root" : "Family") + " file '" +
                         (dir.path() / c.refusedFile).string() + "' ends with the end-of-file marker at byte " +
                         std::to_string(marker) + ", " + std::to_string(2 * bytes) +
                         " bytes after its first state at byte " + std::to_string(first) +
                         ", which is no whole number of states of " + std::to_string(stateBytes) + " bytes (" +
                         std::to_string(stateBytes / ws()) +
                         " words) as the control words give them: the control words do not fit the file.");
  }
}

TEST_P(StateParserTest, ARootCutInsideAStateIsReported) {
  const fixture::Family fam = statesInRootOnly(nodalModel(ws(), 3, 2, 6)).write(root());
  ASSERT_EQ(fam.files.size(), 1u);
  // A root stays a whole number of words, or its markers are not sought.
  std::filesystem::resize_file(root(), std::filesystem::file_size(root()) - ws());
  Opened db(root());
  EXPECT_EQ(db.states.maxNumStates(), 1);
  const std::int64_t bytes = db.states.stateBytes();
  EXPECT_EQ(db.states.familyGaps(),
            std::vector<std::string>{"d3plot::StateParser: Root file '" + root().string() +
                                     "' ends inside a state: its last " + std::to_string(bytes - ws()) +
                                     " bytes hold a state cut short (a state takes " + std::to_string(bytes) +
                                     " bytes), which is left out; 1 whole state before it is read."});
}

TEST_P(StateParserTest, RootStatesBeginOneWordAfterTheSecondMarker) {
  const fixture::Family fam = statesInRootOnly(nodalModel(ws(), 3, 2, 6)).write(root());
  ASSERT_EQ(fam.files.size(), 1u);
  Opened db(root());
  EXPECT_EQ(db.states.maxNumStates(), 2);
  const Nodes all = everyNode(3);
  const State s = db.states.readState(db.states.locate(1), all.view());
  EXPECT_EQ(s.time, 1.0);
  EXPECT_EQ(s.globalVars, (std::vector<double>{1, 1.5, 2, 2.5, 3, 3.5}));
}

TEST_P(StateParserTest, NodalFieldsHoldTheValuesOfTheMeshNodesInOrder) {
  D3plotWriter w = nodalModel(ws(), 6, 1, 6);
  w.write(root());
  Opened db(root());
  const Nodes mesh({2, 5}, 6);
  const State s = db.states.readState(db.states.locate(0), mesh.view());
  EXPECT_THAT(names(s), ElementsAre("DeformedState", "Velocity", "Acceleration"));
  for (const auto& f : s.fields) {
    EXPECT_EQ(f->entity, EntityType::Node);
    EXPECT_EQ(f->dimFrom, 0);
    EXPECT_EQ(f->dimTo, 3);
    EXPECT_EQ(f->rank, 1);
    EXPECT_EQ(f->dims, std::vector<std::uint64_t>{3});
    EXPECT_FALSE(f->link.active());
  }
  // Nodes 2 and 5 are d3plot nodes 1 and 4 counted from 0.
  EXPECT_EQ(field(s, "DeformedState")->data,
            (std::vector<double>{value(0, 1, 0), value(0, 1, 1), value(0, 1, 2), value(0, 4, 0), value(0, 4, 1),
                                 value(0, 4, 2)}));
  EXPECT_EQ(field(s, "Velocity")->data[3], -value(0, 4, 0));
  EXPECT_EQ(field(s, "Acceleration")->data[5], 2 * value(0, 4, 2));

  const Nodes none({}, 6);
  const State empty = db.states.readState(db.states.locate(0), none.view());
  ASSERT_EQ(empty.fields.size(), 3u);
  EXPECT_TRUE(empty.fields[0]->data.empty());
  EXPECT_EQ(empty.fields[0]->dims, std::vector<std::uint64_t>{3});
}

TEST_P(StateParserTest, FieldsKeptBeyondTheNextReadKeepTheirValues) {
  // Later states reuse the arrays of released fields, for meshes of other sizes
  // too; a field the caller still holds is never touched.
  D3plotWriter w = nodalModel(ws(), 6, 4, 6);
  w.write(root());
  Opened db(root());
  const Nodes all = everyNode(6);
  const Nodes two({5, 2}, 6);
  const auto expected = [](int state, const Nodes& mesh) {
    std::vector<double> v;
    for (std::int64_t n : mesh.nodes)
      for (int c = 0; c < 3; ++c) v.push_back(value(state, static_cast<int>(n - 1), c));
    return v;
  };
  std::shared_ptr<const d3plot::detail::Field> kept;
  {
    const State s = db.states.readState(db.states.locate(0), all.view());
    kept = s.fields[0];
  }
  const Nodes* meshes[] = {&two, &all, &two, &all};
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const State s = db.states.readState(db.states.locate(i), meshes[i]->view());
    EXPECT_EQ(field(s, "DeformedState")->data, expected(i, *meshes[i]));
    std::vector<double> velocity = expected(i, *meshes[i]);
    for (double& v : velocity) v = -v;
    EXPECT_EQ(field(s, "Velocity")->data, velocity);
  }
  EXPECT_EQ(kept->name, "DeformedState");
  EXPECT_EQ(kept->data, expected(0, all));
}

TEST_P(StateParserTest, OneReadServesEveryMesh) {
  // The state of each mesh holds its own nodal fields, then the fields of the
  // state read for all (the same objects); the state of an earlier record is
  // made from that record, not from the one read last.
  D3plotWriter w = nodalModel(ws(), 6, 3, 6);
  w.model.shells = {{{1, 2, 6, 5}, 2}, {{2, 3, 4, 5}, 2}};
  for (int s = 0; s < 3; ++s) w.states[s].shellDeletion = {double(s), 1.0};
  w.write(root());
  Opened db(root());
  const Nodes two({5, 2}, 6);
  const Nodes all = everyNode(6);
  const auto sameFields = [](const State& a, const State& b) {
    ASSERT_EQ(names(a), names(b));
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.globalVars, b.globalVars);
    for (std::size_t k = 0; k < a.fields.size(); ++k) EXPECT_EQ(a.fields[k]->data, b.fields[k]->data);
  };
  std::vector<State> shared;
  for (int i = 0; i < 3; ++i) shared.push_back(db.states.readShared(db.states.locate(i)));
  EXPECT_THAT(names(shared[0]), ElementsAre("NEL4_DELETION_TABLE"));
  for (int i : {2, 0, 1}) {
    SCOPED_TRACE(i);
    const d3plot::StateLocation loc = db.states.locate(i);
    const State a = db.states.meshState(shared[i], loc, two.view());
    const State b = db.states.meshState(shared[i], loc, all.view());
    EXPECT_THAT(names(a), ElementsAre("DeformedState", "Velocity", "Acceleration", "NEL4_DELETION_TABLE"));
    EXPECT_EQ(a.fields[3], shared[i].fields[0]);
    EXPECT_EQ(b.fields[3], shared[i].fields[0]);
    EXPECT_EQ(field(a, "NEL4_DELETION_TABLE")->data, (std::vector<double>{double(i), 1.0}));
    EXPECT_EQ(a.time, 0.5 * (i + 1));
    sameFields(a, db.states.readState(loc, two.view()));
    sameFields(b, db.states.readState(loc, all.view()));
  }
}

TEST_P(StateParserTest, VelocityIsHeatFluxBelowSixGlobals) {
  for (int globals : {5, 6}) {
    fixture::TempDir d;
    nodalModel(ws(), 2, 1, globals).write(d.path() / "d3plot");
    Opened db(d.path() / "d3plot");
    const Nodes all = everyNode(2);
    EXPECT_THAT(names(db.states.readState(db.states.locate(0), all.view())),
                ElementsAre("DeformedState", globals == 5 ? "Heat flux" : "Velocity", "Acceleration"));
  }
}

TEST_P(StateParserTest, ThermalBlocksByTheDigitsOfIT) {
  // The thermal words are blocks of all nodes: temperatures (1 per node for the
  // units digit 1 or 2, 3 for 3; the first is exported), the heat flux (3 per
  // node for 2 and 3), then mass scaling (tens digit 1). Three nodes, a mesh
  // using nodes 3 and 1 in this order; distinct values everywhere.
  struct Case {
    int IT;
    std::vector<const char*> fields;
  };
  const Case cases[] = {
      {1, {"DeformedState", "Temperature", "Velocity"}},
      {2, {"DeformedState", "Temperature", "Heat flux", "Velocity"}},
      {3, {"DeformedState", "Temperature", "Heat flux", "Velocity"}},
      {10, {"DeformedState", "Mass scaling", "Velocity"}},
      {12, {"DeformedState", "Temperature", "Heat flux", "Mass scaling", "Velocity"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("IT " + std::to_string(c.IT));
    const int digit = c.IT % 10;
    const int temperatures = digit == 3 ? 3 : digit > 0 ? 1 : 0;
    fixture::TempDir d;
    D3plotWriter w(ws());
    w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    fixture::State st;
    st.globals.assign(6, 0.0);
    st.displacements = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    for (int n = 1; n <= 3; ++n) {
      for (int k = 0; k < temperatures; ++k) st.temperatures.push_back(10 * n + k);
      if (digit >= 2) st.heatFlux.push_back({100.0 * n, 100.0 * n + 1, 100.0 * n + 2});
      if (c.IT >= 10) st.massScaling.push_back(-n);
    }
    st.velocities = {{11, 12, 13}, {14, 15, 16}, {17, 18, 19}};
    w.states = {st};
    ASSERT_EQ(w.controlInt(cw::IT), c.IT);
    w.write(d.path() / "d3plot");
    Opened db(d.path() / "d3plot");
    const Nodes mesh({3, 1}, 3);
    const State s = db.states.readState(db.states.locate(0), mesh.view());
    EXPECT_EQ(names(s), std::vector<std::string>(c.fields.begin(), c.fields.end()));
    if (temperatures > 0) {
      EXPECT_EQ(field(s, "Temperature")->data, (std::vector<double>{30, 10}));
      EXPECT_EQ(field(s, "Temperature")->dims, std::vector<std::uint64_t>{1});
    }
    if (digit >= 2) {
      EXPECT_EQ(field(s, "Heat flux")->data, (std::vector<double>{300, 301, 302, 100, 101, 102}));
      EXPECT_EQ(field(s, "Heat flux")->dims, std::vector<std::uint64_t>{3});
    }
    if (c.IT >= 10) {
      EXPECT_EQ(field(s, "Mass scaling")->data, (std::vector<double>{-3, -1}));
    }
    EXPECT_EQ(field(s, "Velocity")->data, (std::vector<double>{17, 18, 19, 11, 12, 13}));
  }
}

TEST_P(StateParserTest, HeatFluxInTheThermalAndTheVelocityBlockIsRefused) {
  // Below six global values the IV block is read as heat flux; with IT 2 the
  // thermal words hold one already.
  D3plotWriter w(ws());
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}};
  fixture::State st;
  st.globals.assign(5, 0.0);
  st.temperatures = {1, 2};
  st.heatFlux = {{1, 2, 3}, {4, 5, 6}};
  st.velocities = {{1, 2, 3}, {4, 5, 6}};
  w.states = {st};
  w.write(root());
  Opened db(root());
  const Nodes all = everyNode(2);
  EXPECT_EQ(
      errorOf([&] { db.states.readState(db.states.locate(0), all.view()); }),
      "d3plot::StateParser::parseNodalData_: two heat-flux blocks (IT = 2 and IV = 1 with NGLBV = 5) are "
      "not supported");
}

TEST_P(StateParserTest, ElementResultsAndDeletionTablesAreReadWhateverTheGlobalCount) {
  // Every state holds the element results of solids, thick shells, beams and
  // shells, then the deletion words (MDLOPT 1: one per node, not reduced to
  // the mesh; MDLOPT 2: solids, thick shells, shells, beams), then DES particle
  // data; none of them may shift with the number of global values. The IV
  // block is heat flux below six global values.
  struct Case {
    int globals;
    int option;
    const char* iv;
  };
  const Case cases[] = {{1, 2, "Heat flux"}, {5, 2, "Heat flux"}, {6, 2, "Velocity"}, {7, 2, "Velocity"},
                        {1, 1, "Heat flux"}, {6, 1, "Velocity"}, {7, 1, "Velocity"}};
  const auto point = [](double base) { return fixture::PointResult{{base, base + 1, 0, 0, 0, -base}, base / 4, {}}; };
  for (const Case& c : cases) {
    SCOPED_TRACE("NGLBV " + std::to_string(c.globals) + ", MDLOPT " + std::to_string(c.option));
    fixture::TempDir d;
    D3plotWriter w(ws());
    w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
    w.model.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1}, {{1, 2, 3, 4, 5, 6, 7, 8}, 1}};
    w.model.thickShells = {{{1, 2, 3, 4, 5, 6, 7, 8}, 4}};
    w.model.shells = {{{1, 2, 6, 5}, 2}};
    w.model.beams = {{1, 2, 3, 0, 0, 3}, {2, 3, 4, 0, 0, 3}, {3, 4, 1, 0, 0, 3}};
    w.model.des = fixture::Des::single({{5, 1, 0.5, 2.0, 0.25}, {6, 1, 0.5, 2.0, 0.25}},
                                       {{2, "VX"}, {2, "VY"}});
    fixture::State st;
    st.time = 1.0;
    for (int g = 0; g < c.globals; ++g) st.globals.push_back(100 + g);
    for (int n = 0; n < 8; ++n) {
      st.displacements.push_back({double(n), 0, 0});
      st.velocities.push_back({0, double(n), 0});
    }
    st.solids = {fixture::solidResult({point(-0.0132)}), fixture::solidResult({point(8)})};
    fixture::ThickShellResult thick;
    thick.points = {point(20), point(21), point(22)};
    thick.extra = {23};  // strain energy density
    st.thickShells = {fixture::thickShellResult(thick)};
    fixture::ShellResult shell;
    shell.points = {point(30), point(31), point(32)};
    shell.internalEnergy = 39;
    st.shells = {fixture::shellResult(shell)};
    for (int b = 0; b < 3; ++b) st.beams.push_back(fixture::beamResult({40.0 + b, 0, 0, 0, 0, 0}, {}));
    if (c.option == 1) {
      st.nodeDeletion = {1, 1, 0, 1, 1, 1, 1, 0};
    } else {
      st.solidDeletion = {1, 0};
      st.thickShellDeletion = {4};
      st.shellDeletion = {2};
      st.beamDeletion = {3, 0, 3};
    }
    st.des = {1.5, -1.5, 2.5, -2.5};
    w.states = {st, st};
    w.states[1].time = 2.0;
    w.write(d.path() / "d3plot");

    Opened db(d.path() / "d3plot");
    ASSERT_EQ(db.header.header().NGLBV, c.globals);
    ASSERT_EQ(db.states.maxNumStates(), 3);  // two states and the end-marker slot
    const DESGeometryParser geometry(
        db.address.offsetGridSection(d.path() / "d3plot") + db.address.sizeGridSection(), d.path() / "d3plot",
        db.address);
    db.states.addDES(std::make_unique<DESGeometryParser>(geometry));
    const Nodes mesh({1, 2}, 8);
    const State s = db.states.readState(db.states.locate(1), mesh.view());
    EXPECT_EQ(s.time, 2.0);
    EXPECT_EQ(s.globalVars.size(), static_cast<std::size_t>(c.globals));
    const std::vector<std::string> deletion =
        c.option == 1 ? std::vector<std::string>{"NODAL_DELETION_TABLE"}
                      : std::vector<std::string>{"NEL8_DELETION_TABLE", "NELT_DELETION_TABLE", "NEL4_DELETION_TABLE",
                                                 "NEL2_DELETION_TABLE"};
    std::vector<std::string> expected = {
        "DeformedState", c.iv,
        // solids
        "Stress", "PlasticStrain",
        // thick shells
        "Stress(mid)", "EffPlasticStrain(mid)", "Stress(inner)", "EffPlasticStrain(inner)", "Stress(outer)",
        "EffPlasticStrain(outer)", "StrainEnergyDensity",
        // beams
        "Axial force", "S shear resultant", "T shear resultant", "S bending moment", "T bending moment",
        "Torsional resultant",
        // shells
        "Stress(mid)", "PlasticStrain(mid)", "Stress(inner)", "PlasticStrain(inner)", "Stress(outer)",
        "PlasticStrain(outer)", "Mx", "My", "Mxy", "Qx", "Qy", "Nx", "Ny", "Nxy", "Thickness",
        "Element dep. var(1)", "Element dep. var(2)", "Internal energy"};
    expected.insert(expected.end(), deletion.begin(), deletion.end());
    EXPECT_EQ(names(s), expected);
    EXPECT_EQ(field(s, c.iv)->data, (std::vector<double>{0, 0, 0, 0, 1, 0}));

    const auto stored = [&](double v) { return ws() == 4 ? static_cast<double>(static_cast<float>(v)) : v; };
    ASSERT_NE(field(s, "Stress"), nullptr);
    EXPECT_EQ(field(s, "Stress")->data,
              (std::vector<double>{stored(-0.0132), stored(-0.0132 + 1), 0, 0, 0, stored(0.0132), 8, 9, 0, 0, 0, -8}));
    EXPECT_EQ(field(s, "PlasticStrain")->data, (std::vector<double>{stored(-0.0132 / 4), 2}));
    ASSERT_NE(field(s, "Stress(outer)"), nullptr);
    EXPECT_EQ(field(s, "Stress(outer)")->data[0], 22);
    EXPECT_EQ(field(s, "StrainEnergyDensity")->data, std::vector<double>{23});
    ASSERT_NE(field(s, "Axial force"), nullptr);
    EXPECT_EQ(field(s, "Axial force")->data, (std::vector<double>{40, 41, 42}));
    ASSERT_NE(field(s, "Stress(mid)"), nullptr);
    EXPECT_EQ(field(s, "Internal energy")->data, std::vector<double>{39});

    if (c.option == 1) {
      const auto* f = field(s, "NODAL_DELETION_TABLE");
      EXPECT_EQ(f->entity, EntityType::Node);
      EXPECT_EQ(f->dimFrom, 0);
      EXPECT_EQ(f->data, (std::vector<double>{1, 1, 0, 1, 1, 1, 1, 0}));
    } else {
      EXPECT_EQ(field(s, "NEL8_DELETION_TABLE")->data, (std::vector<double>{1, 0}));
      EXPECT_EQ(field(s, "NEL8_DELETION_TABLE")->dimFrom, 3);
      EXPECT_EQ(field(s, "NELT_DELETION_TABLE")->data, (std::vector<double>{4}));
      EXPECT_EQ(field(s, "NEL4_DELETION_TABLE")->data, (std::vector<double>{2}));
      EXPECT_EQ(field(s, "NEL4_DELETION_TABLE")->dimFrom, 2);
      EXPECT_EQ(field(s, "NEL2_DELETION_TABLE")->data, (std::vector<double>{3, 0, 3}));
      EXPECT_EQ(field(s, "NEL2_DELETION_TABLE")->dimFrom, 1);
      EXPECT_EQ(field(s, "NEL2_DELETION_TABLE")->entity, EntityType::Cell);
    }
    ASSERT_NE(s.desState, nullptr);
    ASSERT_EQ(s.desState->numVarsPerParticle(), 2u);
    ASSERT_EQ(s.desState->numParticles(), 2);
    EXPECT_THAT(s.desState->variableName(1), ::testing::StartsWith("VY"));
    const auto real = [&](std::size_t var, std::int64_t particle) {
      return ws() == 4 ? d3plot::realWord<d3plot::Word4>(s.desState->dataBlock(var), particle)
                       : d3plot::realWord<d3plot::Word8>(s.desState->dataBlock(var), particle);
    };
    EXPECT_EQ(real(0, 0), 1.5);
    EXPECT_EQ(real(1, 0), -1.5);
    EXPECT_EQ(real(0, 1), 2.5);
    EXPECT_EQ(real(1, 1), -2.5);
    EXPECT_EQ(s.desState->radius().size(), 2u);
    EXPECT_EQ(s.desState->mass()[1], 2.0);
  }
}

TEST_P(StateParserTest, DesDataNeedTheGeometry) {
  D3plotWriter w = nodalModel(ws(), 2, 1, 6);
  w.model.des = fixture::Des::single({{1, 1, 0.5, 2.0, 0.25}}, {{2, "VX"}});
  w.states[0].des = {1.0};
  w.write(root());
  Opened db(root());
  const Nodes all = everyNode(2);
  EXPECT_EQ(errorOf([&] { db.states.readState(db.states.locate(0), all.view()); }),
            "StateParser::parseDES_:desPersistentState_ not initialized.call addDES() first");
  EXPECT_EQ(nodalModel(ws(), 2, 1, 6).write(dir.path() / "plain").files.size(), 2u);
  Opened plain(dir.path() / "plain");
  EXPECT_EQ(plain.states.readState(plain.states.locate(0), all.view()).desState, nullptr);
}

TEST_P(StateParserTest, SingleAndDoublePrecisionValuesArriveExactly) {
  D3plotWriter w(ws());
  w.model.nodes = {{0, 0, 0}};
  fixture::State st;
  st.time = 0.1;
  st.globals = {1.0 / 3.0, 1e-30, -7.125, 0, 0, 0};
  st.displacements = {{0.1, 0.2, 0.3}};
  w.states = {st};
  w.write(root());
  Opened db(root());
  const Nodes all = everyNode(1);
  const State s = db.states.readState(db.states.locate(0), all.view());
  const auto stored = [&](double v) { return ws() == 4 ? static_cast<double>(static_cast<float>(v)) : v; };
  EXPECT_EQ(s.time, stored(0.1));
  EXPECT_EQ(s.globalVars[0], stored(1.0 / 3.0));
  EXPECT_EQ(s.globalVars[1], stored(1e-30));
  EXPECT_EQ(field(s, "DeformedState")->data, (std::vector<double>{stored(0.1), stored(0.2), stored(0.3)}));
}

TEST_P(StateParserTest, AStateCutShortIsAnErrorNamingFileAndState) {
  D3plotWriter w = nodalModel(ws(), 4, 2, 6);
  w.family.pad = false;
  w.family.endMarkers = false;
  const fixture::Family fam = w.write(root());
  Opened db(root());
  ASSERT_EQ(db.states.maxNumStates(), 2);
  std::filesystem::resize_file(fam.files[1], static_cast<std::uintmax_t>(db.states.stateBytes() + 8));
  const Nodes all = everyNode(4);
  EXPECT_NO_THROW(db.states.readState(db.states.locate(0), all.view()));
  EXPECT_THAT(errorOf([&] { db.states.readState(db.states.locate(1), all.view()); }),
              AllOf(HasSubstr("state 1"), HasSubstr(fam.files[1].string())));
  std::filesystem::remove(fam.files[1]);
  EXPECT_THAT(errorOf([&] { db.states.readState(db.states.locate(0), all.view()); }),
              AllOf(HasSubstr("state 0"), HasSubstr(fam.files[1].string())));
}

TEST_P(StateParserTest, BlocksWhoseLengthDiffersFromTheirFieldsAreRefused) {
  // Control words that count other nodal words than the reader takes: the
  // reader refuses instead of reading shifted values.
  struct Case {
    int word;
    std::int64_t value;
    const char* named;
  };
  const Case cases[] = {{cw::IU, 2, "IU = 2"}, {cw::NDIM, 2, "NDIM = 2"}, {cw::IV, 3, "IV = 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    fixture::TempDir d;
    D3plotWriter w = nodalModel(ws(), 3, 1, 6);
    w.set(c.word, c.value);
    w.family.endMarkers = false;  // with the marker the state index refuses the file first
    w.write(d.path() / "d3plot");
    Opened db(d.path() / "d3plot");
    const Nodes all = everyNode(3);
    EXPECT_THAT(errorOf([&] { db.states.readState(db.states.locate(0), all.view()); }),
                AllOf(HasSubstr("nodal data"), HasSubstr(c.named)));
  }
}

TEST_P(StateParserTest, MeshNodesOutsideTheModelAreRefused) {
  nodalModel(ws(), 3, 1, 6).write(root());
  Opened db(root());
  for (std::int64_t bad : {0, 4}) {
    const Nodes mesh({1, bad}, 3);
    EXPECT_THAT(errorOf([&] { db.states.readState(db.states.locate(0), mesh.view()); }),
                HasSubstr("node number " + std::to_string(bad)));
  }
}

TEST_P(StateParserTest, StatesWithDataOfOtherSolversAreRefused) {
  D3plotWriter w = nodalModel(ws(), 2, 1, 6);
  w.model.multiSolver = {fixture::emGeneric(9, 1, 1, 1, 0, {900})};
  w.write(root());
  const d3plot::HeaderParser header(root());
  const FileHandler files(root(), header.wordSize());
  const AddressHandler address(header.header(), header.extraHeader(), header.desHandler());
  EXPECT_THAT(errorOf([&] { d3plot::StateParser(files, address); }), HasSubstr("other solvers"));
}
