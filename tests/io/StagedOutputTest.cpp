// Output staged under temporary names: nothing reaches a target before the
// commit, nothing of a run that did not commit stays, one file per target, and
// the database being converted is never a target.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "H5TestSupport.h"
#include "core/FileIdentity.h"
#include "core/StagedOutput.h"
#include "support/ErrorText.h"
#include "support/LongFolder.h"
#include "support/SmallDisk.h"
#include "support/StagedCommit.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testsupport::errorOf;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Staged : public h5test::ScratchDir {};

}  // namespace

TEST_F(Staged, TargetsChangeOnlyAtTheCommit) {
  write(dir() / "run.h5", "old data");
  write(dir() / "run.33.xdmf", "old document");
  StagedOutput staging;
  const fs::path data = staging.create(dir() / "run.h5", "failed:");
  const fs::path doc = staging.create(dir() / "run.33.xdmf", "failed:", StagedOutput::Role::Document);
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(data, dir() / (".run.h5." + pid + ".tmp"));
  EXPECT_EQ(doc, dir() / (".run.33.xdmf." + pid + ".tmp"));
  EXPECT_EQ(read(data), "");
  ASSERT_NE(staging.temporary(dir() / "run.h5"), nullptr);
  EXPECT_EQ(*staging.temporary(dir() / "run.h5"), data);
  EXPECT_EQ(staging.temporary(dir() / "other.h5"), nullptr);

  write(data, "new data");
  write(doc, "new document");
  EXPECT_EQ(read(dir() / "run.h5"), "old data");
  EXPECT_EQ(read(dir() / "run.33.xdmf"), "old document");
  testsupport::commit(staging);
  EXPECT_EQ(read(dir() / "run.h5"), "new data");
  EXPECT_EQ(read(dir() / "run.33.xdmf"), "new document");
  EXPECT_THAT(namesIn(dir()), ElementsAre("run.33.xdmf", "run.h5"));
}

TEST_F(Staged, WhatWasNotCommittedIsRemoved) {
  write(dir() / "run.h5", "old data");
  {
    StagedOutput staging;
    write(staging.create(dir() / "run.h5", "failed:"), "half written");
    write(staging.create(dir() / "run_bem.h5", "failed:"), "half written");
  }
  EXPECT_THAT(namesIn(dir()), ElementsAre("run.h5"));
  EXPECT_EQ(read(dir() / "run.h5"), "old data");
}

TEST_F(Staged, OneFilePerTargetAndNeverAnInputOrAFolder) {
  const fs::path root = dir() / "m.h5";
  write(root, "database");
  fs::create_symlink(root, dir() / "alias.h5");
  fs::create_directories(dir() / "sub" / "folder.h5");
  // An input that does not exist yet is never written either.
  StagedOutput staging({{root, "database file"}, {dir() / "absent.json", "parameter file"}});
  staging.create(dir() / "run.h5", "failed:");
  // The same file under another spelling is the same target.
  EXPECT_EQ(errorOf([&] { staging.create(dir() / "sub" / ".." / "run.h5", "failed:"); }),
            "Two outputs of the run would be written to the same file '" +
                (dir() / "sub" / ".." / "run.h5").string() + "'. Abort!");
  for (const fs::path& input : {root, dir() / "alias.h5"})
    EXPECT_EQ(errorOf([&] { staging.create(input, "failed:"); }),
              "The output file '" + input.string() + "' is the database file '" + root.string() +
                  "': the input is never overwritten. Choose another output name.");
  EXPECT_EQ(errorOf([&] { staging.create(dir() / "absent.json", "failed:"); }),
            "The output file '" + (dir() / "absent.json").string() + "' is the parameter file '" +
                (dir() / "absent.json").string() + "': the input is never overwritten. Choose another output name.");
  EXPECT_EQ(errorOf([&] { staging.create(dir() / "sub" / "folder.h5", "Cannot create 'folder.h5':"); }),
            "Cannot create 'folder.h5': Is a directory");
  EXPECT_EQ(errorOf([&] { staging.create(dir() / "missing" / "run.h5", "Cannot create 'run.h5':"); }),
            "Cannot create 'run.h5': Cannot create its temporary '" +
                (dir() / "missing" / (".run.h5." + std::to_string(::getpid()) + ".tmp")).string() +
                "': No such file or directory");
  EXPECT_EQ(read(root), "database");
}

