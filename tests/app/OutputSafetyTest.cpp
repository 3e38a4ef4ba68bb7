// The executable's output under interruption, kill, concurrent runs and
// output folders that cannot be written: earlier output is never lost or
// broken, and a failure is one "(EE) " line that names the file and the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SampleDatabase.h"
#include "app/ExecutableTest.h"
#include "app/ProgramRun.h"
#include "io/H5TestSupport.h"
#include "io/XdmfTestSupport.h"
#include "support/ApiStandin.h"
#include "support/SmallDisk.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

const std::string kError = "(EE) An error occured: ";
// Room for the output of one state of the long database, not for all of it.
constexpr std::size_t kFullDiskBytes = 1 << 20;

// The sample model with `numStates` states, ten to a family file: long enough
// to be interrupted while it writes.
fs::path writeLongDatabase(const fs::path& dir, int numStates) {
  fixture::D3plotWriter w = sample::sampleDatabase();
  const std::vector<fixture::State> shapes = w.states;
  w.states.clear();
  for (int s = 0; s < numStates; ++s) {
    fixture::State st = shapes[static_cast<std::size_t>(s) % shapes.size()];
    st.time = 0.001 * (s + 1);
    st.newFile = s > 0 && s % 10 == 0;
    w.states.push_back(st);
  }
  fs::create_directories(dir);
  return w.write(dir / "d3plot").files.at(0);
}

bool isTemporary(const std::string& name) {
  static const std::regex pattern(R"(\..+\.[0-9]+\.tmp)");
  return std::regex_match(name, pattern);
}

// The files of a folder and their bytes; temporaries apart.
struct Folder {
  std::map<std::string, std::string> files;
  std::vector<std::string> temporaries;
};

Folder look(const fs::path& dir) {
  Folder f;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (isTemporary(name)) {
      f.temporaries.push_back(name);
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    f.files[name] = os.str();
  }
  std::sort(f.temporaries.begin(), f.temporaries.end());
  return f;
}

std::vector<std::string> names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> v;
  for (const auto& entry : files) v.push_back(entry.first);
  return v;
}

class OutputSafety : public e2e::ExecutableTest {
 protected:
  void SetUp() override {
    ExecutableTest::SetUp();
    if (IsSkipped()) return;
    root_ = writeLongDatabase(dir() / "db", 60);
    fs::create_directories(dir() / "out");
  }

  std::vector<std::string> args(std::vector<std::string> extra) const {
    extra.insert(extra.begin(), {root_.string(), "-o", (dir() / "out" / "run").string()});
    return extra;
  }
  // Waits until the output folder holds at least `count` temporaries; false
  // when the run ended first.
  bool awaitTemporaries(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::size_t n = 0;
      for (const auto& e : fs::directory_iterator(dir() / "out"))
        if (isTemporary(e.path().filename().string())) ++n;
      if (n >= count) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  fs::path root_;
};

}  // namespace

TEST_F(OutputSafety, AnInterruptedRunEndsBySignalAndLeavesTheEarlierOutput) {
  const e2e::ProgramRun first = run(args({}));
  ASSERT_EQ(first.status, 0) << first.describe();
  const Folder before = look(dir() / "out");
  ASSERT_THAT(names(before.files), ElementsAre("run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"));
  for (const int sig : {SIGINT, SIGTERM})
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::to_string(sig) + (split ? " split" : ""));
      api().clearRequests();
      auto program = start(args(split ? std::vector<std::string>{"-s"} : std::vector<std::string>{}));
      ASSERT_TRUE(awaitTemporaries(split ? 3 : 1));
      program->signal(sig);
      const e2e::ProgramRun r = program->wait();
      EXPECT_EQ(r.signal, sig) << r.describe();
      const std::string text = std::string("Conversion interrupted by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                               ": no output written, earlier output left unchanged";
      EXPECT_EQ(r.err, kError + text + "\n");
      EXPECT_EQ(r.out.find("N O R M A L"), std::string::npos);
      EXPECT_THAT(reports(), ElementsAre(text));
      const Folder after = look(dir() / "out");
      EXPECT_EQ(after.files, before.files);
      EXPECT_THAT(after.temporaries, testing::IsEmpty());
    }
}

