// The executable given damaged or unsuitable input (real databases: ansys
// example-data, MIT; lasso-python test data, BSD-3-Clause): gaps in a family
// are warned about and the whole states converted; a root that cannot be read
// as a d3plot root ends the run with one error line that names the file and
// what to pass instead, and nothing is written into the input folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ExecutableTest.h"
#include "support/DataDir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kError = "(EE) An error occured: ";
// -999999.0 as a 4-byte real, read as an integer word.
constexpr std::int32_t kMarker = -915135504;

Lines listing(const fs::path& dir) {
  Lines names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the file system says that bytes [from, to) of `file` hold a hole.
bool tellsHoles(const fs::path& file, std::int64_t from, std::int64_t to) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const off_t hole = ::lseek(fd, static_cast<off_t>(from), SEEK_HOLE);
  ::close(fd);
  return hole >= 0 && hole < to;
}

class DamagedInput : public e2e::ExecutableTest {
 protected:
  void SetUp() override {
    ExecutableTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(db());
    fs::create_directories(dir() / "out");
  }

  fs::path db() const { return dir() / "db"; }

  // Copies the files of a real database into db/, writable.
  void copyDatabase(const std::string& name) const {
    for (const auto& e : fs::directory_iterator(testsupport::dataRoot(name).parent_path()))
      if (e.path().filename().string().rfind("d3plot", 0) == 0) {
        fs::copy_file(e.path(), db() / e.path().filename());
        fs::permissions(db() / e.path().filename(), fs::perms::owner_write, fs::perm_options::add);
      }
  }

  // Sets 4-byte words of a file of db/ from word `index` on.
  void setWords(const std::string& file, std::int64_t index, const std::vector<std::int32_t>& words) const {
    std::fstream io(db() / file, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(index * 4);
    io.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    ASSERT_TRUE(io.good());
  }

  Lines convert(bool dry = false) const {
    Lines args = {(db() / "d3plot").string(), "-o", (dir() / "out" / "run").string()};
    if (dry) args.push_back("-d");
    return args;
  }
};

TEST_F(DamagedInput, GapsOfAFamilyAreWarnedAboutAndTheWholeStatesConverted) {
  VEXMORA_REQUIRE_DATA();
  // One state of 114,345 eight-byte words in each of d3plot01 to d3plot16.
  copyDatabase("projectile-double");
  const std::string d = db().string() + "/";
  fs::remove(db() / "d3plot08");
  fs::resize_file(db() / "d3plot16", 600000);
  const Lines warnings = {
      "(WW) d3plot::FileHandler: Family file '" + d +
          "d3plot08' is missing: the states it held are left out, and the states of '" + d +
          "d3plot09' follow straight on from those of '" + d + "d3plot07'.",
      "(WW) d3plot::StateParser: Family file '" + d +
          "d3plot16' ends inside a state: its last 600000 bytes hold a state cut short (a state takes "
          "914760 bytes), which is left out; 0 whole states before it are read.",
  };
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry);
    Lines args = {(db() / "d3plot").string(), "-o", (dir() / "out" / "run").string()};
    if (dry) args.push_back("-d");
    const e2e::ProgramRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.errLines("(WW) "), warnings);
    if (!dry) {
      EXPECT_THAT(r.out, testing::HasSubstr("  -- actual no. of states found: 14\n"));
    }
  }
}

// As an ordinary user (through setpriv), a family file that is a link into a
// folder the user may not enter cannot be examined: the run ends before any
// output, naming the file and the reason, instead of converting one state less.
TEST_F(DamagedInput, AFamilyFileThatCannotBeExaminedEndsTheRun) {
  VEXMORA_REQUIRE_DATA();
  if (!canRunAsUser()) GTEST_SKIP() << "running as an ordinary user needs root and setpriv";
  copyDatabase("projectile-double");
  fs::create_directory(db() / "private");
  fs::permissions(db() / "private", fs::perms::owner_all);
  fs::rename(db() / "d3plot16", db() / "private" / "d3plot16");
  fs::create_symlink("private/d3plot16", db() / "d3plot16");
  ASSERT_EQ(::chown((dir() / "out").c_str(), 65534, 65534), 0);
  const e2e::ProgramRun probe =
      runAsUser({"/bin/sh", "-c", "test -r \"$0\" && test -w \"$1\"", (db() / "d3plot15").string(),
              (dir() / "out").string()});
  if (probe.status != 0) GTEST_SKIP() << "the ordinary user cannot use the scratch folder: " << probe.describe();
  const e2e::ProgramRun r =
      runAsUser({e2e::kExecutable, (db() / "d3plot").string(), "-o", (dir() / "out" / "run").string()});
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_EQ(r.err, kError + "d3plot::scanDirectory: Cannot examine family file '" + (db() / "d3plot16").string() +
                       "': Permission denied\n");
  EXPECT_EQ(listing(dir() / "out"), Lines{});
}

