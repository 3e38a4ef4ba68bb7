// The executable given damaged or unsuitable input (real databases: ansys
// example-data, MIT; lasso-python test data, BSD-3-Clause): gaps in a family
// are warned about and the whole states converted; a root that cannot be read
// as a d3plot root ends the run with one error line that names the file and
// what to pass instead, and nothing is written into the input folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ExecutableTest.h"
#include "support/DataDir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kError = "(EE) An error occured: ";

Lines listing(const fs::path& dir) {
  Lines names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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

  // Copies the files of a real database into db/.
  void copyDatabase(const std::string& name) const {
    for (const auto& e : fs::directory_iterator(testsupport::dataRoot(name).parent_path()))
      if (e.path().filename().string().rfind("d3plot", 0) == 0)
        fs::copy_file(e.path(), db() / e.path().filename());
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
  const char* const setpriv = "/usr/bin/setpriv";
  if (::geteuid() != 0 || !fs::exists(setpriv)) GTEST_SKIP() << "running as an ordinary user needs root and setpriv";
  copyDatabase("projectile-double");
  fs::create_directory(db() / "private");
  fs::permissions(db() / "private", fs::perms::owner_all);
  fs::rename(db() / "d3plot16", db() / "private" / "d3plot16");
  fs::create_symlink("private/d3plot16", db() / "d3plot16");
  ASSERT_EQ(::chown((dir() / "out").c_str(), 65534, 65534), 0);
  const auto asUser = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    return e2e::runProgram(setpriv, args, api().environment(), dir(), std::chrono::seconds(120));
  };
  const e2e::ProgramRun probe =
      asUser({"/bin/sh", "-c", "test -r \"$0\" && test -w \"$1\"", (db() / "d3plot15").string(),
              (dir() / "out").string()});
  if (probe.status != 0) GTEST_SKIP() << "the ordinary user cannot use the scratch folder: " << probe.describe();
  const e2e::ProgramRun r =
      asUser({e2e::kExecutable, (db() / "d3plot").string(), "-o", (dir() / "out" / "run").string()});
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
  fs::permissions(root, fs::perms::owner_write, fs::perm_options::add);
  {
    std::fstream io(root, std::ios::binary | std::ios::in | std::ios::out);
    const std::int32_t nglbv = 4;
    io.seekp(18 * 4);
    io.write(reinterpret_cast<const char*>(&nglbv), 4);
    ASSERT_TRUE(io.good());
  }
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
    std::string error;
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

}  // namespace