TEST_F(OutputSafety, AKilledRunLeavesTheEarlierOutputByteForByte) {
  const e2e::ProgramRun first = run(args({"-s"}));
  ASSERT_EQ(first.status, 0) << first.describe();
  const Folder before = look(dir() / "out");
  ASSERT_EQ(before.files.size(), 63u);  // three documents, sixty step files
  // Killed before any output, at the first temporary and in the middle.
  for (const std::size_t temporaries : {0, 1, 20}) {
    SCOPED_TRACE(temporaries);
    for (const bool split : {false, true}) {
      auto program = start(args(split ? std::vector<std::string>{"-s"} : std::vector<std::string>{}));
      const pid_t pid = program->pid();
      if (temporaries > 0 && !awaitTemporaries(split ? temporaries : 1)) FAIL() << "the run ended first";
      program->signal(SIGKILL);
      const e2e::ProgramRun r = program->wait();
      EXPECT_EQ(r.signal, SIGKILL) << r.describe();
      const Folder after = look(dir() / "out");
      EXPECT_EQ(after.files, before.files);
      // What is left has the recognisable name of the killed run.
      for (const std::string& name : after.temporaries) {
        EXPECT_NE(name.find("." + std::to_string(pid) + ".tmp"), std::string::npos) << name;
        fs::remove(dir() / "out" / name);
      }
    }
  }
}