// A temporary's name is longer than its target's: where the target's path
// fits and the temporary's does not, the error names the temporary.
TEST_F(Staged, ATemporaryThatCannotBeCreatedIsNamed) {
  // A folder of 4,090 bytes: its "r.h5" has 4,095, the most a path may have.
  const fs::path folder = testsupport::makeLongFolder(dir(), 4090);
  ASSERT_EQ(folder.string().size(), 4090u);
  const fs::path target = folder / "r.h5";
  const fs::path temporary = folder / (".r.h5." + std::to_string(::getpid()) + ".tmp");
  StagedOutput staging;
  EXPECT_EQ(errorOf([&] { staging.create(target, "Cannot create file '" + target.string() + "':"); }),
            "Cannot create file '" + target.string() + "': Cannot create its temporary '" + temporary.string() +
                "': File name too long");
  EXPECT_THAT(namesIn(folder), testing::IsEmpty());
}

// A folder that does not tell upper from lower case (exFAT) finds a file
// under any spelling of its name: a target that exists there under another
// spelling only is refused before its temporary is made, with the output name
// spelled as the folder's entry. Targets spelled as the entries are written.
TEST_F(Staged, ATargetThatTheFolderSpellsOtherwiseIsRefused) {
  const testsupport::SmallDisk disk(dir() / "disk", 16 << 20, testsupport::SmallDisk::Kind::ExFat);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path d = disk.folder();
  write(d / "R.h5", "earlier data");
  write(d / "Run_d3plot_stp7.h5", "earlier step");
  write(d / "Params.json", "{}");
  write(d / "\xC3\x89.h5", "earlier data");  // É
  struct Case {
    std::string target;
    std::string outputName;  // empty: none set
    std::string entry;
    std::string suggested;
  };
  const Case cases[] = {
      {"r.h5", "r", "R.h5", "R"},
      {"run_d3plot_stp7.h5", "run", "Run_d3plot_stp7.h5", "Run"},
      {"params.json", "", "Params.json", "Params.json"},
      {"r.h5", "run", "R.h5", "R.h5"},  // not a file of the output name
      {"\xC3\xA9.h5", "\xC3\xA9", "\xC3\x89.h5", "\xC3\x89"},  // é of É
  };
  const std::vector<std::string> before = namesIn(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " of '" + c.outputName + "'");
    StagedOutput staging;
    if (!c.outputName.empty()) staging.setOutputName(d / c.outputName);
    EXPECT_EQ(errorOf([&] { staging.create(d / c.target, "failed:"); }),
              "The output file '" + (d / c.target).string() + "' is the file '" + (d / c.entry).string() +
                  "' in this folder, which does not tell upper from lower case: choose the name '" + c.suggested +
                  "' or another one.");
    EXPECT_EQ(namesIn(d), before);
  }

  StagedOutput staging;
  write(staging.create(d / "R.h5", "failed:"), "new data");
  // A file that comes after the folder was listed: found under its own name
  // and under another spelling.
  write(d / "R.33.xdmf", "another run's document");
  EXPECT_EQ(errorOf([&] { staging.create(d / "r.33.xdmf", "failed:", StagedOutput::Role::Document); }),
            "The output file '" + (d / "r.33.xdmf").string() + "' is the file '" + (d / "R.33.xdmf").string() +
                "' in this folder, which does not tell upper from lower case: choose the name 'R.33.xdmf' or another "
                "one.");
  write(staging.create(d / "R.33.xdmf", "failed:", StagedOutput::Role::Document), "new document");
  testsupport::commit(staging);
  EXPECT_EQ(read(d / "R.h5"), "new data");
  EXPECT_EQ(read(d / "R.33.xdmf"), "new document");
  EXPECT_THAT(namesIn(d), ElementsAre("Params.json", "R.33.xdmf", "R.h5", "Run_d3plot_stp7.h5", "\xC3\x89.h5"));
}

