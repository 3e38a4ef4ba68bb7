// The executable's output under interruption, kill, concurrent runs and
// output folders that cannot be written: earlier output is never lost or
// broken, and a failure is one "(EE) " line that names the file and the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SampleDatabase.h"
#include "app/ExecutableTest.h"
#include "app/ProgramRun.h"
#include "core/Descriptor.h"
#include "core/FileIdentity.h"
#include "io/H5TestSupport.h"
#include "io/XdmfTestSupport.h"
#include "support/ApiStandin.h"
#include "support/DataDir.h"
#include "support/LongFolder.h"
#include "support/SmallDisk.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string kError = "(EE) An error occured: ";
// A shell's limit on the memory of what it runs next, where no sanitizer reserves address space.
#if defined(__SANITIZE_ADDRESS__)
const std::string kMemoryBound;
#else
const std::string kMemoryBound = "ulimit -v 1048576; ";
#endif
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

// A temporary of a run, or an earlier file its commit keeps aside.
bool isTemporary(const std::string& name) {
  static const std::regex pattern(R"(\..+\.[0-9]+\.(tmp|old))");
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

// The temporaries and files kept aside in a folder, with their bytes.
std::map<std::string, std::string> hiddenFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : look(dir).temporaries) {
    std::ifstream in(dir / name, std::ios::binary);
    files[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

std::vector<std::string> names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> v;
  for (const auto& entry : files) v.push_back(entry.first);
  return v;
}

// The folder holds the files of `before`, byte for byte, and no temporaries.
void expectUnchanged(const fs::path& folder, const Folder& before) {
  const Folder after = look(folder);
  EXPECT_EQ(names(after.files), names(before.files)) << folder;
  for (const auto& [name, bytes] : after.files) {
    const auto earlier = before.files.find(name);
    EXPECT_TRUE(earlier == before.files.end() || earlier->second == bytes) << name << " changed";
  }
  EXPECT_THAT(after.temporaries, testing::IsEmpty()) << folder;
}

// The folder holds the files named, in their order, and no temporaries.
void expectOnly(const fs::path& folder, const std::vector<std::string>& files) {
  const Folder after = look(folder);
  EXPECT_EQ(names(after.files), files) << folder;
  EXPECT_THAT(after.temporaries, testing::IsEmpty()) << folder;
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
  // The run started by bash with `redirections` ("<&- >&- 2>&-", "> /dev/full").
  e2e::ProgramRun runRedirected(const std::string& redirections, const std::vector<std::string>& extra) {
    std::vector<std::string> bash = {"-c", "exec \"$0\" \"$@\" " + redirections, e2e::kExecutable};
    for (const std::string& a : args(extra)) bash.push_back(a);
    return e2e::runProgram("/bin/bash", bash, api().environment(), dir(), std::chrono::seconds(120));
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
  // Waits until the run started last has written `text` on standard error, 60
  // seconds at most; what it has written by then.
  std::string awaitError(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string err;
    while (err.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(dir() / "program.stderr");
      err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return err;
  }
  // The command that starts a program with process id 1 in a PID namespace of
  // its own, as another run of the same id may have; empty where it cannot.
  std::vector<std::string> ownPidNamespace() const {
    const std::vector<std::string> command = {"/usr/bin/unshare", "-pf", "--mount-proc"};
    const e2e::ProgramRun probe =
        e2e::runProgram(command[0], {command[1], command[2], "/bin/sh", "-c", "echo $$"}, {}, dir());
    return probe.out == "1\n" ? command : std::vector<std::string>{};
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
      expectUnchanged(dir() / "out", before);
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
  expectOnly(dir() / "out", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"});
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
    bool temporary;  // the file that failed: the temporary of the data file, else the data file
  };
  // A folder whose path leaves room for "run.h5" but not for its temporary.
  const fs::path longFolder = testsupport::makeLongFolder(dir(), 4088);
  std::vector<Case> cases = {{dir() / "missing" / "run", "No such file or directory", true},
                             {dir() / "plain" / "run", "Not a directory", false},
                             {longFolder / "run", "File name too long", true}};
  // The superuser writes into read-only folders.
  if (::geteuid() != 0) {
    fs::create_directories(dir() / "readonly");
    fs::permissions(dir() / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({dir() / "readonly" / "run", "Permission denied", true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.string());
    api().clearRequests();
    const e2e::ProgramRun r = run({root_.string(), "-o", c.base.string()});
    EXPECT_EQ(r.status, 1) << r.describe();
    const std::string temporary = "Cannot create its temporary '" + (c.base.parent_path() / ".run.h5.").string();
    const std::string text = "korvelqd::io::h5::Exporter::openFile_: Operation failed! Cannot create file '" +
                             c.base.string() + ".h5': " + (c.temporary ? temporary : c.reason);
    const std::string reason = c.temporary ? ".tmp': " + c.reason : c.reason;
    EXPECT_THAT(r.err, testing::StartsWith(kError + text));
    EXPECT_THAT(r.err, testing::EndsWith(reason + "\n"));
    EXPECT_EQ(r.errLines("(EE) ").size(), 1u) << r.describe();
    EXPECT_THAT(reports(), ElementsAre(testing::AllOf(testing::StartsWith(text), testing::EndsWith(reason))));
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

  // strace counts each system call apart; the commit renames with renameat2 alone.
  e2e::ProgramRun runInjected(const std::string& action, int n, const std::vector<std::string>& extra) {
    return runTraced("rename,renameat,renameat2:" + action + ":when=" + std::to_string(n), extra);
  }

  // The executable under strace with `-e inject=` `injection` ("SYSCALLS:ACTION:when=N"),
  // started through the command `through` when one is given, into the system
  // calls on `only` alone when it is given.
  e2e::ProgramRun runTraced(const std::string& injection, const std::vector<std::string>& extra,
                            std::map<std::string, std::string> env = {},
                            const std::vector<std::string>& through = {}, const fs::path& only = {}) {
    std::vector<std::string> traced = {"-f", "-o", "/dev/null", "-e", "inject=" + injection};
    if (!only.empty()) traced.insert(traced.end(), {"-P", only.string()});
    traced.insert(traced.end(), through.begin(), through.end());
    return straced(std::move(traced), args(extra), std::move(env));
  }

  // The executable with `arguments` under strace with `options`.
  e2e::ProgramRun straced(std::vector<std::string> traced, const std::vector<std::string>& arguments,
                          std::map<std::string, std::string> env = {}) {
    traced.push_back(e2e::kExecutable);
    traced.insert(traced.end(), arguments.begin(), arguments.end());
    // LeakSanitizer cannot run under ptrace: a sanitizer build's traced child leaves it off.
    for (const auto& [name, value] : api().environment()) env[name] = value;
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
  // More than the closes of a run of six states into one file per state.
  static constexpr int kCloses = 120;
};

std::size_t stepsOf(const fs::path& doc) {
  return xdmftest::parse(doc)->one("Domain").one("Grid").all("Grid").size();
}

}  // namespace

namespace {

// The data files and documents of a folder, by the run that wrote them: the
// earlier run for those that are still the files `earlier` names.
struct Generations {
  std::set<bool> ofData, ofDocuments;  // true: the earlier run
};

std::map<std::string, ino_t> inodes(const fs::path& dir) {
  std::map<std::string, ino_t> v;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    if (!isTemporary(e.path().filename().string()) && ::stat(e.path().c_str(), &st) == 0)
      v[e.path().filename().string()] = st.st_ino;
  }
  return v;
}

// `written`: the names of the files the new run writes, when not all of the folder.
Generations generations(const fs::path& dir, const std::map<std::string, ino_t>& earlier,
                        const std::function<bool(const std::string&)>& written = {}) {
  Generations g;
  for (const auto& [name, inode] : inodes(dir)) {
    if (written && !written(name)) continue;
    const auto it = earlier.find(name);
    const bool isEarlier = it != earlier.end() && it->second == inode;
    (fs::path(name).extension() == ".xdmf" ? g.ofDocuments : g.ofData).insert(isEarlier);
  }
  return g;
}

}  // namespace

TEST_F(Traced, AKillAtAnyRenameOfTheCommitLeavesDocumentsOfOneRunWithTheirData) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one file");
    // Earlier output of states 0 to 29; the new run writes every third.
    std::vector<std::string> mode = split ? std::vector<std::string>{"-s"} : std::vector<std::string>{};
    mode.insert(mode.end(), {"-e", "29"});
    std::vector<std::string> third = mode;
    third.insert(third.end(), {"-i", "3"});
    bool completed = false;
    for (int n = 1; !completed && n < 80; ++n) {
      SCOPED_TRACE("killed at rename " + std::to_string(n));
      fs::remove_all(dir() / "out");
      fs::create_directories(dir() / "out");
      ASSERT_EQ(run(args(mode)).status, 0);
      const std::map<std::string, ino_t> earlier = inodes(dir() / "out");
      const e2e::ProgramRun r = runInjected("signal=SIGKILL", n, third);
      completed = r.status == 0;
      if (!completed) {
        ASSERT_EQ(r.signal, SIGKILL) << r.describe();
      }
      // Documents are left only beside the data of their own run, all of it;
      // the earlier step files the new run does not write stay.
      const Generations g = generations(dir() / "out", earlier, [split](const std::string& name) {
        return !split || fs::path(name).extension() == ".xdmf" ||
               std::stoi(name.substr(std::string("run_d3plot_stp").size(), 2)) % 3 == 0;
      });
      if (!g.ofDocuments.empty()) {
        ASSERT_EQ(g.ofDocuments.size(), 1u);
        EXPECT_EQ(g.ofData, g.ofDocuments);
        const std::size_t steps = *g.ofDocuments.begin() ? 30 : 10;
        for (const char* doc : {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf"}) {
          if (fs::exists(dir() / "out" / doc)) {
            EXPECT_EQ(stepsOf(dir() / "out" / doc), steps) << doc;
          }
        }
      }
      expectDocumentsResolve();
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(stepsOf(dir() / "out" / "run.33.xdmf"), 10u);
    EXPECT_EQ(look(dir() / "out").files.size(), split ? 33u : 4u);
  }
}

TEST_F(Traced, AFailedRenameInTheCommitLeavesTheEarlierOutput) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one file");
    std::vector<std::string> mode = split ? std::vector<std::string>{"-s"} : std::vector<std::string>{};
    fs::remove_all(dir() / "out");
    fs::create_directories(dir() / "out");
    // Earlier output of states 0 to 5; the new run writes states 0 and 3.
    std::vector<std::string> earlier = mode;
    earlier.insert(earlier.end(), {"-e", "5"});
    ASSERT_EQ(run(args(earlier)).status, 0);
    const Folder before = look(dir() / "out");
    std::vector<std::string> third = mode;
    third.insert(third.end(), {"-e", "5", "-i", "3"});
    bool completed = false;
    for (int n = 1; !completed && n < 40; ++n) {
      SCOPED_TRACE("failed rename " + std::to_string(n));
      api().clearRequests();
      const e2e::ProgramRun r = runInjected("error=EACCES", n, third);
      completed = r.status == 0;
      if (completed) break;
      EXPECT_EQ(r.status, 1) << r.describe();
      const std::vector<std::string> errors = r.errLines("(EE) ");
      ASSERT_EQ(errors.size(), 1u) << r.describe();
      EXPECT_NE(errors[0].find(": Permission denied"), std::string::npos) << errors[0];
      EXPECT_EQ(r.out.find("Output written to"), std::string::npos);
      EXPECT_EQ(r.out.find("N O R M A L"), std::string::npos);
      EXPECT_THAT(reports(), ElementsAre(errors[0].substr(kError.size())));
      expectUnchanged(dir() / "out", before);
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(stepsOf(dir() / "out" / "run.33.xdmf"), 2u);
  }
}

TEST_F(Traced, AStopSignalDuringTheCommitLetsTheRunEndNormally) {
  for (const std::string sig : {"SIGINT", "SIGTERM", "SIGXCPU", "SIGVTALRM", "SIGPROF"})
    for (const int n : {1, 3}) {
      SCOPED_TRACE(sig + " at rename " + std::to_string(n));
      fs::remove_all(dir() / "out");
      fs::create_directories(dir() / "out");
      api().clearRequests();
      const e2e::ProgramRun r = runInjected("signal=" + sig, n, {"-i", "3"});
      EXPECT_EQ(r.status, 0) << r.describe();
      EXPECT_NE(r.out.find("Output written to"), std::string::npos);
      EXPECT_NE(r.out.find("N O R M A L"), std::string::npos);
      EXPECT_EQ(r.err, "");
      EXPECT_THAT(reports(), ElementsAre("Success"));
      expectOnly(dir() / "out", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"});
      expectDocumentsResolve();
    }
}

// A crash of the process (a library that faults when memory runs out) while
// it writes or moves its output into place: one (EE) line, the end by the
// same signal, and the folder as it was, byte for byte.
TEST_F(Traced, ACrashLeavesTheFolderAsItWasAndEndsByItsSignal) {
  // Earlier output of states 0 to 29 in both modes, and a parameter file.
  ASSERT_EQ(run(args({"-s", "-e", "29"})).status, 0);
  ASSERT_EQ(run(args({"-e", "29"})).status, 0);
  const fs::path parameters = dir() / "out" / "parameters.json";
  std::ofstream(parameters) << "earlier parameters";
  const Folder before = look(dir() / "out");
  ASSERT_EQ(before.files.size(), 35u);

  const std::string renames = "rename,renameat,renameat2";
  struct Moment {
    std::string name;
    std::string syscalls;
    int n;
    std::vector<std::string> extra;
  };
  // A split commit of ten steps: 3 documents and 10 step files go aside, the
  // 10 new step files and then the 3 documents move in.
  const Moment moments[] = {
      {"writing the data", "pwrite64", 3, {"-i", "3"}},
      {"writing a step file", "pwrite64", 40, {"-s", "-e", "29", "-i", "3"}},
      {"the first rename of the commit", renames, 1, {"-i", "3"}},
      {"a step file moving in", renames, 18, {"-s", "-e", "29", "-i", "3"}},
      {"a document moving in", renames, 25, {"-s", "-e", "29", "-i", "3"}},
      {"the parameter file moving in", renames, 2, {"-g", "-a", parameters.string()}},
  };
  const std::pair<int, std::string> signals[] = {
      {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}};
  for (const auto& [sig, name] : signals)
    for (const Moment& m : moments) {
      SCOPED_TRACE(name + " at " + m.name);
      api().clearRequests();
      const e2e::ProgramRun r =
          runTraced(m.syscalls + ":signal=" + name + ":when=" + std::to_string(m.n), m.extra);
      EXPECT_EQ(r.signal, sig) << r.describe();
      EXPECT_EQ(r.err, kError + "Crashed by " + name + ": no output written, earlier output left unchanged\n");
      EXPECT_EQ(r.out.find("N O R M A L"), std::string::npos);
      EXPECT_THAT(reports(), IsEmpty());
      expectUnchanged(dir() / "out", before);
      if (HasFailure()) return;
    }
  // At every rename of a split commit, until the commit is past its renames.
  bool completed = false;
  for (int n = 1; !completed && n < 60; ++n) {
    SCOPED_TRACE("SIGSEGV at rename " + std::to_string(n));
    const e2e::ProgramRun r = runTraced(renames + ":signal=SIGSEGV:when=" + std::to_string(n), {"-s", "-i", "3"});
    completed = r.status == 0;
    if (completed) break;
    EXPECT_EQ(r.signal, SIGSEGV) << r.describe();
    EXPECT_EQ(r.errLines(kError).size(), 1u) << r.describe();
    expectUnchanged(dir() / "out", before);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed);
}

// ---------------------------------------------------------------------------
// Stop signals from a terminal or a pipe, and errors at the end of a run

namespace {

class StopSignals : public OutputSafety {
 protected:
  // The run with its standard output read by `reader`, a shell command, through
  // a pipe; its status is the run's (128 + N when signal N ended it).
  e2e::ProgramRun runPiped(const std::string& reader, const std::vector<std::string>& extra,
                           bool ignorePipe = false) {
    const std::string command = std::string(ignorePipe ? "trap '' PIPE; " : "") + "\"$0\" \"$@\" | " + reader +
                                " >/dev/null; exit ${PIPESTATUS[0]}";
    std::vector<std::string> bash = {"-c", command, e2e::kExecutable};
    for (const std::string& a : args(extra)) bash.push_back(a);
    return e2e::runProgram("/bin/bash", bash, api().environment(), dir(), std::chrono::seconds(120));
  }
};

std::string interruptedBy(const std::string& name) {
  return "Conversion interrupted by " + name + ": no output written, earlier output left unchanged";
}

}  // namespace

// SIGHUP, SIGPIPE, the signals of batch schedulers and CPU-time limits, and a
// stop signal sent twice end the run as one SIGINT does: by the first signal,
// with its (EE) line and report, the earlier output as it was.
TEST_F(StopSignals, EveryStopSignalEndsTheRunAsOneSigintDoes) {
  ASSERT_EQ(run(args({})).status, 0);
  const Folder before = look(dir() / "out");
  struct Case {
    std::vector<int> signals;
    std::string name;  // of the first
  };
  const Case cases[] = {{{SIGHUP}, "SIGHUP"},
                        {{SIGPIPE}, "SIGPIPE"},
                        {{SIGUSR1}, "SIGUSR1"},
                        {{SIGUSR2}, "SIGUSR2"},
                        {{SIGXCPU}, "SIGXCPU"},
                        {{SIGALRM}, "SIGALRM"},
                        {{SIGVTALRM}, "SIGVTALRM"},
                        {{SIGPROF}, "SIGPROF"},
                        {{SIGINT, SIGINT}, "SIGINT"},
                        {{SIGTERM, SIGTERM}, "SIGTERM"},
                        {{SIGXCPU, SIGXCPU, SIGXCPU}, "SIGXCPU"},
                        {{SIGHUP, SIGTERM, SIGINT}, "SIGHUP"},
                        {{SIGUSR2, SIGINT}, "SIGUSR2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " x" + std::to_string(c.signals.size()));
    api().clearRequests();
    auto program = start(args({"-s"}));
    ASSERT_TRUE(awaitTemporaries(3));
    for (const int sig : c.signals) {
      program->signal(sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const e2e::ProgramRun r = program->wait();
    EXPECT_EQ(r.signal, c.signals.front()) << r.describe();
    EXPECT_EQ(r.err, kError + interruptedBy(c.name) + "\n");
    EXPECT_EQ(r.out.find("Output written to"), std::string::npos);
    EXPECT_THAT(reports(), ElementsAre(interruptedBy(c.name)));
    expectUnchanged(dir() / "out", before);
  }
}

// Before its signal handling is set up, while it makes its first web API
// calls, a stop signal ends the run at once by the signal's default action:
// no (EE) line, no report, nothing written.
TEST_F(StopSignals, AStopSignalDuringTheFirstWebApiCallsEndsTheRunAtOnce) {
  api().configure({{"answers", {{"hostinfo", {{"stall", 3}}}}}});
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(strsignal(sig));
    api().clearRequests();
    auto program = start(args({}));
    const auto asked = [this] {
      const std::vector<std::string> lines = api().requestLines();
      return std::any_of(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("/hostinfo") != std::string::npos; });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!asked() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(asked());
    program->signal(sig);
    const e2e::ProgramRun r = program->wait();
    EXPECT_EQ(r.signal, sig) << r.describe();
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_TRUE(fs::is_empty(dir() / "out"));
  }
}

// A soft CPU-time limit sends SIGXCPU every second until the hard limit kills
// the process: the run ends by the first, its temporaries gone.
TEST_F(StopSignals, ARunPastItsSoftCpuTimeLimitEndsByTheFirstSigxcpu) {
  ASSERT_EQ(run(args({})).status, 0);
  const Folder before = look(dir() / "out");
  // Far more than a second of work.
  root_ = writeLongDatabase(dir() / "long", 2000);
  api().clearRequests();
  std::vector<std::string> bash = {"-c", "ulimit -c 0; ulimit -t 30; ulimit -S -t 1; exec \"$0\" \"$@\"",
                                   e2e::kExecutable};
  for (const std::string& a : args({"-s"})) bash.push_back(a);
  const e2e::ProgramRun r =
      e2e::runProgram("/bin/bash", bash, api().environment(), dir(), std::chrono::seconds(120));
  EXPECT_EQ(r.signal, SIGXCPU) << r.describe();
  EXPECT_EQ(r.err, kError + interruptedBy("SIGXCPU") + "\n");
  EXPECT_THAT(reports(), ElementsAre(interruptedBy("SIGXCPU")));
  expectUnchanged(dir() / "out", before);
}

// A reader of the output that goes away before the commit ends the run as
// SIGPIPE does, also when the run ignores SIGPIPE and its writes fail.
TEST_F(StopSignals, AConsoleThatGoesAwayBeforeTheCommitEndsTheRun) {
  ASSERT_EQ(run(args({})).status, 0);
  const Folder before = look(dir() / "out");
  for (const bool ignored : {false, true})
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(ignored ? "SIGPIPE ignored" : "SIGPIPE") + (split ? " split" : ""));
      api().clearRequests();
      // The reader takes the first line and goes: the run writes more before its commit.
      const e2e::ProgramRun r =
          runPiped("head -n 1", split ? std::vector<std::string>{"-s"} : std::vector<std::string>{}, ignored);
      EXPECT_EQ(r.status, 128 + SIGPIPE) << r.describe();
      EXPECT_EQ(r.err, kError + interruptedBy("SIGPIPE") + "\n");
      EXPECT_THAT(reports(), ElementsAre(interruptedBy("SIGPIPE")));
      expectUnchanged(dir() / "out", before);
    }
}

// A reader that goes away after the last line before the commit, while the
// run waits for the folder's lock or while the report is on its way, changes
// nothing: the run ends with status 0, its output in place and nothing set
// aside; the list of the files that could not be written is named.
TEST_F(StopSignals, AConsoleThatGoesAwayBeforeTheClosingLinesLeavesAFinishedRunAndAWarning) {
  const e2e::ProgramRun first = run(args({}));
  ASSERT_EQ(first.status, 0) << first.describe();
  // The reader takes the lines before the list of the files and goes.
  std::size_t lines = 0;
  for (std::size_t at = 0; first.out.compare(at, 17, "Output written to") != 0; at = first.out.find('\n', at) + 1) {
    ASSERT_NE(first.out.find('\n', at), std::string::npos) << first.out;
    ++lines;
  }
  const std::string waiting =
      "Waiting for another run to finish in the output folder '" + qdcore::resolved(dir() / "out").string() + "'\n";
  const std::string unwritten = "(WW) Cannot write standard output: the output of the run is in place\n";
  const fs::path gone = dir() / "reader.gone";
  for (const bool locked : {true, false})
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(locked ? "gone while the folder is locked" : "gone while the report is sent") +
                   (ignored ? ", SIGPIPE ignored" : ""));
      api().clearRequests();
      fs::remove(gone);
      // Another run moves its files into the folder; or the report waits.
      qdcore::Descriptor folder;
      if (locked) {
        api().configure({{"answers", nlohmann::json::object()}});
        folder = qdcore::Descriptor(::open((dir() / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(folder.get(), 0);
        ASSERT_EQ(::flock(folder.get(), LOCK_EX), 0);
      } else {
        api().configure({{"answers", {{"create_entry", {{"stall", 2}}}}}});
      }
      const std::string command = std::string(ignored ? "trap '' PIPE; " : "") + "\"$0\" \"$@\" | { head -n " +
                                  std::to_string(lines) + " >/dev/null; touch " + gone.string() +
                                  "; }; exit ${PIPESTATUS[0]}";
      std::vector<std::string> bash = {"-c", command, e2e::kExecutable};
      for (const std::string& a : args({"-i", "3"})) bash.push_back(a);
      e2e::RunningProgram program("/bin/bash", bash, api().environment(), dir());
      if (locked) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string err;
        while ((err != waiting || !fs::exists(gone)) && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          std::ifstream in(dir() / "program.stderr");
          err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_EQ(err, waiting);
        ASSERT_TRUE(fs::exists(gone));
        folder = qdcore::Descriptor();
      }
      const e2e::ProgramRun r = program.wait(std::chrono::seconds(120));
      EXPECT_EQ(r.status, 0) << r.describe();
      EXPECT_EQ(r.err, (locked ? waiting : "") + unwritten);
      EXPECT_THAT(reports(), ElementsAre("Success"));
      expectOnly(dir() / "out", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"});
      EXPECT_EQ(stepsOf(dir() / "out" / "run.33.xdmf"), 20u);
    }
}

// A refused report cuts the log back to where the run failed; when that is
// impossible, the (EE) line says so.
TEST_F(Traced, ALogThatCannotBeCutBackIsNamed) {
  ASSERT_EQ(run(args({})).status, 0);
  const Folder before = look(dir() / "out");
  const fs::path log = dir() / "run.log";
  api().configure({{"answers", {{"create_entry", {{"status", 500}}}}}});
  const e2e::ProgramRun r = runTraced("truncate:error=EIO", {"-i", "3", "-l", log.string()});
  EXPECT_EQ(r.status, 1) << r.describe();
  const std::vector<std::string> errors = r.errLines("(EE) ");
  ASSERT_EQ(errors.size(), 1u) << r.describe();
  EXPECT_NE(errors[0].find("run report refused"), std::string::npos) << errors[0];
  EXPECT_THAT(errors[0], testing::EndsWith(" (the log file '" + log.string() +
                                           "' could not be cut back: Input/output error)"));
  expectUnchanged(dir() / "out", before);
}

// A file that HDF5 cannot close (a failed write-back, as NFS reports it at
// close) ends the run with its error and status 1, never with a crash of the
// library at exit.
TEST_F(Traced, AFileThatCannotBeClosedEndsTheRunWithItsError) {
  ASSERT_EQ(run(args({"-s"})).status, 0);
  Folder before = look(dir() / "out");
  const e2e::ProgramRun r = runTraced("ftruncate:error=EIO:when=2", {"-s"});
  EXPECT_EQ(r.signal, 0) << r.describe();
  EXPECT_EQ(r.status, 1) << r.describe();
  const std::vector<std::string> errors = r.errLines("(EE) ");
  ASSERT_EQ(errors.size(), 1u) << r.describe();
  EXPECT_NE(errors[0].find("Cannot close file"), std::string::npos) << errors[0];
  expectUnchanged(dir() / "out", before);
  // Any close of the run may fail.
  for (int n = 1; n <= kCloses; ++n) {
    SCOPED_TRACE("failed close " + std::to_string(n));
    api().clearRequests();
    const e2e::ProgramRun c = runTraced("close:error=EIO:when=" + std::to_string(n), {"-s", "-e", "5"});
    ASSERT_EQ(c.signal, 0) << c.describe();
    // The program did not start.
    if (c.status == 127) continue;
    if (c.status == 0) {
      // A close that did not matter.
      before = look(dir() / "out");
      continue;
    }
    EXPECT_EQ(c.status, 1) << c.describe();
    EXPECT_EQ(c.errLines("(EE) ").size(), 1u) << c.describe();
    expectUnchanged(dir() / "out", before);
  }
}

// While the report is on its way the names of the run's temporaries are free,
// and another run of the same process id (1, each in a PID namespace of its
// own) takes them. The refused report puts the earlier output back and leaves
// the other run's files as they are.
TEST_F(OutputSafety, APutBackLeavesTheTemporariesOfAnotherRunOfTheSameProcessId) {
  const std::vector<std::string> ownPids = ownPidNamespace();
  if (ownPids.empty()) GTEST_SKIP() << "no PID namespace of its own";
  ASSERT_EQ(run(args({"-e", "5"})).status, 0);
  const Folder before = look(dir() / "out");
  api().configure({{"answers", {{"create_entry", {{"stall", 2}, {"status", 500}}}}}});
  api().clearRequests();
  std::vector<std::string> unshared(ownPids.begin() + 1, ownPids.end());
  unshared.push_back(e2e::kExecutable);
  for (const std::string& a : args({"-e", "5", "-i", "3"})) unshared.push_back(a);
  e2e::RunningProgram program(ownPids[0], unshared, api().environment(), dir());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (reports().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(reports().size(), 1u);
  std::map<std::string, std::string> others;
  for (const auto& [name, bytes] : before.files) {
    const std::string other = "." + name + ".1.tmp";
    ASSERT_FALSE(fs::exists(dir() / "out" / other)) << other;
    others[other] = "another run's " + other;
    std::ofstream(dir() / "out" / other) << others[other];
  }
  const e2e::ProgramRun r = program.wait();
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_THAT(r.errLines("(EE) "), ElementsAre(testing::HasSubstr("run report refused")));
  EXPECT_EQ(look(dir() / "out").files, before.files);
  EXPECT_EQ(hiddenFiles(dir() / "out"), others);
}

TEST_F(OutputSafety, ARefusedRunReportLeavesTheEarlierOutputAndListsNoFiles) {
  ASSERT_EQ(run(args({})).status, 0);
  const Folder before = look(dir() / "out");
  const fs::path log = dir() / "run.log";
  for (const int status : {500, 307})
    for (const bool logged : {false, true}) {
      SCOPED_TRACE(std::to_string(status) + (logged ? " logged" : ""));
      api().configure({{"answers", {{"create_entry", {{"status", status}}}}}});
      api().clearRequests();
      std::vector<std::string> extra = {"-i", "3"};
      if (logged) extra.insert(extra.end(), {"-l", log.string()});
      const e2e::ProgramRun r = run(args(extra));
      EXPECT_EQ(r.status, 1) << r.describe();
      EXPECT_NE(r.err.find("run report refused"), std::string::npos) << r.err;
      // The refused report is the first the API received: the error follows it.
      const std::vector<std::string> errors = r.errLines("(EE) ");
      ASSERT_EQ(errors.size(), 1u) << r.describe();
      EXPECT_THAT(reports(), ElementsAre("Success", errors[0].substr(kError.size())));
      const std::string text = logged ? look(dir()).files.at("run.log") : r.out;
      EXPECT_NE(text.find("State information:"), std::string::npos) << text;
      EXPECT_EQ(text.find("Output written to"), std::string::npos) << text;
      EXPECT_EQ(text.find("N O R M A L"), std::string::npos) << text;
      expectUnchanged(dir() / "out", before);
    }
}

TEST_F(OutputSafety, AStopSignalWhileTheReportIsSentLetsTheRunEndNormally) {
  api().configure({{"answers", {{"create_entry", {{"stall", 2}}}}}});
  auto program = start(args({"-e", "2"}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (reports().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_THAT(reports(), ElementsAre("Success"));
  program->signal(SIGINT);
  const e2e::ProgramRun r = program->wait();
  EXPECT_EQ(r.status, 0) << r.describe();
  EXPECT_NE(r.out.find("Output written to"), std::string::npos);
  EXPECT_NE(r.out.find("N O R M A L"), std::string::npos);
  EXPECT_THAT(reports(), ElementsAre("Success"));
  expectOnly(dir() / "out", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"});
}

// The run says which folder it waits for; the other run holds it until this
// one has ended.
TEST_F(OutputSafety, AStopSignalEndsARunThatWaitsForAnotherRunsFolder) {
  ASSERT_EQ(run(args({})).status, 0);
  const Folder before = look(dir() / "out");
  // Another run moves its files into the folder.
  const int folder = ::open((dir() / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  api().clearRequests();
  auto program = start(args({"-e", "2"}));
  const std::string waiting =
      "Waiting for another run to finish in the output folder '" + qdcore::resolved(dir() / "out").string() + "'\n";
  ASSERT_EQ(awaitError(waiting), waiting);
  program->signal(SIGINT);
  const e2e::ProgramRun r = program->wait(std::chrono::seconds(60));
  ::close(folder);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, SIGINT) << r.describe();
  EXPECT_EQ(r.err.rfind(waiting, 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("Output written to"), std::string::npos);
  EXPECT_THAT(reports(), testing::Not(testing::Contains("Success")));
  expectUnchanged(dir() / "out", before);
}

namespace {

// The sample model without its shells and beams: solids alone.
fs::path writeSolidsDatabase(const fs::path& dir) {
  fixture::D3plotWriter w = sample::sampleDatabase();
  w.model.shells.clear();
  w.model.beams.clear();
  for (fixture::State& st : w.states) {
    st.shells.clear();
    st.beams.clear();
  }
  fs::create_directories(dir);
  return w.write(dir / "d3plot").files.at(0);
}

}  // namespace

// A rerun replaces what it writes and the documents of its base whose data it
// replaces; the rest of the base's earlier output stays, named in one warning,
// and the step files that stay with links to a step file it writes (the first
// of their run, which held their grid and constant data) in another.
TEST_F(OutputSafety, ARerunReplacesWhatItWritesAndNamesWhatStays) {
  const fs::path solids = writeSolidsDatabase(dir() / "solids");
  const std::string base = (dir() / "out" / "run").string();
  std::ofstream(dir() / "out" / "notes.txt") << "the user's";
  struct Step {
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::string stays;   // what the warning names
    std::string linked;  // what the warning on links names
  };
  const std::vector<std::string> documents = {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf"};
  std::vector<std::string> allSteps = {"notes.txt"};
  allSteps.insert(allSteps.end(), documents.begin(), documents.end());
  // The step files of the numbers `take` keeps, as a pattern of a list.
  const auto listed = [](const std::function<bool(int)>& take) {
    std::string pattern;
    for (int s = 0; s < 60; ++s)
      if (take(s)) pattern += (pattern.empty() ? "" : ",") + std::string(s < 10 ? "0" : "") + std::to_string(s);
    return "run_d3plot_stp{" + pattern + "}.h5";
  };
  for (int s = 0; s < 60; ++s) allSteps.push_back("run_d3plot_stp" + std::string(s < 10 ? "0" : "") + std::to_string(s) + ".h5");
  std::sort(allSteps.begin(), allSteps.end());
  const std::string notThird = listed([](int s) { return s % 3 != 0; });
  std::vector<std::string> oneFile = allSteps;
  oneFile.push_back("run.h5");
  std::sort(oneFile.begin(), oneFile.end());
  std::vector<std::string> solidsOnly = oneFile;
  solidsOnly.erase(std::remove_if(solidsOnly.begin(), solidsOnly.end(),
                                  [](const std::string& n) { return n == "run.13.xdmf" || n == "run.23.xdmf"; }),
                   solidsOnly.end());
  const std::string toFirst = " link to run_d3plot_stp00.h5";
  const Step steps[] = {
      {{root_.string(), "-o", base, "-s"}, allSteps, "", ""},
      // Its first step file is theirs.
      {{root_.string(), "-o", base, "-s", "-i", "3"}, allSteps, notThird, notThird + toFirst},
      // Theirs stays: 11 to 59 of two runs link to it, 1 to 4 lie below this run's first.
      {{root_.string(), "-o", base, "-s", "-b", "5", "-e", "10"}, allSteps,
       listed([](int s) { return s < 5 || s > 10; }), ""},
      {{root_.string(), "-o", base, "-s", "-e", "12"}, allSteps, "run_d3plot_stp{13..59}.h5",
       "run_d3plot_stp{13..59}.h5" + toFirst},
      {{root_.string(), "-o", base}, oneFile, "run_d3plot_stp{00..59}.h5", ""},
      // The documents of shells and beams name the data it replaces: they go.
      {{solids.string(), "-o", base}, solidsOnly, "run_d3plot_stp{00..59}.h5", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " " + testing::PrintToString(step.args));
    const e2e::ProgramRun r = run(step.args);
    ASSERT_EQ(r.status, 0) << r.describe();
    std::string err;
    if (!step.stays.empty())
      err += "(WW) Earlier output of '" + base + "' stays, as this run does not replace it: " + step.stays +
             ". Delete it when nothing else needs it.\n";
    if (!step.linked.empty())
      err += "(WW) Earlier step files of '" + base + "' stay with links to data this run replaced: " + step.linked +
             ". Through those links they now show this run's grids and constant data: delete them when nothing "
             "else needs them.\n";
    EXPECT_EQ(r.err, err);
    expectOnly(dir() / "out", step.files);
    for (const std::string& name : step.files)
      if (fs::path(name).extension() == ".xdmf") xdmftest::expectReferencesResolve(dir() / "out" / name);
  }
}

namespace {

// The data references of a document (its own format) that name `file`.
std::vector<std::string> referencesTo(const fs::path& doc, const std::string& file) {
  std::vector<std::string> references;
  const std::unique_ptr<xdmftest::Element> root = xdmftest::parse(doc);
  for (const xdmftest::Element* e : xdmftest::dataItems(*root)) {
    const std::string text = e->text.substr(e->text.find_first_not_of(" \n"));
    if (text.rfind(file + ":", 0) == 0) references.push_back(text.substr(0, text.find_last_not_of(" \n") + 1));
  }
  return references;
}

// An XML file of data items, each naming one of `references`; `inside` goes
// into the root element too.
void writeDataItems(const fs::path& file, const std::vector<std::string>& references, const std::string& inside = {}) {
  std::ofstream out(file);
  out << "<?xml version=\"1.0\" ?>\n<Xdmf Version=\"2.2\" xmlns:xi=\"http://www.w3.org/2001/XInclude\">\n" << inside;
  for (const std::string& r : references) out << "<DataItem Format=\"HDF\">\n" << r << "\n</DataItem>\n";
  out << "</Xdmf>\n";
}

// `references` with the file name `from` before the colon replaced by `to`,
// and the slash after it dropped when `slash` is false.
std::vector<std::string> respelled(std::vector<std::string> references, const std::string& from,
                                   const std::string& to, bool slash = true) {
  for (std::string& r : references) r = to + ":" + r.substr(from.size() + (slash ? 1 : 2));
  return references;
}

}  // namespace

// The earlier split output of a base beside what the user made of it: a
// one-file rerun into the base removes no step file it does not write, however
// something in the folder names one, and names what stays in one warning.
// The user's documents still resolve.
TEST_F(OutputSafety, ARerunRemovesNoStepFileItDoesNotWrite) {
  const fs::path solids = writeSolidsDatabase(dir() / "solids");
  const fs::path out = dir() / "out";
  const std::string step7 = "run_d3plot_stp07.h5";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::vector<std::string> resolving;  // the user's files whose references resolve
  };
  const auto refs7 = [&] { return referencesTo(out / "run.23.xdmf", step7); };
  const Case cases[] = {
      {"a document of the last state",
       [&] { writeDataItems(out / "last.xdmf", referencesTo(out / "run.23.xdmf", "run_d3plot_stp22.h5")); },
       {"last.xdmf"}},
      {"a link to a step file",
       [&] {
         fs::create_symlink(step7, out / "soft.hdf");
         writeDataItems(out / "keep.xdmf", respelled(refs7(), step7, "soft.hdf"));
       },
       {"keep.xdmf"}},
      {"no slash after the colon", [&] { writeDataItems(out / "keep.xdmf", respelled(refs7(), step7, step7, false)); },
       {"keep.xdmf"}},
      {".xmf", [&] { writeDataItems(out / "keep.xmf", refs7()); }, {"keep.xmf"}},
      {".XDMF", [&] { writeDataItems(out / "keep.XDMF", refs7()); }, {"keep.XDMF"}},
      {"XInclude",
       [&] {
         writeDataItems(out / "part.xml", refs7());
         writeDataItems(out / "keep.xdmf", {}, "<xi:include href=\"part.xml\"/>\n");
       },
       {"part.xml"}},
      {"a link to a document of the base", [&] { fs::create_symlink("run.23.xdmf", out / "keep.xdmf"); },
       {"keep.xdmf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_EQ(run(args({"-s", "-e", "22"})).status, 0);
    c.make();
    const Folder before = look(out);
    // The rerun writes run.h5 and run.33.xdmf.
    const e2e::ProgramRun r = run({solids.string(), "-o", (out / "run").string()});
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.err, "(WW) Earlier output of '" + (out / "run").string() +
                         "' stays, as this run does not replace it: run_d3plot_stp{00..22}.h5, run.13.xdmf, "
                         "run.23.xdmf. Delete it when nothing else needs it.\n");
    const Folder after = look(out);
    std::map<std::string, std::string> expected = before.files;
    for (const char* written : {"run.h5", "run.33.xdmf"}) {
      ASSERT_EQ(after.files.count(written), 1u) << written;
      expected[written] = after.files.at(written);
    }
    EXPECT_TRUE(after.files == expected) << testing::PrintToString(names(after.files));
    EXPECT_THAT(after.temporaries, testing::IsEmpty());
    for (const std::string& name : c.resolving) {
      SCOPED_TRACE(name);
      const std::unique_ptr<xdmftest::Element> root = xdmftest::parse(out / name);
      const std::vector<const xdmftest::Element*> items = xdmftest::dataItems(*root);
      EXPECT_FALSE(items.empty());
      for (const xdmftest::Element* e : items) {
        const xdmftest::Resolved resolved = xdmftest::resolve(out, e->text);
        EXPECT_TRUE(resolved.ok) << resolved.why;
      }
    }
  }
}

namespace {

// The refusals of a log file that is a file the run reads, or one it writes.
std::string logIsInput(const std::string& log, const std::string& kind, const std::string& file) {
  return "The log file '" + log + "' is the " + kind + " '" + file +
         "': the input is never overwritten. Choose another log file.";
}
std::string logIsOutput(const std::string& log) {
  return "The log file '" + log + "' is an output file of the run. Choose another log file.";
}

// A parameter file that names `spcforc` as its spcforc file.
std::string parameterText(const std::string& spcforc) {
  return R"({"acomment": "", "spcforc": {"file_acomment": "", "file": ")" + spcforc +
         R"(", "default_force_acomment": "", "default_force": [0, 0, 0]}})";
}

}  // namespace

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
    return logIsInput(log, "database file", file.string());
  };
  const auto isOutput = logIsOutput;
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
    expectUnchanged(dir() / "out", output);
  }
  EXPECT_FALSE(fs::exists(params));
  // Beside the output a log file is fine.
  const e2e::ProgramRun r = this->run(args({"-l", run + ".log"}));
  EXPECT_EQ(r.status, 0) << r.describe();
}

TEST_F(OutputSafety, NeitherTheLogNorAnyOutputReplacesTheParameterOrSpcforcFile) {
  // The run's working folder is dir(): relative names are taken from there.
  fs::create_directories(dir() / "in");
  std::ofstream(dir() / "in" / "p.json") << parameterText("in/forces");
  std::ofstream(dir() / "in" / "q.json") << parameterText("out/run.33.xdmf");
  std::ofstream(dir() / "in" / "forces") << "*spcforc of the run\n";
  fs::create_hard_link(dir() / "in" / "forces", dir() / "in" / "forces.hard");
  fs::create_symlink("forces", dir() / "in" / "forces.link");
  // Links to files that do not exist yet: the run's output, a step file, a parameter file.
  fs::create_directories(dir() / "links");
  fs::create_symlink("../out/run.h5", dir() / "links" / "run.log");
  fs::create_symlink("../out/run_d3plot_stp03.h5", dir() / "links" / "step.log");
  fs::create_symlink("../in/absent.json", dir() / "links" / "absent.log");
  const fs::path db = root_.parent_path();
  const Folder database = look(db);
  const Folder inputs = look(dir() / "in");

  struct Case {
    std::vector<std::string> args;
    std::string error;
    std::map<std::string, std::string> earlier = {};  // files in out/ before the run
  };
  const std::string run = (dir() / "out" / "run").string();
  const std::vector<Case> cases = {
      {{"-a", "in/p.json", "-l", "in/p.json"}, logIsInput("in/p.json", "parameter file", "in/p.json")},
      {{"-a", "in/p.json", "-l", (dir() / "in" / "p.json").string()},
       logIsInput((dir() / "in" / "p.json").string(), "parameter file", "in/p.json")},
      {{"-a", "in/p.json", "-l", "in/forces"}, logIsInput("in/forces", "spcforc file", "in/forces")},
      {{"-a", "in/p.json", "-l", "in/./forces", "-d"}, logIsInput("in/./forces", "spcforc file", "in/forces")},
      {{"-a", "in/p.json", "-l", "in/forces.hard"}, logIsInput("in/forces.hard", "spcforc file", "in/forces")},
      {{"-a", "in/p.json", "-l", "in/forces.link", "-s"}, logIsInput("in/forces.link", "spcforc file", "in/forces")},
      {{"-a", "in/absent.json", "-l", "links/absent.log"},
       logIsInput("links/absent.log", "parameter file", "in/absent.json")},
      {{"-l", "links/run.log"}, logIsOutput("links/run.log")},
      {{"-l", "links/step.log", "-s"}, logIsOutput("links/step.log")},
      {{"-a", run + ".h5"},
       "The output file '" + run + ".h5' is the parameter file '" + run +
           ".h5': the input is never overwritten. Choose another output name.",
       {{"run.h5", parameterText("in/forces")}}},
      {{"-a", "in/q.json"},
       "The output file '" + run + ".33.xdmf' is the spcforc file 'out/run.33.xdmf'"
       ": the input is never overwritten. Choose another output name.",
       {{"run.33.xdmf", "*spcforc of the run\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 3 ? c.args[3] : ""));
    fs::remove_all(dir() / "out");
    fs::create_directories(dir() / "out");
    for (const auto& [name, text] : c.earlier) std::ofstream(dir() / "out" / name) << text;
    const Folder output = look(dir() / "out");
    const e2e::ProgramRun r = this->run(args(c.args));
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_THAT(r.errLines("(EE) "), ElementsAre(kError + c.error));
    EXPECT_EQ(r.out.find("N O R M A L"), std::string::npos);
    EXPECT_EQ(look(db).files, database.files);
    EXPECT_EQ(look(dir() / "in").files, inputs.files);
    EXPECT_FALSE(fs::exists(dir() / "in" / "absent.json"));
    expectUnchanged(dir() / "out", output);
  }
  // A log file of its own is fine.
  const e2e::ProgramRun r = this->run(args({"-a", "in/p.json", "-l", "in/p.log"}));
  EXPECT_EQ(r.status, 0) << r.describe();
}

namespace {

// Runs as an ordinary user (through setpriv) with a folder "user" of its own.
class AsUser : public OutputSafety {
 protected:
  void SetUp() override {
    OutputSafety::SetUp();
    if (IsSkipped()) return;
    if (!canRunAsUser()) GTEST_SKIP() << "running as an ordinary user needs root and setpriv";
    fs::create_directories(home());
    ASSERT_EQ(::chown(home().c_str(), 65534, 65534), 0);
    const e2e::ProgramRun canWrite = runAsUser({"/usr/bin/test", "-w", home().string()});
    if (canWrite.status != 0)
      GTEST_SKIP() << "the ordinary user cannot write the scratch folder: " << canWrite.describe();
  }
  void TearDown() override {
    if (fs::exists(home())) fs::permissions(home(), fs::perms::owner_all);
    OutputSafety::TearDown();
  }

  fs::path home() const { return dir() / "user"; }
  // The executable with `args`, as the ordinary user.
  e2e::ProgramRun runExecutableAsUser(std::vector<std::string> args) const {
    args.insert(args.begin(), e2e::kExecutable);
    return runAsUser(args);
  }
  // A file of the user's in its folder.
  void ownFile(const std::string& name, fs::perms mode) const {
    std::ofstream(home() / name) << "the user's own " << name << "\n";
    ASSERT_EQ(::chown((home() / name).c_str(), 65534, 65534), 0);
    fs::permissions(home() / name, mode);
  }

  static constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
};

}  // namespace

// A file of the output that the user may not write is refused as opening it
// for writing is, and left as it was.
TEST_F(AsUser, AnOutputTheUserMayNotWriteIsRefusedWithTheSystemReason) {
  const fs::path home = this->home();
  const fs::perms readOnly = kReadOnly;

  struct Case {
    std::vector<std::string> args;
    std::string file;  // write-protected, in the user's folder
    std::string error;
  };
  const std::vector<Case> cases = {
      {{root_.string(), "-g", "-a", "user/keep.json"}, "keep.json",
       "generateDefaultAsciiParameterFile: Cannot write file \"user/keep.json\"! Permission denied"},
      {{root_.string(), "-o", "user/run"}, "run.h5",
       "korvelqd::io::h5::Exporter::openFile_: Operation failed! Cannot create file 'user/run.h5': Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ownFile(c.file, readOnly);
    const Folder before = look(home);
    const e2e::ProgramRun r = runExecutableAsUser(c.args);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, kError + c.error + "\n");
    expectUnchanged(home, before);
    EXPECT_EQ(fs::status(home / c.file).permissions(), readOnly);
  }
  // A file the user may write is replaced.
  ownFile("fresh.json", fs::perms::owner_read | fs::perms::owner_write);
  const e2e::ProgramRun r = runExecutableAsUser({root_.string(), "-g", "-a", "user/fresh.json"});
  EXPECT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(look(home).files.at("fresh.json").rfind("{", 0), 0u);
}

// ---------------------------------------------------------------------------
// Full disks

namespace {

// A disk that fills up during the run, in one file and one file per state:
// one "(EE) " line and it is the last, status 1, the run reported with that
// error, the earlier output as it was and no temporaries. An HDF5 file that
// cannot be closed must not crash the library's shutdown at exit. tmpfs lets
// the close reserve its space ahead, ext2 does not; with the real databases
// (ansys example-data, MIT) on ext2 the free space left makes the run fail at
// different moments: the close of a dataset in an early or a late state, the
// connectivity, the close of the last file.
struct FullDiskCase {
  std::string name;
  testsupport::SmallDisk::Kind kind;
  std::size_t diskBytes;
  std::string database;  // empty: the long sample database
  std::optional<std::size_t> leave;  // bytes left free, too few for the run; none: not filled
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public e2e::ExecutableTest, public testing::WithParamInterface<FullDiskCase> {};

// The end of a run that failed as on a full disk: by no signal, status 1, one
// "(EE) " line and it is the last, the run reported with that error, and `out`
// holding what it held `before`, without temporaries.
// `reason`: the system's, named with the file that failed, the temporary of one of the run's files.
void expectEndedAsOnAFullDisk(const e2e::ProgramRun& r, const std::vector<std::string>& reports, const fs::path& out,
                              const Folder& before, const std::string& reason) {
  EXPECT_EQ(r.signal, 0) << r.describe();
  EXPECT_EQ(r.status, 1) << r.describe();
  const std::vector<std::string> errors = r.errLines("(EE) ");
  ASSERT_EQ(errors.size(), 1u) << r.describe();
  EXPECT_EQ(r.err.substr(r.err.size() - errors[0].size() - 1), errors[0] + "\n");
  EXPECT_THAT(reports, ElementsAre(errors[0].substr(kError.size())));
  EXPECT_THAT(errors[0], testing::EndsWith(": " + reason));
  EXPECT_THAT(errors[0], testing::ContainsRegex("'" + out.string() + "/\\.run[^/']*\\.[0-9]+\\.tmp'"));
  expectUnchanged(out, before);
}

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kImageBytes = 3 << 20;  // the earlier output of either database and some more
using Kind = testsupport::SmallDisk::Kind;

}  // namespace

TEST_P(FullDisk, TheRunEndsWithTheErrorAndLeavesTheEarlierOutput) {
  const FullDiskCase& c = GetParam();
  if (!c.database.empty()) VEXMORA_REQUIRE_DATA();
  const std::string root =
      (c.database.empty() ? writeLongDatabase(dir() / "db", 60) : testsupport::dataRoot(c.database)).string();
  const testsupport::SmallDisk disk(dir() / "disk", c.diskBytes, c.kind);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path out = disk.folder() / "out";
  const std::string base = (out / "run").string();
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one file");
    fs::remove_all(out);
    fs::remove(disk.folder() / "filler");
    fs::create_directory(out);
    const std::vector<std::string> mode = split ? std::vector<std::string>{"-s"} : std::vector<std::string>{};
    std::vector<std::string> earlier = {root, "-o", base, "-e", "0"};
    earlier.insert(earlier.end(), mode.begin(), mode.end());
    const e2e::ProgramRun first = run(earlier);
    ASSERT_EQ(first.status, 0) << first.describe();
    if (c.leave) disk.fill("filler", *c.leave);
    const Folder before = look(out);
    api().clearRequests();
    std::vector<std::string> all = {root, "-o", base};
    all.insert(all.end(), mode.begin(), mode.end());
    const e2e::ProgramRun r = run(all);
    expectEndedAsOnAFullDisk(r, reports(), out, before, "No space left on device");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FullDisk,
    testing::Values(FullDiskCase{"tmpfs_sample", Kind::Tmpfs, kFullDiskBytes, "", std::nullopt},
                    FullDiskCase{"ext2_sample", Kind::Ext2, kFullDiskBytes, "", std::nullopt},
                    FullDiskCase{"ext2_tets_100k", Kind::Ext2, kImageBytes, "tets-degenerate", 100 * kKiB},
                    FullDiskCase{"ext2_tets_600k", Kind::Ext2, kImageBytes, "tets-degenerate", 600 * kKiB},
                    FullDiskCase{"ext2_tets_1450k", Kind::Ext2, kImageBytes, "tets-degenerate", 1450 * kKiB},
                    FullDiskCase{"ext2_projectile_475k", Kind::Ext2, kImageBytes, "projectile-double",
                                 475 * kKiB},
                    FullDiskCase{"ext2_projectile_750k", Kind::Ext2, kImageBytes, "projectile-double",
                                 750 * kKiB}),
    [](const testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

// A file-size limit (`ulimit -f`) ends the run as a full disk does, not by
// SIGXFSZ: status 1, one "(EE) " line and it is the last, the run reported
// with that error, the earlier output as it was and no temporaries.
TEST_F(OutputSafety, AFileSizeLimitEndsTheRunAsAFullDiskDoes) {
  // KiB: more than the standard output and the documents, less than the data of all states.
  const std::string limit = "100";
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one file");
    fs::remove_all(dir() / "out");
    fs::create_directories(dir() / "out");
    std::vector<std::string> mode = split ? std::vector<std::string>{"-s"} : std::vector<std::string>{};
    std::vector<std::string> earlier = mode;
    earlier.insert(earlier.end(), {"-e", "0"});
    ASSERT_EQ(run(args(earlier)).status, 0);
    const Folder before = look(dir() / "out");
    api().clearRequests();
    std::vector<std::string> limited = {"-c", "ulimit -f " + limit + " && exec \"$0\" \"$@\"", e2e::kExecutable};
    for (const std::string& a : args(mode)) limited.push_back(a);
    const e2e::ProgramRun r =
        e2e::runProgram("/bin/bash", limited, api().environment(), dir(), std::chrono::seconds(120));
    expectEndedAsOnAFullDisk(r, reports(), dir() / "out", before, "File too large");
  }
}

// ---------------------------------------------------------------------------
// The end of a run: other bases' files, files the user may not remove, folders
// that cannot be listed or locked, put-backs that fail

// A rerun removes only what is certainly its own base's earlier output: not the
// documents of base "run_bem", nor the data of base "run_d3plot_stp7".
TEST_F(OutputSafety, ARerunLeavesTheFilesOfOtherBasesWhoseNamesLookLikeItsOwn) {
  const fs::path solids = writeSolidsDatabase(dir() / "solids");
  const fs::path out = dir() / "out";
  ASSERT_EQ(run({root_.string(), "-o", (out / "run_bem").string(), "-e", "2"}).status, 0);
  ASSERT_EQ(run({root_.string(), "-o", (out / "run_d3plot_stp7").string(), "-e", "2"}).status, 0);
  std::map<std::string, std::string> expected = look(out).files;
  ASSERT_EQ(expected.size(), 8u);
  const e2e::ProgramRun r = run({solids.string(), "-o", (out / "run").string()});
  ASSERT_EQ(r.status, 0) << r.describe();
  const Folder after = look(out);
  for (const char* written : {"run.h5", "run.33.xdmf"}) {
    ASSERT_EQ(after.files.count(written), 1u) << written;
    expected[written] = after.files.at(written);
  }
  EXPECT_THAT(names(after.files), testing::ElementsAreArray(names(expected)));
  for (const auto& [name, bytes] : expected)
    EXPECT_TRUE(after.files.count(name) == 1 && after.files.at(name) == bytes) << name << " changed";
  EXPECT_THAT(after.temporaries, testing::IsEmpty());
  for (const auto& [name, bytes] : after.files)
    if (fs::path(name).extension() == ".xdmf") xdmftest::expectReferencesResolve(out / name);
}

// An earlier document that the new run would remove is refused like one it
// would replace when the user may not write it; so is a folder the user may
// write but not read, where the run cannot tell what it holds.
TEST_F(AsUser, EarlierOutputTheUserMayNotRemoveOrAFolderItCannotListEndsTheRunUnchanged) {
  const fs::path solids = writeSolidsDatabase(dir() / "solids");
  const e2e::ProgramRun first = runExecutableAsUser({root_.string(), "-o", "user/run", "-e", "2"});
  ASSERT_EQ(first.status, 0) << first.describe();
  const fs::perms writeOnly = fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                              fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec;
  struct Case {
    std::string name;
    std::function<void()> prepare, restore;
    std::string error;
  };
  const Case cases[] = {
      {"write-protected document", [&] { fs::permissions(home() / "run.13.xdmf", kReadOnly); },
       [&] { fs::permissions(home() / "run.13.xdmf", fs::perms::owner_read | fs::perms::owner_write); },
       "Cannot remove the earlier output 'user/run.13.xdmf': Permission denied"},
      {"folder of mode 0333", [&] { fs::permissions(home(), writeOnly); },
       [&] { fs::permissions(home(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all); },
       "Cannot open the output folder '" + qdcore::resolved(home()).string() + "': Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder before = look(home());
    c.prepare();
    const e2e::ProgramRun r = runExecutableAsUser({solids.string(), "-o", "user/run"});
    c.restore();
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, kError + c.error + "\n");
    EXPECT_EQ(r.out.find("N O R M A L"), std::string::npos);
    expectUnchanged(home(), before);
  }
}

// Put-backs that fail leave no document beside data of the other run, and the
// error names every file kept aside, which holds the earlier bytes. The earlier
// output and the new are one data file and three documents: renames 1 to 4 set
// the earlier ones aside, 5 moves the data in, 6 to 8 the documents. Every
// rename from the 5th on fails; or the 8th, and then the first, second, third
// or fourth rename of the put-back, whose order is: the new documents back,
// the earlier data onto its name in one rename, the earlier documents.
TEST_F(Traced, APutBackThatFailsNamesEveryFileThatStillHoldsTheEarlierOutput) {
  for (const char* when : {"5+", "8+", "8+2", "8+3", "8+4"}) {
    SCOPED_TRACE(std::string("failed renames ") + when);
    fs::remove_all(dir() / "out");
    fs::create_directories(dir() / "out");
    ASSERT_EQ(run(args({"-e", "5"})).status, 0);
    const Folder before = look(dir() / "out");
    const std::map<std::string, ino_t> earlier = inodes(dir() / "out");
    const e2e::ProgramRun r =
        runTraced(std::string("rename,renameat,renameat2:error=EACCES:when=") + when, {"-e", "5", "-i", "3"});
    EXPECT_EQ(r.status, 1) << r.describe();
    const std::vector<std::string> errors = r.errLines("(EE) ");
    ASSERT_EQ(errors.size(), 1u) << r.describe();
    const std::string putBack = "The earlier output could not be put back (";
    ASSERT_NE(errors[0].find(putBack), std::string::npos) << errors[0];
    const std::string kept = errors[0].substr(errors[0].find("it is kept in "));
    std::set<std::string> named;
    const std::regex quoted("'[^']*/([^'/]+)'");
    for (std::sregex_iterator it(kept.begin(), kept.end(), quoted), end; it != end; ++it) named.insert((*it)[1]);
    // Each file is where it was or kept aside under a name the error gives.
    const Folder after = look(dir() / "out");
    const std::map<std::string, ino_t> now = inodes(dir() / "out");
    EXPECT_EQ(named, std::set<std::string>(after.temporaries.begin(), after.temporaries.end()));
    for (const auto& [name, bytes] : before.files) {
      SCOPED_TRACE(name);
      const std::string prefix = "." + name + ".";
      const auto aside = std::find_if(named.begin(), named.end(),
                                      [&prefix](const std::string& n) { return n.rfind(prefix, 0) == 0; });
      if (aside == named.end()) {
        EXPECT_EQ(after.files.count(name) ? after.files.at(name) : "(missing)", bytes);
        continue;
      }
      // The name holds nothing or a new file.
      EXPECT_TRUE(now.count(name) == 0 || now.at(name) != earlier.at(name));
      std::ifstream in(dir() / "out" / *aside, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
    }
    // The documents left are of the run that wrote the data beside them.
    const Generations g = generations(dir() / "out", earlier);
    if (!g.ofDocuments.empty()) {
      EXPECT_EQ(g.ofDocuments.size(), 1u);
      EXPECT_EQ(g.ofData, g.ofDocuments);
    }
    expectDocumentsResolve();
    if (HasFailure()) return;
  }
}

// A folder that cannot be locked (flock on a read-only descriptor fails on
// NFS) is named in a warning; the run goes on.
TEST_F(Traced, AFolderThatCannotBeLockedIsNamedInAWarning) {
  const e2e::ProgramRun r =
      runTraced("flock:error=EBADF", {"-e", "2"}, {{"HDF5_USE_FILE_LOCKING", "FALSE"}});
  EXPECT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.err, "(WW) Cannot lock the output folder '" + qdcore::resolved(dir() / "out").string() +
                       "' against other runs (Bad file descriptor): the run goes on without the lock\n");
  EXPECT_NE(r.out.find("N O R M A L"), std::string::npos);
  expectOnly(dir() / "out", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"});
}

// Where the file system refuses to rename without replacing, the files are
// kept aside under names that are new all the same. The run has process id 1
// in a PID namespace of its own, and the first hidden name of every earlier
// file is taken already, as by another run of that id: each keeps its bytes.
TEST_F(Traced, EarlierFilesAreKeptAsideWhereRenamingWithoutReplacingIsNotSupported) {
  ASSERT_EQ(run(args({"-s", "-e", "5"})).status, 0);
  const std::vector<std::string> ownPids = ownPidNamespace();
  if (ownPids.empty()) GTEST_SKIP() << "no PID namespace of its own";
  std::map<std::string, std::string> taken;
  for (const auto& [name, bytes] : look(dir() / "out").files) {
    const std::string hidden = "." + name + ".1.old";
    taken[hidden] = "another run's " + hidden;
    std::ofstream(dir() / "out" / hidden) << taken[hidden];
  }
  const e2e::ProgramRun r = runTraced("renameat2:error=EINVAL:when=1", {"-e", "2"}, {}, ownPids);
  EXPECT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.err, "(WW) Earlier output of '" + (dir() / "out" / "run").string() +
                       "' stays, as this run does not replace it: run_d3plot_stp{0..5}.h5. Delete it when nothing "
                       "else needs it.\n");
  const Folder after = look(dir() / "out");
  EXPECT_THAT(names(after.files),
              ElementsAre("run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5", "run_d3plot_stp0.h5",
                          "run_d3plot_stp1.h5", "run_d3plot_stp2.h5", "run_d3plot_stp3.h5", "run_d3plot_stp4.h5",
                          "run_d3plot_stp5.h5"));
  EXPECT_EQ(hiddenFiles(dir() / "out"), taken);
  expectDocumentsResolve();
}

// A read error while the output folder is listed (getdents64 fails) at any
// listing of the run: the run converts completely, its earlier step files
// named, or it ends with status 1 and the earlier output as it was.
TEST_F(Traced, AnOutputFolderThatCannotBeListedEndsTheRunUnchanged) {
  bool refused = false;
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE("failed listing " + std::to_string(n));
    fs::remove_all(dir() / "out");
    fs::create_directories(dir() / "out");
    ASSERT_EQ(run(args({"-s", "-e", "5"})).status, 0);
    const Folder before = look(dir() / "out");
    const e2e::ProgramRun r = runTraced("getdents64:error=EIO:when=" + std::to_string(n), {"-e", "5"});
    if (r.status == 0) {
      EXPECT_EQ(r.err, "(WW) Earlier output of '" + (dir() / "out" / "run").string() +
                           "' stays, as this run does not replace it: run_d3plot_stp{0..5}.h5. Delete it when "
                           "nothing else needs it.\n");
      expectOnly(dir() / "out", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5", "run_d3plot_stp0.h5",
                                 "run_d3plot_stp1.h5", "run_d3plot_stp2.h5", "run_d3plot_stp3.h5",
                                 "run_d3plot_stp4.h5", "run_d3plot_stp5.h5"});
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.describe();
    const std::vector<std::string> errors = r.errLines("(EE) ");
    ASSERT_EQ(errors.size(), 1u) << r.describe();
    refused = refused || errors[0] == kError + "Cannot list the folder '" + (dir() / "out").string() +
                                          "': Input/output error";
    expectUnchanged(dir() / "out", before);
  }
  EXPECT_TRUE(refused);
}

// Earlier files kept aside that cannot be deleted after a run that succeeded
// are each named in a warning; the run keeps its status.
TEST_F(Traced, EarlierFilesKeptAsideThatCannotBeDeletedAreNamedInWarnings) {
  ASSERT_EQ(run(args({"-e", "2"})).status, 0);
  const e2e::ProgramRun r = runTraced("unlink,unlinkat:error=EACCES", {"-e", "2"});
  EXPECT_EQ(r.status, 0) << r.describe();
  EXPECT_NE(r.out.find("N O R M A L"), std::string::npos);
  const Folder after = look(dir() / "out");
  EXPECT_THAT(names(after.files), ElementsAre("run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"));
  ASSERT_EQ(after.temporaries.size(), 4u);
  std::vector<std::string> expected;
  for (const std::string& name : after.temporaries)
    expected.push_back("(WW) Cannot delete the earlier output kept aside in '" + (dir() / "out" / name).string() +
                       "': Permission denied");
  std::vector<std::string> warnings = r.errLines("(WW) ");
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, expected);
}

// A FIFO or a link to a device named like a document of the base is not
// read: it never holds the run (opening the FIFO would wait for a writer for
// good, reading /dev/zero would take all memory), stays and is not named.
TEST_F(OutputSafety, ADocumentThatIsNotARegularFileNeitherHoldsTheRunNorIsNamed) {
  ASSERT_EQ(run(args({"-s", "-e", "5"})).status, 0);
  const std::vector<std::string> earlier = names(look(dir() / "out").files);
  ASSERT_EQ(earlier.size(), 9u);  // three documents, six step files
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    fs::file_type type;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, fs::file_type::symlink},
  };
  const fs::path other = dir() / "out" / "run.43.xdmf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(other);
    // A deadline, and a bound on memory where no sanitizer reserves it.
    std::vector<std::string> bounded = {"-c", kMemoryBound + "exec \"$0\" \"$@\"", e2e::kExecutable};
    for (const std::string& a : args({"-s", "-e", "5", "-i", "3"})) bounded.push_back(a);
    const e2e::ProgramRun r =
        e2e::runProgram("/bin/bash", bounded, api().environment(), dir(), std::chrono::seconds(60));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.describe();
    const std::string base = (dir() / "out" / "run").string();
    EXPECT_EQ(r.err, "(WW) Earlier output of '" + base +
                         "' stays, as this run does not replace it: run_d3plot_stp{1,2,4,5}.h5. Delete it when "
                         "nothing else needs it.\n(WW) Earlier step files of '" + base +
                         "' stay with links to data this run replaced: run_d3plot_stp{1,2,4,5}.h5 link to "
                         "run_d3plot_stp0.h5. Through those links they now show this run's grids and constant data: "
                         "delete them when nothing else needs them.\n");
    EXPECT_EQ(fs::symlink_status(other).type(), c.type);
    // Not to be read by the test either.
    fs::remove(other);
    expectOnly(dir() / "out", earlier);
  }
}

// A folder named like a step file of the base is the user's: a rerun leaves it
// and what it holds, and says nothing of it.
TEST_F(OutputSafety, AFolderNamedLikeAStepFileOfTheBaseStays) {
  ASSERT_EQ(run(args({"-s", "-e", "2"})).status, 0);
  const fs::path folder = dir() / "out" / "run_d3plot_stp5.h5";
  fs::create_directory(folder);
  std::ofstream(folder / "notes.txt") << "the user's notes";
  const e2e::ProgramRun r = run(args({"-e", "2"}));
  EXPECT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.err, "(WW) Earlier output of '" + (dir() / "out" / "run").string() +
                       "' stays, as this run does not replace it: run_d3plot_stp{0..2}.h5. Delete it when nothing "
                       "else needs it.\n");
  expectOnly(dir() / "out", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5", "run_d3plot_stp0.h5",
                             "run_d3plot_stp1.h5", "run_d3plot_stp2.h5", "run_d3plot_stp5.h5"});
  EXPECT_EQ(look(folder).files, (std::map<std::string, std::string>{{"notes.txt", "the user's notes"}}));
}

// A stop signal while the earlier documents of the base are read (as one is
// opened), the folder already locked, ends the run: the search is not part of
// the commit, which ignores stop signals.
TEST_F(Traced, AStopSignalWhileTheEarlierOutputIsLookedForEndsTheRun) {
  ASSERT_EQ(run(args({"-s", "-e", "5"})).status, 0);
  const fs::path other = dir() / "out" / "run.43.xdmf";
  std::ofstream(other) << "<Xdmf/>\n";
  const Folder before = look(dir() / "out");
  api().clearRequests();
  const e2e::ProgramRun r = runTraced("openat:signal=SIGTERM", {"-s", "-e", "5", "-i", "3"}, {}, {}, other);
  EXPECT_EQ(r.signal, SIGTERM) << r.describe();
  EXPECT_EQ(r.err, kError + interruptedBy("SIGTERM") + "\n");
  EXPECT_THAT(reports(), ElementsAre(interruptedBy("SIGTERM")));
  expectUnchanged(dir() / "out", before);
}

// ---------------------------------------------------------------------------
// The environment a run starts in: standard streams, file systems, names

// Standard output that cannot be written before the commit ends the run as a
// log file that cannot be written does.
TEST_F(OutputSafety, StandardOutputThatCannotBeWrittenEndsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(run(args({"-e", "5"})).status, 0);
  const Folder before = look(dir() / "out");
  api().clearRequests();
  const e2e::ProgramRun r = runRedirected("> /dev/full", {"-e", "2"});
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_EQ(r.err, kError + "Cannot write standard output\n");
  EXPECT_THAT(reports(), ElementsAre("Cannot write standard output"));
  expectUnchanged(dir() / "out", before);
}

// Descriptors 0, 1 and 2 closed: no output file or connection takes them, so
// the warnings of the run (a parameter file whose spcforc file is missing) go
// nowhere and the output holds only its own bytes.
TEST_F(OutputSafety, ClosedStandardStreamsTakeNoOutputAndNoWarning) {
  const fs::path params = dir() / "params.json";
  ASSERT_EQ(run({"-g", "-a", params.string(), "run.d3plot"}).status, 0);
  const e2e::ProgramRun warned = run(args({"-e", "2", "-a", params.string()}));
  ASSERT_EQ(warned.status, 0) << warned.describe();
  ASSERT_NE(warned.err.find("(WW) "), std::string::npos) << warned.describe();
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one file");
    fs::remove_all(dir() / "out");
    fs::create_directory(dir() / "out");
    api().clearRequests();
    std::vector<std::string> extra = {"-e", "2", "-a", params.string()};
    if (split) extra.push_back("-s");
    const e2e::ProgramRun r = runRedirected("<&- >&- 2>&-", extra);
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_THAT(reports(), ElementsAre("Success"));
    const Folder after = look(dir() / "out");
    EXPECT_THAT(after.temporaries, testing::IsEmpty());
    ASSERT_FALSE(after.files.empty());
    for (const auto& [name, bytes] : after.files) {
      EXPECT_EQ(bytes.find("(WW)"), std::string::npos) << name;
      EXPECT_EQ(bytes.find("HTTP/"), std::string::npos) << name;
      if (fs::path(name).extension() == ".xdmf") xdmftest::expectReferencesResolve(dir() / "out" / name);
    }
  }
}

// A base that names no file, a base name that the references of the
// documents cannot carry, or one too long for the names of the temporaries
// beside its files, is refused before any file is written; the longest name
// that fits converts.
TEST_F(OutputSafety, OutputNamesThatCannotBeWrittenOrReferencedAreRefused) {
  ASSERT_EQ(run(args({"-e", "5"})).status, 0);
  const Folder before = look(dir() / "out");
  const std::string colon = " holds a colon, which ends the file name in the references of the XDMF documents. "
                            "Choose another output name.";
  const std::string notText = " is not UTF-8 text without control characters, as the references of the XDMF "
                              "documents need. Choose another output name.";
  const auto tooLong = [](int extra) {
    return " is too long: the file system takes names of up to 255 bytes, the run's files and their temporaries "
           "add up to " + std::to_string(extra) + " to it, so it may have at most " + std::to_string(255 - extra) +
           " bytes. Choose a shorter output name.";
  };
  const auto noFile = [](const std::string& which, const std::string& data) {
    return " " + which + ", which names no file: the run's files would be hidden files such as '" + data +
           "'. Choose another output name.";
  };
  struct Case {
    std::string name;
    bool split;
    std::string refusal;  // after the quoted base; empty: converts
    std::string shown;    // the name in the message, when not as it is
    bool given = false;   // the name is the whole base, as given (the run's folder is dir())
  };
  const Case cases[] = {
      {"", false, noFile("is empty", ".h5"), "", true},
      {"out/", false, noFile("ends in '/'", "out/.h5"), "", true},
      {".", false, noFile("ends in '.'", "..h5"), "", true},
      {"out/..", false, noFile("ends in '..'", "out/...h5"), "", true},
      {" run", false,
       " begins with white space, which readers of the XDMF documents drop from the file names in the "
       "references (' run.h5' would be read as 'run.h5'). Choose another output name.",
       ""},
      {"co:lon", false, colon, ""},
      {"bad\xff\xfe", false, notText, "bad\\xFF\\xFE"},
      {"ctl\x01x", false, notText, "ctl\\x01x"},
      {"tab\tx", false, notText, "tab\\x09x"},
      {"lf\nx", false, notText, "lf\\x0Ax"},
      {"cr\rx", false, notText, "cr\\x0Dx"},
      {"del\x7fx", false, notText, "del\\x7Fx"},
      {"nel\xc2\x85x", false, notText, "nel\\xC2\\x85x"},
      {"c1\xc2\x9fx", false, notText, "c1\\xC2\\x9Fx"},
      // No-break space (U+00A0) follows the control characters; a blank inside the name is part of it.
      {"nb\xc2\xa0 x", false, "", ""},
      // The surface's documents add 12 bytes, step files of one digit 15, the temporaries 17.
      {std::string(227, 'n'), false, tooLong(29), ""},
      {std::string(240, 'n'), false, tooLong(29), ""},
      {std::string(224, 's'), true, tooLong(32), ""},
      {std::string(226, 'n'), false, "", ""},
      {std::string(223, 's'), true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 12) + " (" + std::to_string(c.name.size()) + " bytes)");
    api().clearRequests();
    const fs::path base = c.given ? fs::path(c.name) : dir() / "out" / c.name;
    std::vector<std::string> extra = {root_.string(), "-o", base.string(), "-e", "2"};
    if (c.split) extra.push_back("-s");
    const e2e::ProgramRun r = run(extra);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.describe();
      EXPECT_EQ(r.err, "");
      for (const auto& e : fs::directory_iterator(dir() / "out"))
        if (e.path().filename().string().rfind(c.name, 0) == 0) fs::remove(e.path());
    } else {
      const fs::path shown = c.shown.empty() ? base : c.given ? fs::path(c.shown) : dir() / "out" / c.shown;
      const std::string text = "The output name '" + shown.string() + "'" + c.refusal;
      EXPECT_EQ(r.status, 1) << r.describe();
      EXPECT_EQ(r.err, kError + text + "\n");
      EXPECT_THAT(reports(), ElementsAre(text));
      EXPECT_EQ(r.out.find("Output written to"), std::string::npos);
    }
    expectUnchanged(dir() / "out", before);
  }
}

namespace {

// The system calls of a trace by strace that make or replace a file in
// `folder`: opens that may create, and the calls that make names.
std::vector<std::string> madeIn(const fs::path& trace, const fs::path& folder) {
  static const std::regex makes(R"((^|\s)(creat|mkdir|mkdirat|mknod|mknodat|link|linkat|symlink|symlinkat|rename|)"
                                R"(renameat|renameat2)\()");
  const std::string given = "\"" + folder.string() + "/", resolved = "\"" + qdcore::resolved(folder).string() + "/";
  std::vector<std::string> made;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const bool inFolder = line.find(given) != std::string::npos || line.find(resolved) != std::string::npos;
    if (inFolder && (line.find("O_CREAT") != std::string::npos || std::regex_search(line, makes)))
      made.push_back(line);
  }
  return made;
}

}  // namespace

// A folder that does not tell upper from lower case (exFAT; SMB shares of
// Windows servers and the Windows drives of WSL behave the same) finds a file
// under any spelling of its name. A run of an output name whose files exist
// there under another spelling is refused before it makes any file there,
// naming the first such file in the order of names; an earlier document that
// the run would not write counts too. Spelled as the earlier output, it
// converts.
TEST_F(Traced, ANameThatACaseBlindFolderSpellsOtherwiseIsRefusedBeforeAnyFile) {
  const testsupport::SmallDisk disk(dir() / "disk", 64 << 20, testsupport::SmallDisk::Kind::ExFat);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path out = disk.folder();
  struct Case {
    bool earlierSplit;
    std::string kept;  // the one earlier document left, empty for all the earlier output
    std::string keptAs;
    bool split;
    std::string refused;
    std::string earlierBase = "R";
    std::string base = "r";
  };
  const Case cases[] = {
      {false, "", "", false, "r.13.xdmf"},
      {true, "", "", true, "r.13.xdmf"},
      {true, "", "", false, "r.13.xdmf"},
      // A document alone, so that no data file collides: one the run writes, one it does not.
      {false, "R.23.xdmf", "R.23.xdmf", true, "r.23.xdmf"},
      {false, "R.23.xdmf", "R.43.xdmf", false, "r.43.xdmf"},
      // Beyond ASCII: é after É.
      {false, "", "", true, "\xC3\xA9.13.xdmf", "\xC3\x89", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.earlierBase + " " + (c.earlierSplit ? "split" : "one file") + " then " + c.base + " " +
                 (c.split ? "split" : "one file") + (c.kept.empty() ? "" : ", " + c.keptAs + " alone"));
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
    const auto arguments = [&](const std::string& name, bool split) {
      std::vector<std::string> a = {root_.string(), "-o", (out / name).string(), "-e", "2"};
      if (split) a.push_back("-s");
      return a;
    };
    ASSERT_EQ(run(arguments(c.earlierBase, c.earlierSplit)).status, 0);
    if (!c.kept.empty()) {
      const std::string document = look(out).files.at(c.kept);
      for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
      std::ofstream(out / c.keptAs) << document;
    }
    const Folder before = look(out);
    api().clearRequests();
    const fs::path trace = dir() / "trace";
    const e2e::ProgramRun r = straced({"-f", "-o", trace.string(), "-e", "trace=%file"}, arguments(c.base, c.split));
    const std::string entry = c.earlierBase + c.refused.substr(c.base.size());
    const std::string text = "The output file '" + (out / c.refused).string() + "' is the file '" +
                             (out / entry).string() +
                             "' in this folder, which does not tell upper from lower case: choose the name '" +
                             c.earlierBase + "' or another one.";
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, kError + text + "\n");
    EXPECT_THAT(reports(), ElementsAre(text));
    EXPECT_THAT(madeIn(trace, out), IsEmpty());
    expectUnchanged(out, before);

    const e2e::ProgramRun same =
        straced({"-f", "-o", trace.string(), "-e", "trace=%file"}, arguments(c.earlierBase, c.split));
    EXPECT_EQ(same.status, 0) << same.describe();
    EXPECT_THAT(madeIn(trace, out), testing::Not(IsEmpty()));
    for (const auto& e : fs::directory_iterator(out)) {
      EXPECT_EQ(e.path().filename().string().rfind(c.earlierBase, 0), 0u) << e.path();
      if (e.path().extension() == ".xdmf") xdmftest::expectReferencesResolve(e.path());
    }
  }
}

// A file that comes under another spelling of one of the run's files while
// the run writes or waits for its folder is refused once the folder is locked,
// before the moves: status 1, the file and the folder as they were.
TEST_F(Traced, AFileThatComesUnderAnotherSpellingBeforeTheMovesIsRefused) {
  const testsupport::SmallDisk disk(dir() / "disk", 64 << 20, testsupport::SmallDisk::Kind::ExFat);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  struct Case {
    std::string base;
    bool split;
    std::string comes;
    std::string refused;
    std::string suggested;
  };
  const Case cases[] = {
      {"run", false, "RUN.h5", "run.h5", "RUN"},
      {"run", true, "Run.13.xdmf", "run.13.xdmf", "Run"},
      {"\xC3\xA9", false, "\xC3\x89.h5", "\xC3\xA9.h5", "\xC3\x89"},  // É for é
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comes);
    // A folder of its own: the FUSE file system's kernel keeps names it looked up for a while.
    const fs::path out = disk.folder() / c.comes;
    fs::create_directory(out);
    // Another run moves its files into the folder meanwhile.
    const int folder = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    api().clearRequests();
    std::vector<std::string> arguments = {root_.string(), "-o", (out / c.base).string(), "-e", "2"};
    if (c.split) arguments.push_back("-s");
    auto program = start(arguments);
    const std::string waiting =
        "Waiting for another run to finish in the output folder '" + qdcore::resolved(out).string() + "'\n";
    const std::string err = awaitError(waiting);
    std::ofstream(out / c.comes) << "USER DATA";
    ::close(folder);
    const e2e::ProgramRun r = program->wait(std::chrono::seconds(60));
    EXPECT_EQ(err, waiting);
    const std::string text = "The output file '" + (out / c.refused).string() + "' is the file '" +
                             (out / c.comes).string() +
                             "' in this folder, which does not tell upper from lower case: choose the name '" +
                             c.suggested + "' or another one.";
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, waiting + kError + text + "\n");
    EXPECT_THAT(reports(), ElementsAre(text));
    Folder after = look(out);
    EXPECT_EQ(names(after.files), std::vector<std::string>{c.comes});
    EXPECT_EQ(after.files[c.comes], "USER DATA");
    EXPECT_THAT(after.temporaries, IsEmpty());
  }
}

// A log named as one of the run's files spelled otherwise is that file in a
// folder that does not tell upper from lower case: refused before anything is
// written, whether the file exists yet or not. Elsewhere it is a file of its own.
TEST_F(Traced, ALogNamedAsAnOutputFileSpelledOtherwiseIsRefusedWhereTheFolderIgnoresCase) {
  const testsupport::SmallDisk disk(dir() / "disk", 64 << 20, testsupport::SmallDisk::Kind::ExFat);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path out = disk.folder();
  const std::string run = (out / "run").string();
  ASSERT_EQ(this->run({root_.string(), "-o", run, "-e", "2"}).status, 0);
  ASSERT_EQ(this->run({root_.string(), "-o", (out / "\xC3\xA9").string(), "-e", "2"}).status, 0);
  std::ofstream(out / "params.json") << "{}";
  const Folder before = look(out);
  struct Case {
    std::vector<std::string> args;
    std::string log;
  };
  const Case cases[] = {
      {{"-o", run}, "RUN.h5"},
      {{"-o", run, "-s"}, "Run.13.xdmf"},
      {{"-o", run, "-s"}, "RUN_d3plot_stp02.h5"},  // not there yet
      {{"-o", run}, "run_BEM.h5"},
      {{"-o", (out / "\xC3\xA9").string()}, "\xC3\x89.h5"},
      {{"-g", "-a", (out / "params.json").string()}, "PARAMS.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    api().clearRequests();
    std::vector<std::string> arguments = {root_.string(), "-e", "2", "-l", (out / c.log).string()};
    arguments.insert(arguments.end(), c.args.begin(), c.args.end());
    const e2e::ProgramRun r = this->run(arguments);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, kError + logIsOutput((out / c.log).string()) + "\n");
    expectUnchanged(out, before);
  }

  const fs::path kept = dir() / "out";
  ASSERT_EQ(this->run(args({"-e", "2", "-l", (kept / "RUN.h5").string()})).status, 0);
  EXPECT_TRUE(fs::exists(kept / "run.h5"));
  std::ifstream log(kept / "RUN.h5");
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()).find("N O R M A L"),
            std::string::npos);
}