// One damaged control word: thermal-shells with NGLBV 4 instead of 1 puts three
// words more into every state, so the end-of-file marker of d3plot01 no longer
// stands a whole number of states after its first state. Refused before any
// output is made.
TEST_F(DamagedInput, ControlWordsThatDoNotFitTheFilesAreRefused) {
  VEXMORA_REQUIRE_DATA();
  copyDatabase("thermal-shells");
  const fs::path root = db() / "d3plot";
  setWords("d3plot", 18, {4});  // NGLBV
  // 1 time word, 4 global values, 2185 temperatures and 2185 x 3 heat-flux words.
  const std::string error = "d3plot::StateParser::StateParser: Family file '" + (db() / "d3plot01").string() +
                            "' ends with the end-of-file marker at byte 804264, 804264 bytes after its first "
                            "state at byte 0, which is no whole number of states of 34980 bytes (8745 words) as "
                            "the control words give them: the control words do not fit the file.";
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry);
    Lines args = {root.string(), "-o", (dir() / "out" / "run").string()};
    if (dry) args.push_back("-d");
    const e2e::ProgramRun r = run(args);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.errLines("(EE) "), Lines{kError + error});
    EXPECT_EQ(r.errLines("(WW) "), Lines{});
    EXPECT_EQ(listing(dir() / "out"), Lines{});
  }
}

// Refused before anything is read; a FIFO without a writer does not block the run.
TEST_F(DamagedInput, RootsThatAreNoRegularFilesNameTheReason) {
  ASSERT_EQ(::mkfifo((db() / "pipe").c_str(), 0600), 0);
  fs::create_directory(db() / "folder");
  struct Case {
    fs::path root;
    std::string reason;
  };
  const Case cases[] = {
      {db() / "missing", "No such file or directory"},
      {db() / "folder", "Is a directory"},
      {db() / "pipe", "it is a FIFO (named pipe), not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const e2e::ProgramRun r = run({c.root.string()});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, kError + "d3plot::HeaderParser::Could not open file! '" + c.root.string() + "': " +
                         c.reason + "\n");
  }
  EXPECT_EQ(listing(db()), (Lines{"folder", "pipe"}));
}

// A family file or femzip output as root: the error says what the file is and
// what to pass; the input folder is left as it was (no "_dbg.txt" file).
TEST_F(DamagedInput, FilesThatAreNoRootSayWhatToPass) {
  VEXMORA_REQUIRE_DATA();
  copyDatabase("beam-ip");
  fs::copy_file(db() / "d3plot", db() / "d3plot.fz");
  const Lines before = listing(db());
  const std::string root = (db() / "d3plot").string();
  struct Case {
    fs::path given;
    std::string error;  // the start of the (EE) line's text
  };
  const Case cases[] = {
      {db() / "d3plot01", "HeaderParser::HeaderParser::cannot determine word-size. '" + root +
                              "01' is a family file of the d3plot database '" + root +
                              "': it holds states only, no control words. Pass the root file '" + root +
                              "' instead."},
      {db() / "d3plot.fz",
       "d3plot::HeaderParser: '" + root +
           ".fz' is a femzip-compressed d3plot file (name ending in .fz), which cannot be read. "
           "Uncompress it with the femzip tools and pass the uncompressed root file instead."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const e2e::ProgramRun r = run({c.given.string()});
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, kError + c.error + "\n");
    EXPECT_EQ(listing(db()), before);
  }
  EXPECT_EQ(listing(dir() / "out"), Lines{});
}

// ---- Inputs that lie: header values that ask for much, files far larger
// than their states, scans a stop signal ends, state times out of order.