// Before any file is made, an output name is refused when its folder holds
// one of the files of that name under another spelling, whether the run
// writes that file or not; other names in the folder do not count.
TEST_F(Staged, AnOutputNameWhoseFileTheFolderSpellsOtherwiseIsRefusedBeforeAnyFile) {
  const testsupport::SmallDisk disk(dir() / "disk", 16 << 20, testsupport::SmallDisk::Kind::ExFat);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path d = disk.folder();
  // Beyond ASCII: É, Σ, and KELVIN SIGN, which exFAT keeps apart from K and k.
  for (const char* name : {"Params.json", "Q.H5", "R.h5", "Run_d3plot_stp7.h5", "Rx.43.xdmf", "S_bem_step2.h5",
                           "t.h5", "\xC3\x89.h5", "\xCE\xA3.13.xdmf", "\xE2\x84\xAA.h5"})
    write(d / name, "earlier");
  struct Case {
    std::string outputName;
    std::string refused;  // empty: none
    std::string entry;
    std::string suggested;
  };
  const Case cases[] = {
      {"r", "r.h5", "R.h5", "R"},
      {"run", "run_d3plot_stp7.h5", "Run_d3plot_stp7.h5", "Run"},
      {"rX", "rX.43.xdmf", "Rx.43.xdmf", "Rx"},
      {"s", "s_bem_step2.h5", "S_bem_step2.h5", "S"},
      {"T", "T.h5", "t.h5", "t"},
      {"q", "q.h5", "Q.H5", "Q"},
      {"\xC3\xA9", "\xC3\xA9.h5", "\xC3\x89.h5", "\xC3\x89"},                  // é of É
      {"\xCF\x82", "\xCF\x82.13.xdmf", "\xCE\xA3.13.xdmf", "\xCE\xA3"},        // ς of Σ
      {"\xCF\x83", "\xCF\x83.13.xdmf", "\xCE\xA3.13.xdmf", "\xCE\xA3"},        // σ of Σ
      {"k", "", "", ""},
      {"R", "", "", ""},
      {"params", "", "", ""},
      {"ru", "", "", ""},
      {"rx.43", "", "", ""},
  };
  const std::vector<std::string> before = namesIn(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputName);
    StagedOutput staging;
    staging.setOutputName(d / c.outputName);
    const std::string error = errorOf([&] { staging.refuseOutputSpelledOtherwise(); });
    if (c.refused.empty())
      EXPECT_EQ(error, "no error");
    else
      EXPECT_EQ(error, "The output file '" + (d / c.refused).string() + "' is the file '" + (d / c.entry).string() +
                           "' in this folder, which does not tell upper from lower case: choose the name '" +
                           c.suggested + "' or another one.");
    EXPECT_EQ(namesIn(d), before);
  }
}

// A folder that tells upper from lower case holds other spellings as other
// files: nothing is refused, whether the run's own spelling exists or not.
TEST_F(Staged, OtherSpellingsInAFolderThatTellsCaseApartAreOtherFiles) {
  const fs::path d = dir() / "out";
  fs::create_directories(d);
  write(d / "R.h5", "another run");
  write(d / "R.13.xdmf", "another run");
  for (const bool ownToo : {false, true}) {
    SCOPED_TRACE(ownToo ? "r.h5 too" : "R.h5 alone");
    if (ownToo) write(d / "r.h5", "earlier data");
    StagedOutput staging;
    staging.setOutputName(d / "r");
    EXPECT_EQ(errorOf([&] { staging.refuseOutputSpelledOtherwise(); }), "no error");
    write(staging.create(d / "r.h5", "failed:"), "new data");
    testsupport::commit(staging);
    EXPECT_EQ(read(d / "r.h5"), "new data");
    EXPECT_EQ(read(d / "R.h5"), "another run");
  }
}