TEST_F(OutputSafety, TwoRunsToOneBaseLeaveTheWholeOutputOfOne) {
  // All states, and every third state: each document tells which run wrote it.
  auto all = start(args({}));
  auto third = start(args({"-i", "3"}));
  const e2e::ProgramRun a = all->wait();
  const e2e::ProgramRun b = third->wait();
  ASSERT_EQ(a.status, 0) << a.describe();
  ASSERT_EQ(b.status, 0) << b.describe();
  const Folder after = look(dir() / "out");
  EXPECT_THAT(names(after.files), ElementsAre("run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"));
  EXPECT_THAT(after.temporaries, testing::IsEmpty());
  std::vector<std::size_t> steps;
  for (const char* doc : {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf"}) {
    xdmftest::expectReferencesResolve(dir() / "out" / doc);
    steps.push_back(xdmftest::parse(dir() / "out" / doc)->one("Domain").one("Grid").all("Grid").size());
  }
  EXPECT_TRUE(steps == std::vector<std::size_t>(3, 60) || steps == std::vector<std::size_t>(3, 20))
      << steps[0] << " " << steps[1] << " " << steps[2];
  const std::vector<std::string> groups = h5test::Reader(dir() / "out" / "run.h5").children("/");
  EXPECT_EQ(std::count_if(groups.begin(), groups.end(),
                          [](const std::string& g) { return g.rfind("d3plot_stp", 0) == 0; }),
            static_cast<std::ptrdiff_t>(steps[0]));
}

TEST_F(OutputSafety, AnOutputFolderThatCannotBeWrittenIsNamedWithTheReason) {
  std::ofstream(dir() / "plain") << "a file, not a folder";
  struct Case {
    fs::path base;
    std::string reason;
  };
  std::vector<Case> cases = {{dir() / "missing" / "run", "No such file or directory"},
                             {dir() / "plain" / "run", "Not a directory"}};
  // The superuser writes into read-only folders.
  if (::geteuid() != 0) {
    fs::create_directories(dir() / "readonly");
    fs::permissions(dir() / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({dir() / "readonly" / "run", "Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.string());
    api().clearRequests();
    const e2e::ProgramRun r = run({root_.string(), "-o", c.base.string()});
    EXPECT_EQ(r.status, 1) << r.describe();
    const std::string text = "korvelqd::io::h5::Exporter::openFile_: Operation failed! Cannot create file '" +
                             c.base.string() + ".h5': " + c.reason;
    EXPECT_EQ(r.err, kError + text + "\n");
    EXPECT_THAT(reports(), ElementsAre(text));
  }
  if (fs::exists(dir() / "readonly")) fs::permissions(dir() / "readonly", fs::perms::owner_all);
}

namespace {

// The executable under strace, which injects `action` into its n-th rename.
class Traced : public OutputSafety {
 protected:
  void SetUp() override {
    OutputSafety::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists(kStrace)) GTEST_SKIP() << "no " << kStrace;
    const e2e::ProgramRun probe = e2e::runProgram(kStrace, {"-f", "-o", "/dev/null", "true"}, {}, dir());
    if (probe.status != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.describe();
  }

  e2e::ProgramRun runInjected(const std::string& action, int n, const std::vector<std::string>& extra) {
    std::vector<std::string> traced = {"-f", "-o", "/dev/null", "-e",
                                       "inject=rename,renameat,renameat2:" + action + ":when=" + std::to_string(n),
                                       e2e::kExecutable};
    for (const std::string& a : args(extra)) traced.push_back(a);
    // LeakSanitizer cannot run under ptrace: a sanitizer build's traced child leaves it off.
    std::map<std::string, std::string> env = api().environment();
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string given = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    env["ASAN_OPTIONS"] = given + "detect_leaks=0";
    return e2e::runProgram(kStrace, traced, env, dir(), std::chrono::seconds(120));
  }

  // Every document in the output folder resolves against the data beside it.
  void expectDocumentsResolve() const {
    for (const auto& e : fs::directory_iterator(dir() / "out"))
      if (e.path().extension() == ".xdmf") xdmftest::expectReferencesResolve(e.path());
  }

  static constexpr const char* kStrace = "/usr/bin/strace";
};

std::size_t stepsOf(const fs::path& doc) {
  return xdmftest::parse(doc)->one("Domain").one("Grid").all("Grid").size();
}

}  // namespace

TEST_F(Traced, AKillAtAnyRenameOfTheCommitLeavesOnlyDocumentsThatResolve) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one file");
    std::vector<std::string> mode = split ? std::vector<std::string>{"-s"} : std::vector<std::string>{};
    std::vector<std::string> third = mode;
    third.insert(third.end(), {"-i", "3"});
    bool completed = false;
    for (int n = 1; !completed && n < 80; ++n) {
      SCOPED_TRACE("killed at rename " + std::to_string(n));
      // Earlier output of all states; the new run writes every third.
      fs::remove_all(dir() / "out");
      fs::create_directories(dir() / "out");
      ASSERT_EQ(run(args(mode)).status, 0);
      const e2e::ProgramRun r = runInjected("signal=SIGKILL", n, third);
      completed = r.status == 0;
      if (!completed) {
        ASSERT_EQ(r.signal, SIGKILL) << r.describe();
      }
      expectDocumentsResolve();
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(stepsOf(dir() / "out" / "run.33.xdmf"), 20u);
  }
}

TEST_F(Traced, AStopSignalDuringTheCommitLetsTheRunEndNormally) {
  for (const int sig : {SIGINT, SIGTERM})
    for (const int n : {1, 3}) {
      SCOPED_TRACE(std::to_string(sig) + " at rename " + std::to_string(n));
      fs::remove_all(dir() / "out");
      fs::create_directories(dir() / "out");
      api().clearRequests();
      const e2e::ProgramRun r =
          runInjected(std::string("signal=") + (sig == SIGINT ? "SIGINT" : "SIGTERM"), n, {"-i", "3"});
      EXPECT_EQ(r.status, 0) << r.describe();
      EXPECT_NE(r.out.find("Output written to"), std::string::npos);
      EXPECT_NE(r.out.find("N O R M A L"), std::string::npos);
      EXPECT_EQ(r.err, "");
      EXPECT_THAT(reports(), ElementsAre("Success"));
      const Folder after = look(dir() / "out");
      EXPECT_THAT(names(after.files), ElementsAre("run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"));
      EXPECT_THAT(after.temporaries, testing::IsEmpty());
      expectDocumentsResolve();
    }
}

TEST_F(OutputSafety, ARefusedRunReportLeavesTheEarlierOutput) {
  ASSERT_EQ(run(args({})).status, 0);
  const Folder before = look(dir() / "out");
  for (const int status : {500, 307}) {
    SCOPED_TRACE(status);
    api().configure({{"answers", {{"create_entry", {{"status", status}}}}}});
    const e2e::ProgramRun r = run(args({"-i", "3"}));
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.err.find("run report refused"), std::string::npos) << r.err;
    const Folder after = look(dir() / "out");
    EXPECT_EQ(after.files, before.files);
    EXPECT_THAT(after.temporaries, testing::IsEmpty());
  }
}

TEST_F(OutputSafety, NeitherTheLogNorTheParameterFileReplacesTheDatabaseOrTheOutput) {
  ASSERT_EQ(run(args({"-s"})).status, 0);
  ASSERT_EQ(run(args({})).status, 0);
  const fs::path db = root_.parent_path();
  fs::create_symlink(db / "d3plot03", dir() / "link");
  fs::create_hard_link(db / "d3plot04", dir() / "hard");
  fs::create_hard_link(dir() / "out" / "run.h5", dir() / "hard.h5");
  const Folder database = look(db);
  const Folder output = look(dir() / "out");
  const std::string run = (dir() / "out" / "run").string();
  const auto isDatabase = [](const std::string& log, const fs::path& file) {
    return "The log file '" + log + "' is the database file '" + file.string() +
           "': the input is never overwritten. Choose another log file.";
  };
  const auto isOutput = [](const std::string& log) {
    return "The log file '" + log + "' is an output file of the run. Choose another log file.";
  };
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string params = (dir() / "params.json").string();
  const std::vector<Case> cases = {
      {{"-l", root_.string()}, isDatabase(root_.string(), db / "d3plot")},
      {{"-l", (db / "d3plot01").string()}, isDatabase((db / "d3plot01").string(), db / "d3plot01")},
      {{"-l", (db / "." / "d3plot02").string()}, isDatabase((db / "." / "d3plot02").string(), db / "d3plot02")},
      {{"-l", (dir() / "link").string()}, isDatabase((dir() / "link").string(), db / "d3plot03")},
      {{"-l", (dir() / "hard").string()}, isDatabase((dir() / "hard").string(), db / "d3plot04")},
      {{"-l", run + ".h5"}, isOutput(run + ".h5")},
      {{"-l", (dir() / "hard.h5").string()}, isOutput((dir() / "hard.h5").string())},
      {{"-l", run + ".33.xdmf", "-s"}, isOutput(run + ".33.xdmf")},
      {{"-l", run + ".23.xdmf", "-d"}, isOutput(run + ".23.xdmf")},
      {{"-l", run + "_d3plot_stp07.h5", "-s"}, isOutput(run + "_d3plot_stp07.h5")},
      {{"-l", (dir() / "out" / "." / "run_bem.h5").string()}, isOutput((dir() / "out" / "." / "run_bem.h5").string())},
      {{"-l", run + "_bem_step3.h5", "-s"}, isOutput(run + "_bem_step3.h5")},
      {{"-g", "-a", (db / "d3plot02").string()},
       "The output file '" + (db / "d3plot02").string() + "' is the database file '" + (db / "d3plot02").string() +
           "': the input is never overwritten. Choose another output name."},
      {{"-g", "-a", params, "-l", params}, isOutput(params)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const e2e::ProgramRun r = this->run(args(c.args));
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, kError + c.error + "\n");
    EXPECT_EQ(r.out.find("N O R M A L"), std::string::npos);
    EXPECT_EQ(look(db).files, database.files);
    const Folder after = look(dir() / "out");
    EXPECT_EQ(after.files, output.files);
    EXPECT_THAT(after.temporaries, testing::IsEmpty());
  }
  EXPECT_FALSE(fs::exists(params));
  // Beside the output a log file is fine.
  const e2e::ProgramRun r = this->run(args({"-l", run + ".log"}));
  EXPECT_EQ(r.status, 0) << r.describe();
}

// A disk that fills up during the run: one "(EE) " line and status 1, in one
// file and one file per state, the earlier output as it was, no temporaries.
// The run used to crash at exit over the HDF5 file it could not close.
TEST_F(OutputSafety, AFullDiskEndsWithTheErrorAndLeavesTheEarlierOutput) {
  const testsupport::SmallDisk disk(dir() / "disk", kFullDiskBytes);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const std::string base = (disk.folder() / "run").string();
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one file");
    const std::vector<std::string> mode = split ? std::vector<std::string>{"-s"} : std::vector<std::string>{};
    for (const auto& e : fs::directory_iterator(disk.folder())) fs::remove(e.path());
    std::vector<std::string> earlier = {root_.string(), "-o", base, "-e", "0"};
    earlier.insert(earlier.end(), mode.begin(), mode.end());
    const e2e::ProgramRun first = run(earlier);
    ASSERT_EQ(first.status, 0) << first.describe();
    const Folder before = look(disk.folder());
    api().clearRequests();
    std::vector<std::string> all = {root_.string(), "-o", base};
    all.insert(all.end(), mode.begin(), mode.end());
    const e2e::ProgramRun r = run(all);
    EXPECT_EQ(r.signal, 0) << r.describe();
    EXPECT_EQ(r.status, 1) << r.describe();
    const std::vector<std::string> errors = r.errLines("(EE) ");
    ASSERT_EQ(errors.size(), 1u) << r.describe();
    EXPECT_EQ(r.err.substr(r.err.size() - errors[0].size() - 1), errors[0] + "\n");
    EXPECT_THAT(reports(), ElementsAre(errors[0].substr(kError.size())));
    const Folder after = look(disk.folder());
    EXPECT_EQ(after.files, before.files);
    EXPECT_THAT(after.temporaries, testing::IsEmpty());
  }
}