// File systems without flock (NFS without its lock daemon, Lustre, parallel
// file systems): the run converts with the warning of the folder lock, without
// any setting of the library's own lock.
TEST_F(Traced, FileSystemsWithoutFlockConvertWithTheWarningOfTheFolderLock) {
  if (std::getenv("HDF5_USE_FILE_LOCKING") != nullptr) GTEST_SKIP() << "HDF5_USE_FILE_LOCKING is set";
  const std::pair<const char*, const char*> errors[] = {
      {"ENOLCK", "No locks available"}, {"ENOSYS", "Function not implemented"},
      {"EOPNOTSUPP", "Operation not supported"}};
  for (const auto& [error, text] : errors)
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(error) + (split ? " split" : ""));
      fs::remove_all(dir() / "out");
      fs::create_directory(dir() / "out");
      std::vector<std::string> extra = {"-e", "2"};
      if (split) extra.push_back("-s");
      const e2e::ProgramRun r = runTraced(std::string("flock:error=") + error, extra);
      EXPECT_EQ(r.status, 0) << r.describe();
      EXPECT_EQ(r.err, "(WW) Cannot lock the output folder '" + qdcore::resolved(dir() / "out").string() +
                           "' against other runs (" + text + "): the run goes on without the lock\n");
      const Folder after = look(dir() / "out");
      EXPECT_EQ(after.files.size(), split ? 6u : 4u) << r.describe();
      EXPECT_THAT(after.temporaries, testing::IsEmpty());
      expectDocumentsResolve();
    }
}