// A file that comes under another spelling of a target after its temporary
// was made (while the run writes or waits for the folder) is refused when the
// folder is listed again just before the moves: nothing moves, the file stays
// and the temporaries go. In a folder that tells case apart it is another file.
TEST_F(Staged, AFileThatComesUnderAnotherSpellingBeforeTheMovesIsRefused) {
  const testsupport::SmallDisk disk(dir() / "disk", 16 << 20, testsupport::SmallDisk::Kind::ExFat);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path kept = dir() / "kept";
  fs::create_directories(kept);
  struct Case {
    fs::path folder;
    std::string outputName;
    std::string comes;      // the file that comes
    std::string refused;    // the target refused, empty where none is
    std::string suggested;
  };
  const Case cases[] = {
      {disk.folder(), "run", "RUN.h5", "run.h5", "RUN"},
      {disk.folder(), "run", "Run.33.xdmf", "run.33.xdmf", "Run"},
      {disk.folder(), "\xC3\xA9", "\xC3\x89.h5", "\xC3\xA9.h5", "\xC3\x89"},  // É for é
      {kept, "run", "RUN.h5", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comes + " in " + c.folder.string());
    // A folder of its own: the FUSE file system's kernel keeps names it looked up for a while.
    const fs::path folder = c.folder / c.comes;
    fs::create_directory(folder);
    const fs::path base = folder / c.outputName;
    {
      StagedOutput staging;
      staging.setOutputName(base);
      staging.refuseOutputSpelledOtherwise();
      write(staging.create(base.string() + ".h5", "failed:"), "new data");
      write(staging.create(base.string() + ".33.xdmf", "failed:", StagedOutput::Role::Document), "new document");
      write(folder / c.comes, "USER DATA");
      if (c.refused.empty()) {
        testsupport::commit(staging);
        EXPECT_EQ(read(base.string() + ".h5"), "new data");
      } else {
        EXPECT_EQ(errorOf([&] { testsupport::commit(staging); }),
                  "The output file '" + (folder / c.refused).string() + "' is the file '" +
                      (folder / c.comes).string() +
                      "' in this folder, which does not tell upper from lower case: choose the name '" + c.suggested +
                      "' or another one.");
      }
    }
    EXPECT_EQ(read(folder / c.comes), "USER DATA");
    if (!c.refused.empty()) {
      EXPECT_THAT(namesIn(folder), ElementsAre(c.comes));
    }
  }
}

TEST_F(Staged, OneFolderUnderTwoSpellingsIsOneFolder) {
  fs::create_directories(dir() / "real");
  fs::create_directory_symlink(dir() / "real", dir() / "link");
  StagedOutput staging;
  write(staging.create(dir() / "real" / "run.h5", "failed:"), "data");
  EXPECT_EQ(errorOf([&] { staging.create(dir() / "link" / "run.h5", "failed:"); }),
            "Two outputs of the run would be written to the same file '" + (dir() / "link" / "run.h5").string() +
                "'. Abort!");
  write(staging.create(dir() / "link" / "run.33.xdmf", "failed:", StagedOutput::Role::Document), "document");
  // Locked once: a second lock of the same folder would wait for the first.
  staging.lock([] { throw std::runtime_error("waits for itself"); });
  testsupport::commit(staging);
  EXPECT_THAT(namesIn(dir() / "real"), ElementsAre("run.33.xdmf", "run.h5"));
}

TEST_F(Staged, ACommitWaitsForTheCommitOfAnotherRunInTheFolder) {
  StagedOutput staging;
  write(staging.create(dir() / "run.h5", "failed:"), "new");
  // Another run holds the folder while it moves its files.
  const int folder = ::open(dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  auto commit = std::async(std::launch::async, [&] { testsupport::commit(staging); });
  EXPECT_EQ(commit.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(dir() / "run.h5"));
  ::close(folder);
  commit.get();
  EXPECT_EQ(read(dir() / "run.h5"), "new");
}

// The earlier output is looked for in a step of its own, with the folder
// locked against other runs; what the stop check throws meanwhile ends the
// commit before anything moves.
TEST_F(Staged, EarlierOutputIsLookedForWithTheFolderLockedUntilAStopEndsIt) {
  write(dir() / "run.h5", "earlier");
  write(dir() / "run_d3plot_stp1.h5", "earlier step");
  StagedOutput staging;
  write(staging.create(dir() / "run.h5", "failed:"), "new");
  bool locked = false;
  staging.replaceEarlierOutput(dir(), [&](const StagedOutput::Written&, const StagedOutput::StopCheck& check) {
    const int folder = ::open(dir().c_str(), O_RDONLY | O_DIRECTORY);
    locked = ::flock(folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(folder);
    check();
    return StagedOutput::Earlier{{{dir() / "run_d3plot_stp1.h5", StagedOutput::Role::Data}}, "stays"};
  });
  EXPECT_EQ(errorOf([&] { staging.findEarlierOutput([] { throw std::runtime_error("stopped"); }); }), "stopped");
  EXPECT_TRUE(locked);
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{".run.h5." + std::to_string(::getpid()) + ".tmp", "run.h5",
                                                        "run_d3plot_stp1.h5"}));
  EXPECT_EQ(read(dir() / "run.h5"), "earlier");
}