// Header words the records do not use size nothing; those they use and that
// do not fit are refused by name before any output, the dry run as the
// conversion.
TEST_F(DamagedInput, HeaderValuesThatAskForMuchAreRefusedByNameOrSizeNothing) {
  VEXMORA_REQUIRE_DATA();
  // thermal-shells: shells that write no word per integration point (NV2D 0).
  copyDatabase("thermal-shells");
  setWords("d3plot", 36, {2147483647});  // MAXINT
  const e2e::ProgramRun unused = run(convert());
  ASSERT_EQ(unused.status, 0) << unused.describe();
  EXPECT_EQ(unused.err, "");
  EXPECT_THAT(unused.out, testing::HasSubstr("  -- actual no. of states found: 23\n"));

  struct Case {
    std::string database;
    std::vector<std::pair<std::int64_t, std::int32_t>> words;  // index, value
    bool dryRefuses;
    std::string error;  // the start of the (EE) line's text
  };
  const Case cases[] = {
      // The plastic strain (IOSHL[1]) switched on: one word per point, none in the record.
      {"thermal-shells", {{36, 2147483647}, {44, 1000}}, false,
       "d3plot::StateParser::parseElementNEL4Data_: MAXINT = 2147483647 gives 2147483647 integration points of "
       "1 word per shell, more than the 0 words of a shell record (NV2D = 0, MAXINT = 2147483647, NEIPS = 0, "
       "IOSHL[0] = 999, IOSHL[1] = 1000, IOSHL[2] = 999, IOSHL[3] = 999, strains off). Cannot read the "
       "shells."},
      // NPEFG: discrete-element data of version 1 without a control block.
      {"beam-ip", {{54, 1000000}}, true,
       "AddressHandler::sizeStateBlock:Only 1 DES State block is currently supported. Discrete-element data "
       "in other than exactly one control block (NDEDB = 0) are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    fs::remove_all(db());
    fs::create_directories(db());
    copyDatabase(c.database);
    for (const auto& [index, value] : c.words) setWords("d3plot", index, {value});
    fs::remove_all(dir() / "out");
    fs::create_directories(dir() / "out");
    for (const bool dry : {false, true}) {
      const e2e::ProgramRun r = run(convert(dry));
      if (dry && !c.dryRefuses) {
        EXPECT_EQ(r.status, 0) << r.describe();
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.describe();
      EXPECT_THAT(r.errLines("(EE) "), testing::ElementsAre(testing::StartsWith(kError + c.error)));
      EXPECT_EQ(listing(dir() / "out"), Lines{});
    }
  }
}

// beam-ip's root holds no states: its second end-of-file marker at word 133
// ends the titles, zero padding follows to byte 2048. Markers appended so
// that the last one stands a whole number of 188-byte states after the
// first slot: the slots hold markers where states should be.
TEST_F(DamagedInput, MarkersInPlaceOfStatesAreRefused) {
  VEXMORA_REQUIRE_DATA();
  copyDatabase("beam-ip");
  const std::int64_t words = (188 * 89240 - 4) / 4;  // about 16 MiB
  setWords("d3plot", 512, std::vector<std::int32_t>(static_cast<std::size_t>(words), kMarker));
  const std::string error = "d3plot::StateParser::StateParser: Root file '" + (db() / "d3plot").string() +
                            "' ends with end-of-file markers in place of states: the time word of the state at "
                            "byte 16778972 before its last marker at byte 16779160 is the marker too, where a "
                            "d3plot file ends its states with one marker. The file holds more than its control "
                            "words and states account for and cannot be read.";
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry);
    const e2e::ProgramRun r = run(convert(dry));
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.errLines("(EE) "), Lines{kError + error});
    EXPECT_EQ(listing(dir() / "out"), Lines{});
  }
}

// Root and family file extended to 50 GiB by a hole (no disk taken): the
// states convert as from the files as written, with a warning for each.
TEST_F(DamagedInput, FilesFarLargerThanTheirStatesAreWarnedAboutAndConverted) {
  VEXMORA_REQUIRE_DATA();
  copyDatabase("beam-ip");
  const std::uintmax_t size = std::uintmax_t{50} << 30;
  fs::resize_file(db() / "d3plot", size);
  fs::resize_file(db() / "d3plot01", size);
  const std::string d = db().string() + "/";
  const Lines warnings = {
      "(WW) d3plot::StateParser: Root file '" + d +
          "d3plot' holds 53687090664 bytes of zeros after its last word of data (byte 536 of 53687091200), far "
          "more than its states (of 188 bytes each) and their padding account for: the file may be damaged.",
      "(WW) d3plot::StateParser: Family file '" + d +
          "d3plot01' holds 53687090820 bytes of zeros after its last word of data (byte 380 of 53687091200), "
          "far more than its states (of 188 bytes each) and their padding account for: the file may be "
          "damaged.",
  };
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry);
    const e2e::ProgramRun r = run(convert(dry));
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.errLines("(WW) "), warnings);
    if (!dry) {
      EXPECT_THAT(r.out, testing::HasSubstr("  -- actual no. of states found: 2\n"));
    }
  }
}