namespace {

// A write of the main thread of a traced run: its number among them, counted
// from 1, as strace's `when=` counts, and what it writes.
struct Write {
  int number;
  int descriptor;
  std::string text;  // the start of it, as strace prints it
};

std::vector<Write> mainThreadWrites(const fs::path& trace) {
  static const std::regex line(R"(^(\d+) +write\((\d+), "([^"]*))");
  std::vector<Write> writes;
  std::ifstream in(trace);
  std::string pid;
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (pid.empty()) pid = text.substr(0, text.find(' '));
    if (!std::regex_search(text, m, line) || m[1] != pid) continue;
    writes.push_back({static_cast<int>(writes.size()) + 1, std::stoi(m[2]), m[3]});
  }
  return writes;
}

// The number of `call`s of the main thread of a traced run before its first
// line that holds `text`.
int mainThreadCallsBefore(const fs::path& trace, const std::string& call, const std::string& text) {
  const std::regex line("^(\\d+) +" + call + "\\(");
  std::ifstream in(trace);
  std::string pid;
  int calls = 0;
  for (std::string t; std::getline(in, t) && t.find(text) == std::string::npos;) {
    std::smatch m;
    if (pid.empty()) pid = t.substr(0, t.find(' '));
    if (std::regex_search(t, m, line) && m[1] == pid) ++calls;
  }
  return calls;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A write to standard output that fails (EIO, EINTR): before the commit the
// run ends as with a log file that cannot be written; in the closing lines
// after it, a (WW) line names it and the output stays.
TEST_F(Traced, AFailedWriteToStandardOutputIsAnErrorBeforeTheCommitAndAWarningAfterIt) {
  const std::vector<std::string> extra = {"-e", "2"};
  std::vector<std::string> traced = {"-f", "-o", (dir() / "trace").string(), "-e", "trace=write",
                                     e2e::kExecutable};
  for (const std::string& a : args(extra)) traced.push_back(a);
  const e2e::ProgramRun plain = e2e::runProgram(kStrace, traced, api().environment(), dir());
  ASSERT_EQ(plain.status, 0) << plain.describe();
  int banner = 0, list = 0;
  for (const Write& w : mainThreadWrites(dir() / "trace")) {
    if (w.descriptor != 1) continue;
    if (banner == 0) banner = w.number;
    if (w.text.rfind("Output written to", 0) == 0) list = w.number;
  }
  ASSERT_GT(banner, 0);
  ASSERT_GT(list, banner);
  ASSERT_EQ(run(args({"-e", "5"})).status, 0);
  const Folder before = look(dir() / "out");
  struct Case {
    const char* error;
    int write;
    bool committed;
  };
  const Case cases[] = {{"EIO", banner, false}, {"EINTR", banner, false}, {"EIO", list, true}, {"EINTR", list, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.error) + (c.committed ? " in the list of the files" : " in the banner"));
    api().clearRequests();
    const e2e::ProgramRun r =
        runTraced("write:error=" + std::string(c.error) + ":when=" + std::to_string(c.write), extra);
    if (c.committed) {
      EXPECT_EQ(r.status, 0) << r.describe();
      EXPECT_EQ(r.err, "(WW) Cannot write standard output: the output of the run is in place\n");
      EXPECT_THAT(reports(), ElementsAre("Success"));
      expectOnly(dir() / "out", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"});
      expectDocumentsResolve();
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, kError + "Cannot write standard output\n");
    EXPECT_THAT(reports(), ElementsAre("Cannot write standard output"));
    expectUnchanged(dir() / "out", before);
  }
}

// Once the output is in place the run is done: a stop signal at any later
// system call of the process (the files and connections it closes until it
// exits) ends it neither by the signal nor with earlier output set aside.
TEST_F(Traced, AStopSignalOnceTheOutputIsInPlaceChangesNothing) {
  const fs::path log = dir() / "run.log";
  const fs::path trace = dir() / "trace";
  struct Case {
    const char* signal;
    bool logged;
  };
  const Case cases[] = {{"SIGTERM", false}, {"SIGINT", false}, {"SIGPIPE", false}, {"SIGHUP", true}, {"SIGUSR1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + (c.logged ? " logged" : ""));
    fs::remove_all(dir() / "out");
    fs::create_directories(dir() / "out");
    ASSERT_EQ(run(args({"-e", "5"})).status, 0);
    std::vector<std::string> extra = {"-i", "3"};
    if (c.logged) extra.insert(extra.end(), {"-l", log.string()});
    // As the traced run finds it.
    std::ofstream{log};
    // The closes of the process before its termination line, as a plain run makes them.
    const e2e::ProgramRun plain = straced({"-f", "-o", trace.string(), "-e", "trace=write,close"}, args(extra));
    ASSERT_EQ(plain.status, 0) << plain.describe();
    const int closes = mainThreadCallsBefore(trace, "close", "N O R M A L");
    api().clearRequests();
    const e2e::ProgramRun r =
        runTraced("close:signal=" + std::string(c.signal) + ":when=" + std::to_string(closes + 1) + "+", extra);
    EXPECT_EQ(r.signal, 0) << r.describe();
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.err, "");
    EXPECT_NE((c.logged ? contents(log) : r.out).find("N O R M A L"), std::string::npos);
    EXPECT_THAT(reports(), ElementsAre("Success"));
    expectOnly(dir() / "out", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"});
    EXPECT_EQ(stepsOf(dir() / "out" / "run.33.xdmf"), 20u);
    expectDocumentsResolve();
  }
}

// A closing line that cannot be written into the log (a full disk, an I/O
// error) ends the run with its error and the earlier output put back; the log
// ends where the run failed, without the closing lines, also those a failed
// write leaves buffered for the close of the file.
TEST_F(Traced, AClosingLineThatCannotBeLoggedCutsTheLogBack) {
  const fs::path log = dir() / "run.log";
  const std::vector<std::string> extra = {"-e", "2", "-l", log.string()};
  std::vector<std::string> traced = {"-f", "-o", (dir() / "trace").string(), "-e", "trace=write"};
  const e2e::ProgramRun plain = straced(traced, args(extra));
  ASSERT_EQ(plain.status, 0) << plain.describe();
  const std::string logged = contents(log);
  const std::size_t summary = logged.find("State information:");
  const std::size_t list = logged.find("Output written to");
  ASSERT_NE(summary, std::string::npos) << logged;
  ASSERT_NE(list, std::string::npos) << logged;
  int listWrite = 0, terminationWrite = 0;
  for (const Write& w : mainThreadWrites(dir() / "trace")) {
    if (w.text.rfind("Output written to", 0) == 0) listWrite = w.number;
    if (w.text.rfind("N O R M A L", 0) == 0) terminationWrite = w.number;
  }
  ASSERT_GT(listWrite, 0);
  ASSERT_GT(terminationWrite, listWrite);
  ASSERT_EQ(run(args({"-e", "5"})).status, 0);
  const Folder before = look(dir() / "out");
  const std::string error = "Cannot write log file '" + log.string() + "'";
  struct Case {
    const char* error;
    int write;
  };
  const Case cases[] = {{"ENOSPC", listWrite}, {"ENOSPC", terminationWrite}, {"EIO", terminationWrite}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.error) + " at write " + std::to_string(c.write));
    api().clearRequests();
    const e2e::ProgramRun r =
        runTraced("write:error=" + std::string(c.error) + ":when=" + std::to_string(c.write), extra);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.err, kError + error + "\n");
    EXPECT_THAT(reports(), ElementsAre(error));
    expectUnchanged(dir() / "out", before);
    const std::string text = contents(log);
    EXPECT_THAT(text, testing::EndsWith(logged.substr(summary, list - summary))) << text;
    EXPECT_EQ(text.find("N O R M A L"), std::string::npos) << text;
  }
}

// The line on the earlier output that stays comes once the run is reported,
// before the list of the files: the termination line is the run's last. With
// a log it goes to standard error alone.
TEST_F(OutputSafety, TheLineOnWhatStaysComesBeforeTheClosingLines) {
  ASSERT_EQ(run(args({"-s", "-e", "2"})).status, 0);
  const std::string stays = "(WW) Earlier output of '" + (dir() / "out" / "run").string() +
                            "' stays, as this run does not replace it: run_d3plot_stp{0..2}.h5. Delete it when "
                            "nothing else needs it.\n";
  const fs::path log = dir() / "run.log";
  for (const bool logged : {false, true}) {
    SCOPED_TRACE(logged ? "logged" : "console");
    std::vector<std::string> extra = {"-e", "2"};
    if (logged) extra.insert(extra.end(), {"-l", log.string()});
    // Standard output and error in one file, in the order they were written.
    const e2e::ProgramRun r = runRedirected("2>&1", extra);
    ASSERT_EQ(r.status, 0) << r.describe();
    const std::string text = logged ? contents(log) : r.out;
    const std::size_t list = text.find("Output written to");
    ASSERT_NE(list, std::string::npos) << text;
    const std::size_t last = text.rfind('\n', text.size() - 2);
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_EQ(text.compare(last + 1, 11, "N O R M A L"), 0) << text;
    if (logged) {
      EXPECT_EQ(r.out, stays);
      EXPECT_EQ(text.find("(WW)"), std::string::npos) << text;
    } else {
      const std::size_t warning = text.find(stays);
      ASSERT_NE(warning, std::string::npos) << text;
      EXPECT_LT(warning, list) << text;
    }
  }
}

// A limit on the address space (as batch systems set one) at every point of
// a run: from too little to start to enough to finish, each run into a folder
// that holds an earlier output ends with status 0 and the whole output, or
// with status 1, one "(EE) ... Out of memory while <step>" line, no warning,
// and the folder as it was. Too little to load the program or to set up its
// runtime before main ends it before anything is written, the folder as it was.
class MemoryLimits : public e2e::ExecutableTest {};

TEST_F(MemoryLimits, EveryLimitEndsWithTheWholeOutputOrTheFolderAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any limit";
#endif
  VEXMORA_REQUIRE_DATA();
  const std::string root = testsupport::dataRoot("projectile-double").string();
  const fs::path out = dir() / "out";
  fs::create_directories(out);
  const std::vector<std::string> args = {root, "-o", (out / "run").string()};
  const e2e::ProgramRun first = run(args);
  ASSERT_EQ(first.status, 0) << first.describe();
  ASSERT_EQ(first.err, "");
  const Folder earlier = look(out);
  ASSERT_THAT(earlier.temporaries, IsEmpty());
  const auto restore = [&] {
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    for (const auto& [name, bytes] : earlier.files) std::ofstream(out / name, std::ios::binary) << bytes;
  };
  // Runs with the limit (KB) and checks the end; true for status 0.
  const auto limited = [&](long kb) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kb));
    std::vector<std::string> shell = {"-c", "ulimit -v \"$1\" || exit 99; shift; exec \"$0\" \"$@\"",
                                      e2e::kExecutable, std::to_string(kb)};
    shell.insert(shell.end(), args.begin(), args.end());
    const e2e::ProgramRun r = e2e::runProgram("/bin/sh", shell, api().environment(), dir(), std::chrono::seconds(120));
    if (r.status == 0) {
      const Folder after = look(out);
      EXPECT_EQ(names(after.files), names(earlier.files));
      EXPECT_THAT(after.temporaries, IsEmpty());
      EXPECT_EQ(r.err, "");
      EXPECT_THAT(r.out, testing::HasSubstr("run.h5"));
      restore();
      return true;
    }
    const bool unloaded = r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos;
    const bool crashed = r.signal == SIGSEGV || r.signal == SIGBUS || r.signal == SIGABRT || r.signal == SIGFPE ||
                         r.signal == SIGILL;
    if (!unloaded && !crashed) {
      EXPECT_EQ(r.status, 1) << r.describe();
      const std::vector<std::string> errors = r.errLines("(EE) ");
      EXPECT_EQ(errors.size(), 1u) << r.describe();
      EXPECT_THAT(r.errLines("(WW) "), IsEmpty()) << r.describe();
      for (const std::string& line : errors) EXPECT_THAT(line, testing::StartsWith(kError + "Out of memory while "));
    }
    expectUnchanged(out, earlier);
    restore();
    return false;
  };
  // The least limit that lets the run finish, to 64 KB.
  long low = 16 << 10;
  long high = 1 << 20;
  ASSERT_TRUE(limited(high));
  while (high - low > 64) {
    const long middle = (low + high) / 2 / 64 * 64;
    (limited(middle) ? high : low) = middle;
  }
  // The program loads some megabytes below that; the library's files are
  // set up, written and closed in the last few.
  for (long kb = high - (8 << 10); kb < high - (5 << 10); kb += 256) limited(kb);
  for (long kb = high - (5 << 10); kb <= high + 128; kb += 64) limited(kb);
}