namespace {

// A folder with the earlier output of base "run": one file, three documents
// and the step files 0 to 3, the surface's too, and files of other names.
std::map<std::string, std::string> writeEarlierOutput(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : {"run.h5", "run.33.xdmf", "run.23.xdmf", "run.13.xdmf", "run_d3plot_stp0.h5",
                           "run_d3plot_stp1.h5", "run_d3plot_stp2.h5", "run_d3plot_stp3.h5", "run_bem.23.xdmf",
                           "run_bem_step1.h5", "run.log", "run2.33.xdmf", "notes.txt"})
    files[name] = std::string("earlier ") + name;
  for (const auto& [name, text] : files) write(dir / name, text);
  return files;
}

std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = e.is_directory() ? "" : read(e.path());
  return files;
}

// A new split output of two steps and one mesh, staged in `staging`.
void stageSplitOutput(StagedOutput& staging, const fs::path& dir) {
  write(staging.create(dir / "run_d3plot_stp0.h5", "failed:"), "new 0");
  write(staging.create(dir / "run_d3plot_stp1.h5", "failed:"), "new 1");
  write(staging.create(dir / "run.33.xdmf", "failed:", StagedOutput::Role::Document), "new document");
  // The earlier files the conversion names; the new run writes two of them.
  staging.replaceEarlierOutput(dir, [dir](const StagedOutput::Written& written, const StagedOutput::StopCheck&) {
    EXPECT_TRUE(written(dir / "run.33.xdmf"));
    EXPECT_FALSE(written(dir / "run.23.xdmf"));
    std::vector<StagedOutput::EarlierFile> files;
    for (const char* name : {"run.23.xdmf", "run.13.xdmf", "run_bem.23.xdmf", "run.33.xdmf"})
      files.push_back({dir / name, StagedOutput::Role::Document});
    for (const char* name : {"run_d3plot_stp0.h5", "run_d3plot_stp2.h5", "run_d3plot_stp3.h5", "run_bem_step1.h5"})
      files.push_back({dir / name, StagedOutput::Role::Data});
    return StagedOutput::Earlier{files, {}};
  });
}

}  // namespace

TEST_F(Staged, TheNewOutputReplacesTheEarlierFilesItIsGiven) {
  std::map<std::string, std::string> expected = writeEarlierOutput(dir());
  {
    StagedOutput staging;
    stageSplitOutput(staging, dir());
    testsupport::commit(staging);
  }
  // The earlier files named go, and those the run writes are replaced.
  for (const char* gone : {"run.23.xdmf", "run.13.xdmf", "run_d3plot_stp2.h5", "run_d3plot_stp3.h5",
                           "run_bem.23.xdmf", "run_bem_step1.h5"})
    expected.erase(gone);
  expected["run_d3plot_stp0.h5"] = "new 0";
  expected["run_d3plot_stp1.h5"] = "new 1";
  expected["run.33.xdmf"] = "new document";
  EXPECT_EQ(contents(dir()), expected);
}

TEST_F(Staged, AMoveIntoPlaceThatIsNotKeptIsUndone) {
  const std::map<std::string, std::string> earlier = writeEarlierOutput(dir());
  {
    StagedOutput staging;
    stageSplitOutput(staging, dir());
    staging.place();
    EXPECT_EQ(read(dir() / "run.33.xdmf"), "new document");
    EXPECT_FALSE(fs::exists(dir() / "run.23.xdmf"));
  }
  EXPECT_EQ(contents(dir()), earlier);
}

TEST_F(Staged, AMoveThatFailsPutsTheEarlierOutputBack) {
  const std::map<std::string, std::string> earlier = writeEarlierOutput(dir());
  StagedOutput staging;
  stageSplitOutput(staging, dir());
  // The document is the last to move; its temporary is gone.
  const fs::path document = *staging.temporary(dir() / "run.33.xdmf");
  fs::remove(document);
  EXPECT_EQ(errorOf([&] { staging.place(); }), "Cannot move the finished output '" + document.string() + "' to '" +
                                                    (dir() / "run.33.xdmf").string() +
                                                    "': No such file or directory");
  EXPECT_EQ(contents(dir()), earlier);
}