// A root whose end-of-file markers are gone, extended to 50 GiB by a hole:
// the scan for the markers passes over the hole unread, and the run ends with
// its error.
TEST_F(DamagedInput, TheScanForTheMarkersPassesOverHoles) {
  VEXMORA_REQUIRE_DATA();
  copyDatabase("beam-ip");
  setWords("d3plot", 92, {0});
  setWords("d3plot", 133, {0});
  fs::resize_file(db() / "d3plot", std::uintmax_t{50} << 30);
  auto program = start(convert());
  // Reading the hole takes minutes; the deadline only keeps a failing run from hanging.
  const e2e::ProgramRun r = program->wait(std::chrono::seconds(60));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_EQ(r.errLines("(EE) "), Lines{kError + "FileHandler::initializeEOF_:Too less eofs found in root!"});
  EXPECT_EQ(listing(dir() / "out"), Lines{});
}

// A family file cut after its fifth state, with the rest of its states
// written behind a hole of 0.85 GiB (tets-degenerate, states of 55,932 bytes):
// the slots in the hole are left out with one warning, in a dry run too,
// slot 5 with them, in the hole but for the zeros after state 4. Read, the
// hole would take 16,379 states of zeros.
TEST_F(DamagedInput, StatesInAHoleOfAFileAreLeftOut) {
  VEXMORA_REQUIRE_DATA();
  copyDatabase("tets-degenerate");
  const fs::path file = db() / "d3plot01";
  std::vector<char> bytes(fs::file_size(file));
  std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::int64_t state = 55932;
  // Slot 16384 begins on a 64 KiB boundary, where the data after the hole begin.
  const std::int64_t behind = 16384 * state;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), 5 * state);
    out.seekp(behind);
    out.write(bytes.data() + 5 * state, static_cast<std::streamsize>(bytes.size()) - 5 * state);
    ASSERT_TRUE(out.good());
  }
  if (!tellsHoles(file, 5 * state, behind)) GTEST_SKIP() << "the file system does not say where the holes of a file are";
  const std::string hole = "(WW) d3plot::StateParser: States 5 to 16383 of family file '" + file.string() +
                           "' lie in a hole of the file: never written, left out.";
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry);
    auto program = start(convert(dry));
    const e2e::ProgramRun r = program->wait(std::chrono::seconds(60));
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.errLines("(WW) "), Lines{hole});
    if (!dry) {
      EXPECT_THAT(r.out, testing::HasSubstr("  -- max. no. of states found:   22\n"
                                            "  -- actual no. of states found: 22\n"
                                            "  -- state range: [0:21]\n"));
    }
  }
}

// The end-of-states marker in place of the time of a state that whole states
// of its file follow: they are left out, as before, with a warning when the
// states are converted (a dry run reads no state).
TEST_F(DamagedInput, AMarkerInPlaceOfAStateTimeIsWarnedAbout) {
  VEXMORA_REQUIRE_DATA();
  copyDatabase("thermal-shells");
  setWords("d3plot01", 8742, {kMarker});
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry);
    const e2e::ProgramRun r = run(convert(dry));
    ASSERT_EQ(r.status, 0) << r.describe();
    const Lines warning = {"(WW) d3plot::StateParser: State 1 (state 1 of family file '" + (db() / "d3plot01").string() +
                           "') holds the end-of-states marker in place of its time: 21 states after it in the same "
                           "file are left out; the file may be damaged."};
    EXPECT_EQ(r.errLines("(WW) "), dry ? Lines{} : warning);
    if (!dry) {
      EXPECT_THAT(r.out, testing::HasSubstr("  -- actual no. of states found: 1\n"));
    }
  }
}