TEST_F(Staged, AWaitForTheFolderCanBeGivenUp) {
  write(dir() / "run.h5", "old");
  StagedOutput staging;
  write(staging.create(dir() / "run.h5", "failed:"), "new");
  const int folder = ::open(dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  int calls = 0;
  std::vector<fs::path> told;
  EXPECT_EQ(errorOf([&] {
              staging.lock(
                  [&calls] {
                    if (++calls == 3) throw std::runtime_error("given up");
                  },
                  [&told](const fs::path& waitedFor) { told.push_back(waitedFor); });
            }),
            "given up");
  ::close(folder);
  EXPECT_EQ(calls, 3);
  EXPECT_THAT(told, ElementsAre(qdcore::resolved(dir())));
  EXPECT_EQ(read(dir() / "run.h5"), "old");
}

namespace {

// "." + name + "." + this process's id + suffix: the first hidden name of `name`.
std::string hidden(const std::string& name, const std::string& suffix) {
  return "." + name + "." + std::to_string(::getpid()) + suffix;
}

}  // namespace

TEST_F(Staged, HiddenNamesThatAreTakenAreNeverReplaced) {
  // Another run of the same process id (another PID namespace) has its
  // temporary and a file kept aside in the folder.
  write(dir() / "run.h5", "earlier");
  write(dir() / hidden("run.h5", ".tmp"), "another run's temporary");
  write(dir() / hidden("run.h5", ".old"), "another run's earlier output");
  const std::map<std::string, std::string> before = contents(dir());
  {
    StagedOutput staging;
    const fs::path temporary = staging.create(dir() / "run.h5", "failed:");
    EXPECT_EQ(temporary, dir() / hidden("run.h5", ".1.tmp"));
    write(temporary, "new");
    staging.place();
    EXPECT_EQ(read(dir() / "run.h5"), "new");
    EXPECT_EQ(read(dir() / hidden("run.h5", ".1.old")), "earlier");
  }
  EXPECT_EQ(contents(dir()), before);

  StagedOutput staging;
  write(staging.create(dir() / "run.h5", "failed:"), "new");
  testsupport::commit(staging);
  std::map<std::string, std::string> expected = before;
  expected["run.h5"] = "new";
  EXPECT_EQ(contents(dir()), expected);
}

TEST_F(Staged, APutBackThatFailsNamesTheFilesThatHoldTheEarlierOutput) {
  const std::map<std::string, std::string> earlier = writeEarlierOutput(dir());
  StagedOutput staging;
  stageSplitOutput(staging, dir());
  staging.place();
  // The new step file 0 cannot be replaced by the earlier one: a folder holds its name.
  fs::remove(dir() / "run_d3plot_stp0.h5");
  fs::create_directories(dir() / "run_d3plot_stp0.h5" / "in the way");
  const auto aside = [this](const std::string& name) { return dir() / hidden(name, ".old"); };
  // Step file 1 went back before; everything else stays aside, named.
  const std::vector<std::string> kept = {"run.33.xdmf",        "run.23.xdmf",        "run.13.xdmf",
                                         "run_bem.23.xdmf",    "run_d3plot_stp0.h5", "run_d3plot_stp2.h5",
                                         "run_d3plot_stp3.h5", "run_bem_step1.h5"};
  std::string list;
  for (const std::string& name : kept) list += (list.empty() ? "'" : ", '") + aside(name).string() + "'";
  EXPECT_EQ(errorOf([&] { staging.putBack("run report refused"); }),
            "run report refused. The earlier output could not be put back (Cannot rename '" +
                aside("run_d3plot_stp0.h5").string() + "' to '" + (dir() / "run_d3plot_stp0.h5").string() +
                "': Is a directory); it is kept in " + list);
  std::map<std::string, std::string> expected = earlier;
  for (const std::string& name : kept) {
    expected[aside(name).filename().string()] = earlier.at(name);
    expected.erase(name);
  }
  expected["run_d3plot_stp0.h5"] = "";  // the folder in the way
  // The new document went back to its temporary, which goes with the staging.
  expected[hidden("run.33.xdmf", ".tmp")] = "new document";
  EXPECT_EQ(contents(dir()), expected);
}

TEST_F(Staged, AnEarlierFileKeptAsideThatCannotBeDroppedIsNamedInAWarning) {
  write(dir() / "run.h5", "earlier");
  std::ostringstream warnings;
  StagedOutput staging({}, qdcore::WarningSink(warnings));
  write(staging.create(dir() / "run.h5", "failed:"), "new");
  staging.place();
  const fs::path aside = dir() / hidden("run.h5", ".old");
  // A folder in its place cannot be deleted as a file.
  fs::remove(aside);
  fs::create_directories(aside / "in the way");
  staging.keep();
  EXPECT_EQ(warnings.str(),
            "(WW) Cannot delete the earlier output kept aside in '" + aside.string() + "': Is a directory\n");
  EXPECT_EQ(read(dir() / "run.h5"), "new");
}

// Once a temporary has moved onto its target its name is free, and a run of the
// same process id in another PID namespace may take it. Putting back, by
// `putBack` or when the staging goes, never replaces such a name, and only
// files of this run are deleted.
TEST_F(Staged, APutBackNeverReplacesANameAnotherRunTookMeanwhile) {
  for (const bool explicitly : {true, false}) {
    SCOPED_TRACE(explicitly ? "putBack" : "the staging goes");
    fs::remove_all(dir());
    fs::create_directories(dir());
    write(dir() / "run.h5", "earlier data");
    write(dir() / "run.33.xdmf", "earlier document");
    std::map<std::string, std::string> expected = contents(dir());
    {
      StagedOutput staging;
      // Data and documents, with an earlier file and without.
      write(staging.create(dir() / "run.h5", "failed:"), "new data");
      write(staging.create(dir() / "run_bem.h5", "failed:"), "new surface");
      write(staging.create(dir() / "run.33.xdmf", "failed:", StagedOutput::Role::Document), "new document");
      write(staging.create(dir() / "run_bem.33.xdmf", "failed:", StagedOutput::Role::Document), "new surface document");
      staging.place();
      for (const char* name : {"run.h5", "run_bem.h5", "run.33.xdmf", "run_bem.33.xdmf"}) {
        const std::string other = hidden(name, ".tmp");
        ASSERT_FALSE(fs::exists(dir() / other));
        write(dir() / other, "another run's " + other);
        expected[other] = "another run's " + other;
      }
      if (explicitly) {
        EXPECT_EQ(errorOf([&] { staging.putBack("run report refused"); }), "run report refused");
      }
    }
    EXPECT_EQ(contents(dir()), expected);
  }
}

// A put-back that fails when the staging goes is named in a warning, as
// `putBack` names it in its error.
TEST_F(Staged, APutBackThatFailsWhenTheStagingGoesIsNamedInAWarning) {
  write(dir() / "run.h5", "earlier data");
  write(dir() / "run.33.xdmf", "earlier document");
  std::ostringstream warnings;
  {
    StagedOutput staging({}, qdcore::WarningSink(warnings));
    write(staging.create(dir() / "run.h5", "failed:"), "new data");
    write(staging.create(dir() / "run.33.xdmf", "failed:", StagedOutput::Role::Document), "new document");
    staging.place();
    // The earlier data cannot replace the new: a folder holds its name.
    fs::remove(dir() / "run.h5");
    fs::create_directories(dir() / "run.h5" / "in the way");
  }
  const fs::path data = dir() / hidden("run.h5", ".old");
  const fs::path document = dir() / hidden("run.33.xdmf", ".old");
  EXPECT_EQ(warnings.str(), "(WW) The earlier output could not be put back (Cannot rename '" + data.string() +
                                "' to '" + (dir() / "run.h5").string() + "': Is a directory); it is kept in '" +
                                document.string() + "', '" + data.string() + "'\n");
  EXPECT_EQ(contents(dir()), (std::map<std::string, std::string>{{"run.h5", ""},
                                                                 {data.filename().string(), "earlier data"},
                                                                 {document.filename().string(), "earlier document"}}));
}

// A file put at the name of an earlier file while that file is aside stays
// when the output is put back, by `putBack` or when the staging goes: the
// earlier file stays aside, named.
TEST_F(Staged, APutBackLeavesAFilePutAtAnEarlierFilesNameMeanwhile) {
  for (const bool explicitly : {true, false}) {
    SCOPED_TRACE(explicitly ? "putBack" : "the staging goes");
    fs::remove_all(dir());
    fs::create_directories(dir());
    write(dir() / "run.h5", "earlier data");
    write(dir() / "run.13.xdmf", "earlier document");
    std::ostringstream warnings;
    std::string error;
    {
      StagedOutput staging({}, qdcore::WarningSink(warnings));
      write(staging.create(dir() / "run.h5", "failed:"), "new data");
      staging.replaceEarlierOutput(dir(), [this](const StagedOutput::Written&, const StagedOutput::StopCheck&) {
        return StagedOutput::Earlier{{{dir() / "run.13.xdmf", StagedOutput::Role::Document}}, {}};
      });
      staging.place();
      ASSERT_FALSE(fs::exists(dir() / "run.13.xdmf"));
      write(dir() / "run.13.xdmf", "the user's document");
      if (explicitly) error = errorOf([&] { staging.putBack("run report refused"); });
    }
    const fs::path aside = dir() / hidden("run.13.xdmf", ".old");
    const std::string failed = "The earlier output could not be put back (Cannot rename '" + aside.string() +
                               "' to '" + (dir() / "run.13.xdmf").string() + "': File exists); it is kept in '" +
                               aside.string() + "'";
    EXPECT_EQ(explicitly ? error : warnings.str(), explicitly ? "run report refused. " + failed : "(WW) " + failed + "\n");
    EXPECT_EQ(contents(dir()), (std::map<std::string, std::string>{{"run.h5", "earlier data"},
                                                                   {"run.13.xdmf", "the user's document"},
                                                                   {aside.filename().string(), "earlier document"}}));
  }
}

// The search's line on the earlier output that stays is given once the output
// is kept, after the warnings of the files kept aside; a move into place that
// is put back gives none.
TEST_F(Staged, TheLineOnEarlierOutputThatStaysFollowsTheKeep) {
  write(dir() / "run.h5", "earlier data");
  write(dir() / "run_d3plot_stp1.h5", "earlier step");
  std::ostringstream warnings;
  const auto find = [](const StagedOutput::Written&, const StagedOutput::StopCheck&) {
    return StagedOutput::Earlier{{}, "run_d3plot_stp1.h5 stays"};
  };
  {
    StagedOutput staging({}, qdcore::WarningSink(warnings));
    write(staging.create(dir() / "run.h5", "failed:"), "new data");
    staging.replaceEarlierOutput(dir(), find);
    staging.place();
    EXPECT_EQ(errorOf([&] { staging.putBack("run report refused"); }), "run report refused");
  }
  EXPECT_EQ(warnings.str(), "");
  StagedOutput staging({}, qdcore::WarningSink(warnings));
  write(staging.create(dir() / "run.h5", "failed:"), "new data");
  staging.replaceEarlierOutput(dir(), find);
  staging.place();
  EXPECT_EQ(warnings.str(), "");
  const fs::path aside = dir() / hidden("run.h5", ".old");
  fs::remove(aside);
  fs::create_directories(aside / "in the way");
  staging.keep();
  EXPECT_EQ(warnings.str(), "(WW) Cannot delete the earlier output kept aside in '" + aside.string() +
                                "': Is a directory\n(WW) run_d3plot_stp1.h5 stays\n");
  fs::remove_all(aside);
  EXPECT_EQ(contents(dir()), (std::map<std::string, std::string>{{"run.h5", "new data"},
                                                                 {"run_d3plot_stp1.h5", "earlier step"}}));
}

// A run of many steps writes a file a step: what the staging holds for each,
// up to the move into place and back, stays a few hundred bytes of heap.
TEST_F(Staged, ManyFilesCostLittleMemoryAndAllGoBack) {
  constexpr int kFiles = 1000;
  const auto heapInUse = [] {
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
  };
  const auto name = [](int i) { return "run_d3plot_stp" + std::to_string(i) + ".h5"; };
  for (int i = 0; i < kFiles; ++i) write(dir() / name(i), "earlier " + std::to_string(i));
  {
    StagedOutput staging;
    const double before = heapInUse();
    for (int i = 0; i < kFiles; ++i) write(staging.create(dir() / name(i), "failed:"), "new " + std::to_string(i));
    staging.place();
    const double perFile = (heapInUse() - before) / kFiles;
    EXPECT_LT(perFile, 800.0) << "bytes of heap a file";
    EXPECT_EQ(read(dir() / name(kFiles - 1)), "new " + std::to_string(kFiles - 1));
    EXPECT_EQ(errorOf([&] { staging.putBack("stopped"); }), "stopped");
  }
  std::map<std::string, std::string> expected;
  for (int i = 0; i < kFiles; ++i) expected[name(i)] = "earlier " + std::to_string(i);
  EXPECT_EQ(contents(dir()), expected);
}