// State times that cannot be those of one run: warned about, naming the file
// and the state; the output is as the times say.
TEST_F(DamagedInput, StateTimesThatAreNoNumbersOrGoBackAreWarnedAbout) {
  VEXMORA_REQUIRE_DATA();
  copyDatabase("projectile-double");
  fs::rename(db() / "d3plot01", db() / "swap");
  fs::rename(db() / "d3plot02", db() / "d3plot01");
  fs::rename(db() / "swap", db() / "d3plot02");
  const std::string d = db().string() + "/";
  const e2e::ProgramRun swapped = run(convert());
  ASSERT_EQ(swapped.status, 0) << swapped.describe();
  EXPECT_EQ(swapped.errLines("(WW) "),
            Lines{"(WW) d3plot::StateParser: State 1 (state 0 of family file '" + d +
                  "d3plot02') has the time 0, smaller than the time 4.9768569679937995 of state 0 before it: the family "
                  "files may be damaged or out of order."});

  fs::remove_all(db());
  fs::create_directories(db());
  copyDatabase("beam-ip");
  { std::ofstream(db() / "d3plot01", std::ios::binary) << std::string(2048, '\xff'); }
  const e2e::ProgramRun ff = run(convert());
  ASSERT_EQ(ff.status, 0) << ff.describe();
  Lines nan = {"(WW) d3plot::StateParser: Family file '" + d +
               "d3plot01' ends inside a state: its last 168 bytes hold a state cut short (a state takes 188 "
               "bytes), which is left out; 10 whole states before it are read."};
  for (int k = 0; k < 10; ++k)
    nan.push_back("(WW) d3plot::StateParser: State " + std::to_string(k) + " (state " + std::to_string(k) +
                  " of family file '" + d + "d3plot01') has the time -nan, which is not a finite number: the "
                  "file may be damaged.");
  EXPECT_EQ(ff.errLines("(WW) "), nan);
}

// The root of db/ with `words` (4-byte) inserted at word `at` and a hole of
// `hole` bytes after them; what stood from word `at` on follows the hole.
void insertInRoot(const fs::path& root, std::int64_t at, const std::vector<std::int32_t>& words, std::int64_t hole) {
  std::vector<char> bytes(fs::file_size(root));
  std::ifstream(root, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream out(root, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), at * 4);
  out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  out.seekp(static_cast<std::streamoff>((at + static_cast<std::int64_t>(words.size())) * 4 + hole));
  out.write(bytes.data() + at * 4, static_cast<std::streamsize>(bytes.size()) - at * 4);
  ASSERT_TRUE(out.good());
}

// Files of a few KB on disk whose counts fit their lengths, with what the
// counts announce in a hole of 256 MiB: a boundary-element surface whose node
// lists lie in the hole, and a part-title list far longer than the one part
// the control words declare. Each is refused before its list is read.
TEST_F(DamagedInput, ListsInAHoleAndTitleListsLongerThanThePartsAreRefused) {
  VEXMORA_REQUIRE_DATA();
  const std::int64_t hole = std::int64_t{256} << 20;
  const std::string root = (db() / "d3plot").string();
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string error;  // the start of the (EE) line's text
  };
  const std::int64_t nodes = hole / 16;
  const std::int64_t titles = 1 + hole / 76;
  const Case cases[] = {
      {"surface nodes in a hole",
       [&] {
         // One multi-solver block, a surface (flag 14) of `nodes` nodes, before the first marker (word 92).
         setWords("d3plot", 48, {67108864, 1});
         insertInRoot(db() / "d3plot", 92, {14, 1, static_cast<std::int32_t>(nodes), 0, 0, 0, 0}, hole);
       },
       "d3plot::CreateEMData: The definition of block EM_FEMSTER_BEM lies in a hole of the root file '" + root +
           "' (the list of " + std::to_string(nodes) + " x 1 words from word 6 of the definition holds no data in "
           "bytes "},
      {"part titles over a hole",
       [&] {
         // The count of the part-title record (word 94), its entries running on over the hole.
         setWords("d3plot", 94, {static_cast<std::int32_t>(titles)});
         insertInRoot(db() / "d3plot", 114, {}, (titles - 1) * 76);
       },
       "TitleHandler::readTitleList_: part-title record of " + std::to_string(titles) +
           " entries, the control words allow for 1 parts (NMMAT, NUMMAT8 + NUMMAT2 + NUMMAT4 + NUMMATT)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(db());
    fs::create_directories(db());
    copyDatabase("beam-ip");
    c.damage();
    for (const bool dry : {true, false}) {
      auto program = start(convert(dry));
      const e2e::ProgramRun r = program->wait(std::chrono::seconds(60));
      ASSERT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 1) << r.describe();
      EXPECT_THAT(r.errLines("(EE) "), testing::ElementsAre(testing::StartsWith(kError + c.error)));
      EXPECT_EQ(listing(dir() / "out"), Lines{});
    }
  }
}

}  // namespace
