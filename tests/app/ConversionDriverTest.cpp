// The conversion driver run on fixture databases and on the real ones: its
// console texts, the state range and export mode, the files it writes, and the
// errors that end a run before anything is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/CommandLineSettings.h"
#include "apps/ConversionDriver.h"
#include "apps/Interrupt.h"
#include "apps/RunCommit.h"
#include "apps/RunOutput.h"
#include "core/StagedOutput.h"
#include "app/ConvertedOutput.h"
#include "io/H5TestSupport.h"
#include "io/XdmfTestSupport.h"
#include "support/D3plotWriter.h"
#include "support/DataDir.h"

namespace {

namespace fs = std::filesystem;
namespace cw = fixture::cw;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr const char* kSupport = "https://github.com/vexmora/vexmora/issues";

// What one run left behind: the text of its output stream, what went to
// standard output and standard error, and the text of the error that ended it.
struct Outcome {
  std::string out;
  std::string stdoutText;
  std::string stderrText;
  std::string error;

  // Splits at line ends. Empty lines in the text are kept as empty strings, which block() needs to
  // find its end, and a line end at the very end adds no further entry.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
  }
  // The lines from `first` on, up to the next empty line (excluded).
  std::vector<std::string> block(const std::string& first) const {
    // The first line must match exactly, including a trailing blank as in "LS-DYNA files: ", and
    // is part of the result. If it does not occur, the result is empty.
    const std::vector<std::string> all = lines();
    auto it = std::find(all.begin(), all.end(), first);
    std::vector<std::string> v;
    for (; it != all.end() && !it->empty(); ++it) v.push_back(*it);
    return v;
  }
  // The lines from "State information:" to the end.
  std::vector<std::string> summary() const {
    // Empty when the heading is missing, as after a dry run or a failed run; tests that index into
    // the result rely on a successful conversion.
    const std::vector<std::string> all = lines();
    auto it = std::find(all.begin(), all.end(), "State information:");
    return {it, all.end()};
  }
};

// A conversion with output of its own, committed as a run commits it, then
// the list of the files written.
void convertAndCommit(const CommandLineSettings& settings, std::ostream& out) {
  // The staged output is made before the interrupt guard and so outlives it: locals are destroyed
  // in reverse order.
  StagedOutput output(runInputs(settings, settings.d3plotname));
  app::InterruptGuard interrupts;
  // The list of files comes back as text and is printed from within the commit. If the conversion
  // throws, the commit is not reached and no list appears, so a list in the stream belongs to a
  // run that got as far as committing.
  const std::string written = runConversion(settings, out, "vexmora", settings.d3plotname, output, interrupts);
  app::commitRun(output, interrupts, [&] { out << written << std::flush; });
}

// Runs one conversion and turns an exception into text, so that tests can compare errors and still
// look at what was printed before. An empty `error` means success.
Outcome convert(const CommandLineSettings& settings) {
  Outcome o;
  std::ostringstream out;
  // Each capture has to be ended by its GetCaptured call before another can start. The catch below
  // makes sure that a run ending in an exception still gets there.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    convertAndCommit(settings, out);
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  o.stderrText = testing::internal::GetCapturedStderr();
  o.stdoutText = testing::internal::GetCapturedStdout();
  o.out = out.str();
  return o;
}

// Names without the folder, of subfolders too. A missing folder counts as empty, so tests can ask
// for "nothing written" without knowing whether it was created. Sorting is needed because
// directory_iterator gives no fixed order.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The numbers of a shell brace pattern's body: "a,b,c", "a..b" or "a..b..s",
// zero-padded as the shell pads them.
std::vector<std::string> braceNumbers(const std::string& body) {
  std::vector<std::string> numbers;
  // Without ".." the body is a plain list, whose entries are taken as they are: "3,4" gives 3 and
  // 4.
  const std::size_t dots = body.find("..");
  if (dots == std::string::npos) {
    std::istringstream in(body);
    for (std::string n; std::getline(in, n, ',');) numbers.push_back(n);
    return numbers;
  }
  const std::string first = body.substr(0, dots);
  std::string last = body.substr(dots + 2);
  std::uint64_t stride = 1;
  // A second ".." introduces the stride: "0..4..2" has first 0, last 4 and stride 2, which gives
  // 0, 2, 4. The end is included only if the stride meets it.
  if (const std::size_t more = last.find(".."); more != std::string::npos) {
    stride = std::stoull(last.substr(more + 2));
    last = last.substr(0, more);
  }
  // Either end with a leading zero asks for padding to the longer of the two: "00..11" gives 00,
  // 01 up to 11. A single "0" is no padding, so "0..4" stays at one digit.
  const bool padded = (first.size() > 1 && first[0] == '0') || (last.size() > 1 && last[0] == '0');
  const std::size_t width = padded ? std::max(first.size(), last.size()) : 0;
  for (std::uint64_t n = std::stoull(first); n <= std::stoull(last); n += stride) {
    std::string text = std::to_string(n);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    numbers.push_back(text);
  }
  return numbers;
}

// The files that the lines after "Output written to: " name, brace patterns
// expanded, sorted.
std::vector<fs::path> listedFiles(const std::vector<std::string>& summary) {
  std::vector<fs::path> files;
  auto it = std::find(summary.begin(), summary.end(), "Output written to: ");
  // Starts behind the heading and stops at the first line that is not a list entry. Without the
  // heading the result is empty.
  for (it = it == summary.end() ? it : it + 1; it != summary.end() && it->rfind("  -- ", 0) == 0; ++it) {
    // Removes the five characters of "  -- ".
    const std::string line = it->substr(5);
    const std::size_t open = line.find('{');
    if (open == std::string::npos) {
      files.emplace_back(line);
      continue;
    }
    const std::size_t close = line.find('}', open);
    // What stands before and after the braces is kept around each number, so
    // "run_d3plot_stp{3,4}.h5" gives two paths. One pair of braces per line is handled.
    for (const std::string& n : braceNumbers(line.substr(open + 1, close - open - 1)))
      files.emplace_back(line.substr(0, open) + n + line.substr(close + 1));
  }
  // Sorted, so that the result can be compared directly with the sorted names from filesIn.
  std::sort(files.begin(), files.end());
  return files;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// just as an empty file does.
std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Comparing two such maps finds added, removed and changed files at once.
  std::map<std::string, std::string> files;
  for (const std::string& name : filesIn(dir)) files[name] = bytesOf(dir / name);
  return files;
}

// The run time of the fixture header as ctime writes it, without the line end.
std::string ctimeText(std::int64_t seconds) {
  // Uses the local time zone, as ctime does, so the expected text holds on a machine in any zone.
  // %e pads a one-digit day with a blank, which is also ctime's form.
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64] = {};
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return text;
}

// Must stay equal to the number of nodes in mixedModel: the user node numbers and the extra words
// per state in the tests are counted with it.
constexpr int kNodes = 10;

// Time of state s of the mixed model.
double timeOf(int s) { return 0.25 * (s + 1); }

// A solid, a shell and a beam on ten nodes, one titled part each (NGLBV
// 6 + 7 x 3), and `numStates` states of positions and global values.
fixture::D3plotWriter mixedModel(int wordSize, int numStates) {
  fixture::D3plotWriter w(wordSize);
  w.header.title = "driver model";
  auto& m = w.model;
  m.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1},
             {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {2, 0, 0}, {2, 1, 0}};
  // The solid uses nodes 1 to 8, the shell shares nodes 2 and 3 with it, and the beam joins nodes
  // 9 and 10 of the shell. Three element types give three meshes, hence the documents 13, 23 and
  // 33.
  m.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1}};
  m.shells = {{{2, 9, 10, 3}, 2}};
  m.beams = {{9, 10, 1, 0, 0, 3}};
  m.titles.header("driver model");
  m.titles.parts({{1, "block"}, {2, "plate"}, {3, "rod"}});
  for (int s = 0; s < numStates; ++s) {
    fixture::State st;
    st.time = timeOf(s);
    // 27 values are 6 + 7 x 3 for three parts. A test that adds parts or rigid bodies has to
    // enlarge this array to match.
    for (int g = 0; g < 27; ++g) st.globals.push_back(s + 0.5 * g);
    // The state holds positions: state s is the model moved by s in x. A test can thus tell from
    // the displacement which state was exported.
    for (const auto& n : m.nodes) st.displacements.push_back({n[0] + s, n[1], n[2]});
    const fixture::PointResult point{{1.0 + s, 2, 3, 4, 5, 6}, 0.1 * s, {}};
    st.solids = {fixture::solidResult({point})};
    fixture::ShellResult shell;
    // Three points with the same result, so statistics over the shell's points are equal to the
    // single values.
    shell.points.assign(3, point);
    shell.thickness = 0.5;
    st.shells = {fixture::shellResult(shell)};
    st.beams = {fixture::beamResult({1.0 + s, 2, 3, 4, 5, 6}, {})};
    w.states.push_back(st);
  }
  return w;
}

// A copy of `w` with arbitrary numbering: user node numbers 101 and up, and
// `numrbs` rigid bodies in the numbering's header.
fixture::D3plotWriter withNumbering(fixture::D3plotWriter w, std::int64_t numrbs = 0) {
  // Works on a copy, so the caller's writer keeps its plain numbering. User numbers are 101 to 110
  // for the nodes, 201 for the solid, 301 for the beam and 401 for the shell. With `numrbs` above
  // 0 the caller also has to add 7 global values per rigid body to the states.
  fixture::Narbs narbs;
  for (int n = 0; n < kNodes; ++n) narbs.nusern.push_back(101 + n);
  narbs.nuserh = {201};
  narbs.nuserb = {301};
  narbs.nusers = {401};
  narbs.nsrmu = {1, 2, 3};
  narbs.numrbs = numrbs;
  w.model.narbs = narbs;
  return w;
}

class Driver : public h5test::ScratchDir {
 protected:
  // Writes the family below db/ and returns its root.
  fs::path write(const fixture::D3plotWriter& w, const std::string& rootName = "d3plot") {
    // The folder may have been removed by an earlier pass of a test loop, so it is created on each
    // call. The first file of the family is the root that the driver is given.
    fs::create_directories(dir() / "db");
    return w.write(dir() / "db" / rootName).files.at(0);
  }
  // Creates out/ as well, because the output base needs an existing folder. Tests that empty out/
  // must do so before this call. The remaining settings keep their defaults: all states, one HDF5
  // file, no dry run.
  CommandLineSettings settingsFor(const fs::path& root) {
    fs::create_directories(dir() / "out");
    CommandLineSettings s;
    s.d3plotname = root;
    s.outbasename = dir() / "out" / "run";
    return s;
  }
  fs::path out(const std::string& name) const { return dir() / "out" / name; }
  // A run on `root` into an emptied out/, in one HDF5 file or one per state.
  Outcome convertAfresh(const fs::path& root, bool split) {
    // Files of an earlier run would make a later comparison of the folder's content meaningless,
    // so the folder goes first and settingsFor makes it anew.
    fs::remove_all(dir() / "out");
    CommandLineSettings s = settingsFor(root);
    s.split = split;
    return convert(s);
  }
};

// Five states over three family files; each file ends with a whole
// end-marker slot, which counts in the last file only: slots 0 1 | 2 3 | 4 M.
fixture::D3plotWriter threeFiles(int wordSize) {
  // The root holds the model and the states follow in 01, 02 and 03. With two slots, two slots and
  // one slot plus the last marker, the family has 6 slots for 5 states; most expected counts and
  // ranges below rest on these numbers.
  fixture::D3plotWriter w = mixedModel(wordSize, 5);
  w.states[2].newFile = true;
  w.states[4].newFile = true;
  return w;
}

}  // namespace

// --- stop signals ------------------------------------------------------------------

namespace {

// Does nothing when called; its address is what counts. It differs from SIG_DFL and SIG_IGN, so
// the test can tell whether the process's own handling came back.
extern "C" void countSignal(int) {}

class DriverSignals : public Driver {};

}  // namespace

// A run records the stop signals while it converts and ignores them from its
// commit on: a run whose output is in place leaves them ignored, so that
// nothing changes its end; after a run that failed the process handles them
// as it did before.
TEST_F(DriverSignals, TheStopSignalsStayIgnoredAfterACommitAndComeBackAfterAFailure) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF};
  constexpr int kCount = sizeof(signals) / sizeof(signals[0]);
  struct sigaction own {};
  own.sa_handler = countSignal;
  sigemptyset(&own.sa_mask);
  // Keeps the handling that the test process had, for the last loop to put back.
  struct sigaction before[kCount] = {};
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(sigaction(signals[i], &own, &before[i]), 0);
  const fs::path root = write(threeFiles(4));
  struct Case {
    const char* name;
    bool dry;
    bool fails;  // its output cannot be created
  };
  // The dry run is expected to end like a converted one: it goes through the commit too, although
  // it writes nothing.
  const Case cases[] = {{"converted", false, false}, {"dry", true, false}, {"failed", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left the signals ignored, so the own handler is set again;
    // otherwise the failing case would find SIG_IGN as the state to return to.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(sigaction(signals[i], &own, nullptr), 0);
    CommandLineSettings s = settingsFor(root);
    s.dry = c.dry;
    // settingsFor creates out/ but not this folder, so the output files cannot be created and the
    // run fails before its commit.
    if (c.fails) s.outbasename = dir() / "missing" / "run";
    const Outcome o = convert(s);
    EXPECT_EQ(o.error.empty(), !c.fails) << o.error;
    for (const int signal : signals) {
      struct sigaction now {};
      // Without a new action the call just reads the present handling.
      ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
      if (c.fails)
        EXPECT_EQ(now.sa_handler, countSignal) << signal;
      else
        EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
    }
  }
  // Ignored signals would stay ignored for the rest of the test process, so the handling from
  // before the test is restored here.
  for (int i = 0; i < kCount; ++i) sigaction(signals[i], &before[i], nullptr);
}

// --- description ------------------------------------------------------------------

TEST_F(Driver, DryRunDescribesTheDatabaseAndWritesNothing) {
  // The description must not depend on the word size except for the precision line, so both sizes
  // run through the same expectations.
  for (int ws : {4, 8}) {
    SCOPED_TRACE(ws);
    const fs::path root = write(threeFiles(ws));
    CommandLineSettings s = settingsFor(root);
    s.dry = true;
    const Outcome o = convert(s);
    ASSERT_EQ(o.error, "");

    const std::vector<std::string> lines = o.lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 5),
                ElementsAre("Options:", "  -- timeSteps:   all", "  -- split files: false", "  -- dry run",
                            ""));
    EXPECT_THAT(o.block("Title/Part/Contact information:"),
                ElementsAre("Title/Part/Contact information:", "  -- Header: driver model", "  -- Parts: ",
                            "     [mat-id:1] block", "     [mat-id:2] plate", "     [mat-id:3] rod",
                            "  -- Contacts: (NONE)"));
    // The root comes first and the three state files follow in order, each path in quotes.
    EXPECT_THAT(o.block("LS-DYNA files: "),
                ElementsAre("LS-DYNA files: ", "  -- \"" + root.string() + "\"",
                            "  -- \"" + root.string() + "01\"", "  -- \"" + root.string() + "02\"",
                            "  -- \"" + root.string() + "03\""));
    EXPECT_THAT(o.block("LS-DYNA file information: "),
                ElementsAre("LS-DYNA file information: ", "  -- Title:         driver model",
                            "  -- Version:       R712", "  -- Creation date: " + ctimeText(1572354364),
                            std::string("  -- Format:        ") + (ws == 4 ? "single" : "double") +
                                " precision"));
    ASSERT_GE(lines.size(), 2u);
    // The closing line stands alone after an empty line, and nothing about states is printed.
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "No output generated!");
    EXPECT_THAT(o.out, Not(HasSubstr("State information:")));
    EXPECT_THAT(filesIn(dir() / "out"), IsEmpty());

    // The slots the family can hold, end-marker slots included.
    std::ostringstream quiet;
    StagedOutput output;
    const app::InterruptGuard interrupts;
    // Calls the step below runConversion directly to read its count. The result is 6: the five
    // states and the marker slot of the last file. The markers that end the first two files are
    // not counted.
    EXPECT_EQ(launchProcess(root, RunInfo{}, s, quiet, output, interrupts).stateSlots, 6u);
    // The next word size writes a family of the same name, so the old one is removed first.
    fs::remove_all(dir() / "db");
  }
}

TEST_F(Driver, FamilyPathsAreQuotedWithQuotesAndBackslashesEscaped) {
  const fs::path folder = dir() / "db" / "a \"b\" c\\d";
  fs::create_directories(folder);
  const fs::path root = mixedModel(4, 2).write(folder / "d3plot").files.at(0);
  CommandLineSettings s = settingsFor(root);
  s.dry = true;
  const Outcome o = convert(s);
  ASSERT_EQ(o.error, "");
  // The folder a "b" c\d must appear with a backslash before both quotes and before the backslash.
  // The scratch folder's own path is taken over unescaped, so the expectation holds as long as
  // that path has neither character.
  const std::string quoted = (dir() / "db").string() + "/a \\\"b\\\" c\\\\d/d3plot";
  EXPECT_THAT(o.block("LS-DYNA files: "),
              ElementsAre("LS-DYNA files: ", "  -- \"" + quoted + "\"", "  -- \"" + quoted + "01\""));
}

TEST_F(Driver, VerboseDumpsAndThePartMapGoToTheRunOutput) {
  fixture::D3plotWriter w = withNumbering(mixedModel(4, 2));
  // The titles are emptied and given back with the parts alone, without a header title.
  w.model.titles = {};
  w.model.titles.parts({{1, "block"}, {2, "plate"}, {3, "rod"}});
  const fs::path root = write(w);
  CommandLineSettings s = settingsFor(root);
  s.verbose = true;
  s.dry = true;
  const Outcome o = convert(s);
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(o.out, HasSubstr("Part-Info: \n  -- Internal part id: 1, Name: Part1(block), Part id: 1\n"));
  // The dumps belong in the stream given to the run. Text on standard output would show that a
  // part of the description bypasses it.
  EXPECT_EQ(o.stdoutText, "");
  EXPECT_THAT(o.out, HasSubstr("NARBSData: "));
  // find returns npos, the largest value, for a text that is missing, so a missing left-hand text
  // fails the comparison. Together the three lines fix the order: titles, files, file information,
  // numbering, parts.
  EXPECT_LT(o.out.find("Title/Part/Contact information:"), o.out.find("LS-DYNA files: "));
  EXPECT_LT(o.out.find("LS-DYNA file information: "), o.out.find("NARBSData: "));
  EXPECT_LT(o.out.find("NARBSData: "), o.out.find("Part-Info: "));
}

// --- refused databases and settings ------------------------------------------------

TEST_F(Driver, RootsThatAreNoThreeDimensionalD3plotAreRefused) {
  struct Case {
    int word;
    std::int64_t value;
    std::string error;
  };
  // One control word at a time is changed in an otherwise complete database, so the refusal can
  // come from that word alone.
  const Case cases[] = {
      {cw::INUM, 2,
       std::string("Input (INUM = 2) is not a valid d3plot file. Contact ") + kSupport +
           " for further information."},
      {cw::NDIM, 2,
       std::string("process::Dim=2 is currently not supported. Contact ") + kSupport +
           " for further information!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    fixture::D3plotWriter w = mixedModel(4, 2);
    w.set(c.word, c.value);
    const fs::path root = write(w);
    const Outcome o = convert(settingsFor(root));
    EXPECT_EQ(o.error, c.error);
    // The refusal comes before the family is listed, so not even the description is begun.
    EXPECT_THAT(o.out, Not(HasSubstr("LS-DYNA files")));
    EXPECT_THAT(filesIn(dir() / "out"), IsEmpty());
    fs::remove_all(dir() / "db");
  }
}

TEST_F(Driver, StateWordsThatNoReaderLocatesEndTheRunBeforeAnyFileIsWritten) {
  // Three states, each with words that the state size would not count: read
  // on, the family would give more states, every one shifted.
  const std::string tail = " are not supported; they add words to every state that this reader cannot locate";
  struct Case {
    // One number covers both kinds of words: -1 - 14 = -15 stands for extra word 14, and the loop
    // gets the index back with -1 - (-15) = 14. Values from 0 up are plain control words.
    int word;       // control word, or -1 - index of an extra control word
    std::int64_t value;
    std::size_t wordsPerState;
    std::string error;
  };
  const Case cases[] = {
      {cw::IDTDT, 10, 6 * kNodes, "nodal residual forces and moments (IDTDT = 10)"},
      {cw::IDTDT, 1, kNodes, "nodal temperature change rates (IDTDT = 1)"},
      {-1 - 1, 2, 2, "thermal values of solids (NT3D = 2)"},
      {-1 - 14, 1, kNodes, "contact penetrations (PENOUT = 1)"},
  };
  for (int ws : {4, 8})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(ws) + " " + c.error);
      fixture::D3plotWriter w = mixedModel(ws, 3);
      if (c.word >= 0)
        w.set(c.word, c.value);
      else
        w.setExtra(-1 - c.word, c.value);
      // The words that the flag announces are really added to each state, so the file is
      // consistent and the refusal is due to the flag and not to a family of wrong length.
      for (auto& st : w.states) st.tail.assign(c.wordsPerState, fixture::Word(0.5));
      const fs::path root = write(w);
      const Outcome o = convert(settingsFor(root));
      EXPECT_EQ(o.error, "AddressHandler::sizeStateBlock:" + c.error + tail);
      EXPECT_THAT(filesIn(dir() / "out"), IsEmpty());
      fs::remove_all(dir() / "db");
    }
}

TEST_F(Driver, ADatabaseWithoutStatesEndsBeforeAnyFileIsWritten) {
  fixture::D3plotWriter w = mixedModel(4, 0);
  const fs::path root = write(w);
  CommandLineSettings s = settingsFor(root);
  // Describing a database needs no states, so the dry run must succeed where the real run below
  // ends with an error.
  s.dry = true;
  Outcome o = convert(s);
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(o.out, HasSubstr("No output generated!"));

  s.dry = false;
  o = convert(s);
  EXPECT_EQ(o.error,
            "convertDatabase: The database '" + root.string() +
                "' holds no states. Nothing to convert. Abort!");
  // The error comes after the description of the file and before the ASCII data, which places the
  // check between these two steps.
  EXPECT_THAT(o.out, HasSubstr("LS-DYNA file information: "));
  EXPECT_THAT(o.out, Not(HasSubstr("Additional ASCII Data")));
  EXPECT_THAT(filesIn(dir() / "out"), IsEmpty());
}

TEST_F(Driver, StateRangeErrorsEndTheRunBeforeAnyFileIsWritten) {
  const fs::path root = write(threeFiles(4));  // 6 slots
  struct Case {
    // An `end` of -1 means up to the last slot, and a `timeStep` of -1 that no single state is
    // asked for.
    std::int32_t begin, end, increment, timeStep;
    std::string error;
  };
  const Case cases[] = {
      {4, 2, 1, -1, "Inconsistent input: t0 > tend. Abort!"},
      {5, 0, 1, -1, "Inconsistent input: t0 > tend. Abort!"},
      {0, -1, 0, -1, "Inconsistent input: increment(=0) must be 1 or greater. Abort!"},
      {0, -1, -2, -1, "Inconsistent input: increment(=-2) must be 1 or greater. Abort!"},
      {0, -1, 1, 6, "Given time step(6) is greater than no. of detected time steps(6). Abort!"},
      {0, -1, 1, 100, "Given time step(100) is greater than no. of detected time steps(6). Abort!"},
      // Slot 5 holds the end marker of the last file: nothing to export.
      {5, 100, 1, -1,
       "convertDatabase: The states selected from '" + root.string() +
           "' hold end-of-states markers only. Nothing to convert. Abort!"},
      {5, 5, 1, -1,
       "convertDatabase: The states selected from '" + root.string() +
           "' hold end-of-states markers only. Nothing to convert. Abort!"},
      {0, -1, 1, 5,
       "convertDatabase: The states selected from '" + root.string() +
           "' hold end-of-states markers only. Nothing to convert. Abort!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CommandLineSettings s = settingsFor(root);
    s.beginStep = c.begin;
    s.endStep = c.end;
    s.incrementStep = c.increment;
    s.timeStep = c.timeStep;
    // A selection can be valid and still hold no state: slot 5 exists but is the marker. That
    // gives an error of its own, whether it was reached by a range or by a single time step.
    const Outcome o = convert(s);
    EXPECT_EQ(o.error, c.error);
    EXPECT_THAT(filesIn(dir() / "out"), IsEmpty());
  }
}

// --- export -------------------------------------------------------------------------

namespace {

// The step groups of a single output file.
std::vector<std::string> stepGroups(const fs::path& h5) {
  // Takes out "annotation" alone. Other groups at the top, such as "narbs" of a database with
  // numbering, would stay in the list, so the helper suits files without them.
  std::vector<std::string> groups = h5test::Reader(h5).children("/");
  groups.erase(std::remove(groups.begin(), groups.end(), "annotation"), groups.end());
  return groups;
}

}  // namespace

// Both layouts must give the same summary apart from the last line. The range reads [0:5] because
// it counts slots, while the number of states found is 5 because slot 5 is the marker.
TEST_F(Driver, SeriesSummaryListsTheDocumentsAndTheHdf5Output) {
  struct Case {
    bool split;
    std::string last;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {false, "run.h5", {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"}},
      {true,
       "run_d3plot_stp{0..4}.h5",
       {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run_d3plot_stp0.h5", "run_d3plot_stp1.h5",
        "run_d3plot_stp2.h5", "run_d3plot_stp3.h5", "run_d3plot_stp4.h5"}},
  };
  const fs::path root = write(threeFiles(8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split);
    fs::remove_all(dir() / "out");
    CommandLineSettings s = settingsFor(root);
    s.split = c.split;
    const Outcome o = convert(s);
    ASSERT_EQ(o.error, "");
    EXPECT_THAT(o.block("Options:"),
                ElementsAre("Options:", "  -- timeSteps:   all",
                            std::string("  -- split files: ") + (c.split ? "true" : "false")));
    EXPECT_THAT(o.block("Additional ASCII Data: "), ElementsAre("Additional ASCII Data: ", "  -- NONE"));
    EXPECT_THAT(o.summary(),
                ElementsAre("State information:", "  -- max. no. of states found:   6",
                            "  -- actual no. of states found: 5", "  -- state range: [0:5]", "",
                            "Output written to: ", "  -- " + out("run.13.xdmf").string(),
                            "  -- " + out("run.23.xdmf").string(), "  -- " + out("run.33.xdmf").string(),
                            "  -- " + out(c.last).string()));
    // The split list has four lines but names eight files, so the brace pattern must be expanded
    // before counting.
    EXPECT_EQ(listedFiles(o.summary()).size(), c.files.size());
    EXPECT_THAT(filesIn(dir() / "out"), ElementsAreArray(c.files));
    for (const char* doc : {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf"})
      EXPECT_EQ(xdmftest::xmllintErrors(out(doc)), "") << doc;
    EXPECT_THAT(o.stderrText, IsEmpty());
  }
}

TEST_F(Driver, TheOutputListNamesExactlyTheFilesWritten) {
  struct Case {
    std::string name;
    bool split;
    std::int32_t begin, end, increment;
    std::string base;
    std::string h5Line;  // the list's last line, without the folder
  };
  const fs::path threeFileRoot = write(threeFiles(4));  // slots 0 1 | 2 3 | 4 M
  fixture::D3plotWriter twelve = mixedModel(4, 12);
  // Without end markers the twelve slots are all states, and the last one, 11, asks for two
  // digits: the pattern becomes {00..11}.
  twelve.family.endMarkers = false;
  fs::create_directories(dir() / "db12");
  const fs::path twelveRoot = twelve.write(dir() / "db12" / "d3plot").files.at(0);
  // The forms of the last line: no braces for one file, a comma between two, a range for
  // consecutive steps and a range with stride for the rest. With stride 2 the steps are 0, 2 and
  // 4. The dotted bases show that ".0" and ".x" are not taken for extensions.
  const Case cases[] = {
      {"dotted base", false, 0, -1, 1, "case_v1.0", "case_v1.0.h5"},
      {"all", true, 0, -1, 1, "run", "run_d3plot_stp{0..4}.h5"},
      {"two", true, 3, 4, 1, "run", "run_d3plot_stp{3,4}.h5"},
      {"stride", true, 0, -1, 2, "run", "run_d3plot_stp{0..4..2}.h5"},
      {"one", true, 4, 4, 1, "run.x", "run.x_d3plot_stp4.h5"},
      {"padded", true, 0, -1, 1, "run", "run_d3plot_stp{00..11}.h5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir() / "out");
    CommandLineSettings s = settingsFor(c.name == "padded" ? twelveRoot : threeFileRoot);
    s.outbasename = out(c.base);
    s.split = c.split;
    s.beginStep = c.begin;
    s.endStep = c.end;
    s.incrementStep = c.increment;
    const Outcome o = convert(s);
    ASSERT_EQ(o.error, "");
    ASSERT_FALSE(o.summary().empty());
    EXPECT_EQ(o.summary().back(), "  -- " + out(c.h5Line).string());
    std::vector<fs::path> written;
    for (const std::string& name : filesIn(dir() / "out")) written.push_back(out(name));
    // Equality in both directions: a file that is written but not listed fails just as one that is
    // listed but not written.
    EXPECT_THAT(listedFiles(o.summary()), ElementsAreArray(written));
  }
}

TEST_F(Driver, TheDatabaseIsNeverOverwritten) {
  // A root named m.h5: the default output base m names the root as the HDF5 file.
  const fs::path root = write(mixedModel(4, 2), "m.h5");
  const auto before = snapshot(dir() / "db");
  CommandLineSettings s = settingsFor(root);
  // Without a base the path of the database minus its extension is used: m.h5 gives m, and the
  // single HDF5 file would again be m.h5.
  s.outbasename.reset();
  const Outcome o = convert(s);
  EXPECT_EQ(o.error, "The output file '" + (dir() / "db" / "m.h5").string() + "' is the database file '" +
                         root.string() + "': the input is never overwritten. Choose another output name.");
  // The whole folder is compared, so documents left beside the database would be found as well as
  // a changed root or state file.
  EXPECT_EQ(snapshot(dir() / "db"), before);
}

// A run that fails half-way leaves every earlier output as it was, and no
// file of its own.
TEST_F(Driver, AFailedRunLeavesTheEarlierOutputAsItWas) {
  const fs::path root = write(threeFiles(4));  // slots 0 1 | 2 3 | 4 M
  ASSERT_EQ(convert(settingsFor(root)).error, "");
  const auto before = snapshot(dir() / "out");
  ASSERT_THAT(filesIn(dir() / "out"), ElementsAre("run.13.xdmf", "run.23.xdmf", "run.33.xdmf", "run.h5"));
  // The file of step 4 cannot be made: the split run fails there, after the
  // documents and the files of steps 0 to 3 were begun.
  fs::create_directories(out("run_d3plot_stp4.h5"));
  // Same base as the first run: the split run has documents of the same names, so it would replace
  // them if its output were put in place early.
  CommandLineSettings s = settingsFor(root);
  s.split = true;
  const Outcome o = convert(s);
  EXPECT_EQ(o.error, "korvelqd::io::h5::Exporter::openFile_: Operation failed! Cannot create file '" +
                         out("run_d3plot_stp4.h5").string() + "': Is a directory");
  // The blocking folder was made by the test and is not in the snapshot, so it has to go before
  // the comparison.
  fs::remove(out("run_d3plot_stp4.h5"));
  EXPECT_EQ(snapshot(dir() / "out"), before);
}

TEST_F(Driver, StateRangeSelectsTheExportedStatesAndSkipsEndMarkerSlots) {
  const fs::path root = write(threeFiles(4));  // slots 0 1 | 2 3 | 4 M
  struct Case {
    std::int32_t begin, end, increment;
    std::string rangeLine;
    std::vector<std::string> steps;
  };
  // Bounds outside the family are brought back: a begin past the last slot (9) or below 0 (-4)
  // counts as 0, and an end of 100 becomes slot 5. The range line shows begin, stride if it is not
  // 1, and end.
  const Case cases[] = {
      {0, -1, 1, "[0:5]", {"d3plot_stp0", "d3plot_stp1", "d3plot_stp2", "d3plot_stp3", "d3plot_stp4"}},
      {9, 3, 1, "[0:3]", {"d3plot_stp0", "d3plot_stp1", "d3plot_stp2", "d3plot_stp3"}},
      {1, 100, 1, "[1:5]", {"d3plot_stp1", "d3plot_stp2", "d3plot_stp3", "d3plot_stp4"}},
      {0, -1, 3, "[0:3:5]", {"d3plot_stp0", "d3plot_stp3"}},
      {-4, 5, 2, "[0:2:5]", {"d3plot_stp0", "d3plot_stp2", "d3plot_stp4"}},
      {3, 3, 1, "[3:3]", {"d3plot_stp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rangeLine);
    fs::remove_all(dir() / "out");
    CommandLineSettings s = settingsFor(root);
    s.beginStep = c.begin;
    s.endStep = c.end;
    s.incrementStep = c.increment;
    const Outcome o = convert(s);
    ASSERT_EQ(o.error, "");
    const std::vector<std::string> summary = o.summary();
    // Guards the indexed lines below: a shorter summary ends the test here instead of being read
    // past its end.
    ASSERT_GE(summary.size(), 4u);
    EXPECT_EQ(summary[2], "  -- actual no. of states found: " + std::to_string(c.steps.size()));
    EXPECT_EQ(summary[3], "  -- state range: " + c.rangeLine);
    EXPECT_THAT(stepGroups(out("run.h5")), ElementsAreArray(c.steps));
  }
}

// Step names are padded to the digits of the last state exported, not of the
// end of the range.
TEST_F(Driver, StepNamesArePaddedToTheLastExportedState) {
  const fs::path root = write(mixedModel(4, 12));
  struct Case {
    std::int32_t begin, end, increment, timeStep;
    std::vector<std::string> steps;
  };
  // Range 0 to 10 with stride 3 ends at state 9, so one digit is enough although the end has two.
  // Range 2 to 11 with stride 4 ends at 10 and needs two: 02, 06, 10.
  const Case cases[] = {
      {-1, 10, 3, -1, {"0", "3", "6", "9"}},
      {2, 11, 4, -1, {"02", "06", "10"}},
      {1, 9, 1, -1, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {-1, -1, 1, 9, {"0"}},  // a single grid is step 0, padded for state 9
  };
  for (const Case& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(c.steps.back() + (split ? " split" : ""));
      fs::remove_all(dir() / "out");
      CommandLineSettings s = settingsFor(root);
      s.beginStep = c.begin;
      s.endStep = c.end;
      s.incrementStep = c.increment;
      s.timeStep = c.timeStep;
      s.split = split;
      const Outcome o = convert(s);
      ASSERT_EQ(o.error, "");
      std::vector<std::string> expected;
      // A single time step is one grid in run.h5 even when split files are asked for, so both
      // values of `split` go to the other branch in that case.
      if (split && c.timeStep < 0) {
        for (const std::string& step : c.steps) {
          const fs::path file = out("run_d3plot_stp" + step + ".h5");
          EXPECT_TRUE(fs::exists(file)) << file;
          if (fs::exists(file)) {
            // In a file per step the group is named as step 0, with as many zeros as the file's
            // number has digits: file 06 holds group 00.
            EXPECT_THAT(stepGroups(file), ElementsAre("d3plot_stp" + std::string(step.size(), '0')));
          }
        }
      } else {
        for (const std::string& step : c.steps) expected.push_back("d3plot_stp" + step);
        EXPECT_THAT(stepGroups(out("run.h5")), ElementsAreArray(expected));
      }
      // Padding must agree between the names in the HDF5 files and those in the documents; a
      // difference shows up as a reference without a target.
      for (const char* doc : {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf"})
        EXPECT_THAT(e2e::unresolvedReferences(out(doc)), IsEmpty()) << doc;
    }
  }
}

// A part title that is not valid UTF-8 gives part fields whose references
// resolve in every document; a valid UTF-8 title is kept as it is.
TEST_F(Driver, PartTitlesThatAreNoValidUtf8GiveReferencesThatResolve) {
  fixture::D3plotWriter w = mixedModel(8, 2);
  // mixedModel has already stored a header and three part titles. They are dropped first, so that
  // the new titles are not added beside them.
  w.model.titles.records.clear();
  w.model.titles.header("driver model");
  // The first two titles hold single Latin-1 bytes (F6 and E4), the first also the control
  // character 01, and the third is valid UTF-8. The literals are split because a following c would
  // be read as a further hex digit of the escape.
  w.model.titles.parts({{1, "Bl\xF6\x01" "ck"}, {2, "Pl\xE4te"}, {3, "Tr\xC3\xA4ger"}});
  const fs::path root = write(w);
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    const Outcome o = convertAfresh(root, split);
    ASSERT_EQ(o.error, "");
    for (const char* doc : {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf"}) {
      EXPECT_EQ(xdmftest::xmllintErrors(out(doc)), "") << doc;
      EXPECT_THAT(e2e::unresolvedReferences(out(doc)), IsEmpty()) << doc;
    }
    const h5test::Reader h5(out(split ? "run_d3plot_stp0.h5" : "run.h5"));
    const auto partNames = [&](const char* id) {
      return h5.children(std::string("/d3plot_stp0/fields") + id + "/cell/scalar");
    };
    // Byte F6 becomes the UTF-8 form of the same letter, C3 B6. The control character, which XML
    // 1.0 does not allow, becomes the replacement character EF BF BD. In the third title the bytes
    // C3 A4 stay as they are and are not converted a second time.
    EXPECT_THAT(partNames("33"), testing::Contains(HasSubstr("(Bl\xC3\xB6\xEF\xBF\xBD" "ck")));
    EXPECT_THAT(partNames("23"), testing::Contains(HasSubstr("(Pl\xC3\xA4te")));
    EXPECT_THAT(partNames("13"), testing::Contains(HasSubstr("(Tr\xC3\xA4ger")));
  }
}

TEST_F(Driver, TheFirstExportedStateHoldsGridAndPartsAndLaterStatesLinkToIt) {
  // The range begins at state 2, the first of the second family file.
  const fs::path root = write(threeFiles(4));
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    fs::remove_all(dir() / "out");
    CommandLineSettings s = settingsFor(root);
    // With a begin other than 0 the data shared by the steps cannot lie in step 0; the links have
    // to lead to the first step that is really exported.
    s.beginStep = 2;
    s.split = split;
    const Outcome o = convert(s);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.summary().at(2), "  -- actual no. of states found: 3");
    const std::string gridGroups[] = {"grid13", "grid23", "grid33"};
    const std::string partFields[] = {"fields13/cell/scalar/PartID", "fields23/cell/scalar/PartID",
                                      "fields33/cell/scalar/PartID"};
    if (!split) {
      const h5test::Reader h5(out("run.h5"));
      EXPECT_THAT(stepGroups(out("run.h5")), ElementsAre("d3plot_stp2", "d3plot_stp3", "d3plot_stp4"));
      for (const std::string step : {"/d3plot_stp3/", "/d3plot_stp4/"}) {
        for (const std::string& grid : gridGroups) {
          // A hard link means that the grid itself is stored in step 2. The later steps have soft
          // links, which name the path within the same file.
          EXPECT_EQ(h5.linkType("/d3plot_stp2/" + grid), H5L_TYPE_HARD);
          EXPECT_EQ(h5.softTarget(step + grid), "/d3plot_stp2/" + grid);
        }
        for (const std::string& part : partFields)
          EXPECT_EQ(h5.softTarget(step + part), "/d3plot_stp2/" + part);
        // Beam lengths are treated like grid and parts: stored once and linked from the later
        // steps.
        EXPECT_EQ(h5.softTarget(step + "fields13/cell/scalar/BEAM_length"),
                  "/d3plot_stp2/fields13/cell/scalar/BEAM_length");
      }
    } else {
      EXPECT_FALSE(fs::exists(out("run_d3plot_stp1.h5")));
      for (const char* file : {"run_d3plot_stp3.h5", "run_d3plot_stp4.h5"}) {
        const h5test::Reader h5(out(file));
        // Across files the link is external. It names the target file without a folder, so the
        // files of a run can be moved together. The group is step 0 on both sides because a file
        // per step names its group so.
        for (const std::string& grid : gridGroups)
          EXPECT_EQ(h5.externalTarget("/d3plot_stp0/" + grid),
                    std::make_pair(std::string("run_d3plot_stp2.h5"), "/d3plot_stp0/" + grid));
      }
    }
    for (const char* doc : {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf"}) {
      const auto root = xdmftest::parse(out(doc));
      const auto steps = root->one("Domain").one("Grid").all("Grid");
      ASSERT_EQ(steps.size(), 3u) << doc;
      // State 2 has time 0.25 x 3 = 0.75 and state 4 has 0.25 x 5 = 1.25: the documents keep the
      // times of the database although the series starts later.
      EXPECT_EQ(steps[0]->one("Time").attr("Value"), "0.75");
      EXPECT_EQ(steps[2]->one("Time").attr("Value"), "1.25");
    }
  }
}

TEST_F(Driver, SlotsAfterAnEndMarkerInTheSameFileAreSkippedEvenWithAValidTime) {
  fixture::D3plotWriter w = mixedModel(4, 3);
  // d3plot01: state 0, a marker slot, state 1 (valid time, skipped), marker;
  // d3plot02: state 2, marker (the slot of d3plot01's own marker counts nowhere).
  w.states.insert(w.states.begin() + 1, fixture::endMarkerSlot(w));
  w.states[3].newFile = true;
  const fs::path root = write(w);
  const Outcome o = convert(settingsFor(root));
  ASSERT_EQ(o.error, "");
  // Five slots count: three in the first file, then state 2 and the last marker. State 1 in slot 2
  // comes after a marker and is left out, which leaves two states.
  EXPECT_THAT(o.summary(), testing::IsSupersetOf({std::string("  -- max. no. of states found:   5"),
                                                  std::string("  -- actual no. of states found: 2"),
                                                  std::string("  -- state range: [0:4]")}));
  const h5test::Reader h5(out("run.h5"));
  // Step numbers are slot numbers, so state 2 in slot 3 becomes step 3, with its own time of 0.75.
  EXPECT_THAT(stepGroups(out("run.h5")), ElementsAre("d3plot_stp0", "d3plot_stp3"));
  EXPECT_EQ(h5.time("/d3plot_stp3"), timeOf(2));
}

TEST_F(Driver, ADatabaseOfOneStateIsExportedAsASingleGrid) {
  fixture::D3plotWriter w = mixedModel(8, 1);
  // Without the end marker the family has exactly one slot, and a single slot is exported as one
  // grid instead of a series.
  w.family.endMarkers = false;
  const fs::path root = write(w, "run.d3plot");
  CommandLineSettings s = settingsFor(root);
  s.outbasename.reset();  // the database path without its extension
  const Outcome o = convert(s);
  ASSERT_EQ(o.error, "");
  const fs::path db = dir() / "db";
  // For a single grid the count of states found stays at 0 and the range line is absent; both are
  // counted for a series only.
  EXPECT_THAT(o.summary(), ElementsAre("State information:", "  -- max. no. of states found:   1",
                                       "  -- actual no. of states found: 0", "", "Output written to: ",
                                       "  -- " + (db / "run.13.xdmf").string(),
                                       "  -- " + (db / "run.23.xdmf").string(),
                                       "  -- " + (db / "run.33.xdmf").string(),
                                       "  -- " + (db / "run.h5").string()));
  const h5test::Reader h5(db / "run.h5");
  EXPECT_THAT(stepGroups(db / "run.h5"), ElementsAre("d3plot_stp0"));
  EXPECT_THAT(h5.children("/d3plot_stp0"), testing::IsSupersetOf({"grid13", "grid23", "grid33"}));
  // No part fields in a single-grid export.
  EXPECT_FALSE(h5.exists("/d3plot_stp0/fields33/cell/scalar/PartID"));
  const auto doc = xdmftest::parse(db / "run.33.xdmf");
  // The grid of the document has no GridType, so it is a plain grid and not a collection over
  // time.
  EXPECT_EQ(doc->one("Domain").one("Grid").attr("GridType"), "(absent)");
}

TEST_F(Driver, AGivenTimeStepIsExportedAloneAsASingleGrid) {
  const fs::path root = write(threeFiles(4));  // slots 0 1 | 2 3 | 4 M
  CommandLineSettings s = settingsFor(root);
  // Picks one slot in the middle of a family, here the first of the second state file, so the slot
  // number has to be turned into a place in another file than the first.
  s.timeStep = 2;
  const Outcome o = convert(s);
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(o.block("Options:"), ElementsAre("Options:", "  -- timeStep:    2", "  -- split files: false"));
  EXPECT_THAT(o.summary(), ElementsAre("State information:", "  -- max. no. of states found:   6",
                                       "  -- actual no. of states found: 0", "", "Output written to: ",
                                       "  -- " + out("run.13.xdmf").string(),
                                       "  -- " + out("run.23.xdmf").string(),
                                       "  -- " + out("run.33.xdmf").string(),
                                       "  -- " + out("run.h5").string()));
  // Slot 2 is the third state: every node moved by 2 in x.
  const h5test::Reader h5(out("run.h5"));
  const std::vector<double> moved =
      h5.read<double>("/d3plot_stp0/fields33/node/vector/Displacement", H5T_NATIVE_DOUBLE);
  // The solid mesh has eight nodes with three components each. The assertion comes before the loop
  // so that a dataset of another length is not taken for correct.
  ASSERT_EQ(moved.size(), 24u);
  for (std::size_t k = 0; k < moved.size(); ++k) EXPECT_EQ(moved[k], k % 3 == 0 ? 2.0 : 0.0) << k;
  // The state's fields and global values, but no part or beam fields.
  EXPECT_THAT(h5.read<double>("/d3plot_stp0/fields33/grid/scalar/time", H5T_NATIVE_DOUBLE),
              ElementsAre(timeOf(2)));
  EXPECT_TRUE(h5.exists("/d3plot_stp0/fields13/cell/scalar/Axial force"));
  for (const char* grid : {"13", "23", "33"})
    EXPECT_FALSE(h5.exists(std::string("/d3plot_stp0/fields") + grid + "/cell/scalar/PartID")) << grid;
  EXPECT_FALSE(h5.exists("/d3plot_stp0/fields13/cell/scalar/BEAM_length"));
}

TEST_F(Driver, VerboseRunReportsTheRigidBodiesOfTheArbitraryNumbering) {
  // One rigid body beside the three parts: NGLBV 6 + 7 x 4.
  fixture::D3plotWriter w = withNumbering(mixedModel(4, 2), 1);
  // One body more makes 6 + 7 x 4 = 34 global values. The first 27 keep their values and the seven
  // new ones are 1. Without them the states would be shorter than the numbering's header demands.
  for (auto& st : w.states) st.globals.resize(34, 1.0);
  const fs::path root = write(w);
  CommandLineSettings s = settingsFor(root);
  s.verbose = true;
  const Outcome o = convert(s);
  ASSERT_EQ(o.error, "");
  // The number follows from the count of global values: (34 - 6) / 7 = 4 bodies, less the three
  // parts, leaves 1.
  EXPECT_THAT(o.lines(), testing::Contains("numRbs (calculated) = 1"));
  EXPECT_LT(o.out.find("numRbs (calculated) = 1"), o.out.find("Additional ASCII Data: "));
  // The numbering goes into the first output file.
  const h5test::Reader h5(out("run.h5"));
  EXPECT_EQ(h5.read<std::int64_t>("/narbs/NUSERN", H5T_NATIVE_INT64).front(), 101);
  // The rigid body's global values follow those of the three parts.
  EXPECT_TRUE(h5.exists("/d3plot_stp1/fields33/grid/scalar/kinetic energy(RBS_0)"));
  // One rigid body gives index 0 alone; a second name would mean that a part was counted as a
  // rigid body.
  EXPECT_FALSE(h5.exists("/d3plot_stp1/fields33/grid/scalar/kinetic energy(RBS_1)"));
}

TEST_F(Driver, TheNumberingGoesIntoTheFirstFileWritten) {
  const fs::path root = write(withNumbering(threeFiles(4)));  // slots 0 1 | 2 3 | 4 M
  struct Case {
    bool split;
    std::int32_t begin;
    std::string holder;
    std::vector<std::string> files;
  };
  const std::vector<std::string> docs = {"run.13.xdmf", "run.23.xdmf", "run.33.xdmf"};
  // Puts the documents in front of the HDF5 files. This is also the sorted order that filesIn
  // returns, as '1' to '3' come before 'h' and '.' before '_'.
  const auto with = [&docs](std::vector<std::string> h5) {
    h5.insert(h5.begin(), docs.begin(), docs.end());
    return h5;
  };
  // `holder` is the file that must have the numbering. For a split series that starts at slot 3 it
  // is the file of step 3, since no file of step 0 exists.
  const Case cases[] = {
      {false, 3, "run.h5", with({"run.h5"})},
      {true, 0, "run_d3plot_stp0.h5",
       with({"run_d3plot_stp0.h5", "run_d3plot_stp1.h5", "run_d3plot_stp2.h5", "run_d3plot_stp3.h5",
             "run_d3plot_stp4.h5"})},
      {true, 3, "run_d3plot_stp3.h5", with({"run_d3plot_stp3.h5", "run_d3plot_stp4.h5"})},
      // Slot 5 holds the end marker of the last file: the one file written is that of slot 4.
      {true, 4, "run_d3plot_stp4.h5", with({"run_d3plot_stp4.h5"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    fs::remove_all(dir() / "out");
    CommandLineSettings s = settingsFor(root);
    s.split = c.split;
    s.beginStep = c.begin;
    const Outcome o = convert(s);
    ASSERT_EQ(o.error, "");
    EXPECT_THAT(filesIn(dir() / "out"), ElementsAreArray(c.files));
    const h5test::Reader h5(out(c.holder));
    // All ten user numbers, read back in node order. The second array confirms that the part
    // numbers went into the same file.
    EXPECT_EQ(h5.read<std::int64_t>("/narbs/NUSERN", H5T_NATIVE_INT64),
              std::vector<std::int64_t>({101, 102, 103, 104, 105, 106, 107, 108, 109, 110}));
    EXPECT_EQ(h5.read<std::int64_t>("/narbs/NSRMU", H5T_NATIVE_INT64), std::vector<std::int64_t>({1, 2, 3}));
  }
}

namespace {

// Three nodes and a triangle with the boundary-element surface of five nodes,
// a triangle of part 2 and a quadrilateral of part 1 (15 displacement words,
// 6 surface-current words and 2 scalar words per state).
fixture::D3plotWriter bemModel(int wordSize, int numStates) {
  fixture::D3plotWriter w(wordSize);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  // A shell has four node places; the triangle repeats its last node. The surface's triangle below
  // does the same and gives its part in the fifth place.
  w.model.shells = {{{1, 2, 3, 3}, 1}};
  w.model.titles.header("bem model");
  w.model.titles.parts({{1, "plate"}, {2, "coil"}});
  // Part 2 has elements on the surface only: the control words count it too.
  w.set(fixture::cw::NMMAT, 2);
  fixture::BemSurface surface;
  surface.sizePerComponent = 2;
  surface.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  surface.elements = {{1, 2, 3, 3, 2}, {2, 5, 3, 4, 1}};
  surface.codes = {1018, 35};
  w.model.multiSolver = {fixture::emBem(surface)};
  for (int s = 0; s < numStates; ++s) {
    fixture::State st;
    st.time = 0.25 * (s + 1);
    // Six values without any per part: the two parts have no global values of their own here.
    st.globals.assign(6, 0.0);
    st.displacements = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    std::vector<double> words;
    // 15 + 6 + 2 = 23 words. State s starts at 100 x s, so a value tells its state and its place:
    // 207 is word 7 of state 2.
    for (int k = 0; k < 23; ++k) words.push_back(s * 100.0 + k);
    st.multiSolver = {words};
    w.states.push_back(st);
  }
  return w;
}

}  // namespace

TEST_F(Driver, MultiSolverBlocksWriteTheirStepsAndListTheirFiles) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    // Removes the scratch folder itself with database and output; write and settingsFor create
    // what they need again.
    fs::remove_all(dir());
    const fs::path root = write(bemModel(4, 3));
    CommandLineSettings s = settingsFor(root);
    s.split = split;
    s.verbose = true;
    const Outcome o = convert(s);
    ASSERT_EQ(o.error, "");
    EXPECT_THAT(o.lines(), testing::Contains("Multi-solver data:"));
    // Three states and the last marker give 4 slots. The boundary-element output follows the main
    // output in the list and has its own base "_bem" and its own step prefix, "step".
    EXPECT_THAT(o.summary(),
                ElementsAre("State information:", "  -- max. no. of states found:   4",
                            "  -- actual no. of states found: 3", "  -- state range: [0:3]", "",
                            "Output written to: ", "  -- " + out("run.23.xdmf").string(),
                            "  -- " + out(split ? "run_d3plot_stp{0..2}.h5" : "run.h5").string(),
                            "  -- " + out("run_bem.23.xdmf").string(),
                            "  -- " + out(split ? "run_bem_step{0..2}.h5" : "run_bem.h5").string()));
    std::vector<fs::path> written;
    for (const std::string& name : filesIn(dir() / "out")) written.push_back(out(name));
    EXPECT_THAT(listedFiles(o.summary()), ElementsAreArray(written));
    EXPECT_EQ(xdmftest::xmllintErrors(out("run_bem.23.xdmf")), "");
    // Every exported state once, though the shell mesh and the surface share it.
    const auto doc = xdmftest::parse(out("run_bem.23.xdmf"));
    // Three steps for three states: a surface written once for each of the two users of a state
    // would give six.
    EXPECT_EQ(doc->one("Domain").one("Grid").all("Grid").size(), 3u);
  }
}

TEST_F(Driver, ASingleStateRunWritesAndListsNoBoundaryElementFile) {
  fixture::D3plotWriter w = bemModel(8, 1);
  // One slot without a marker leads to the single-grid export, which leaves the boundary-element
  // surface out. Neither its files nor lines for them may appear.
  w.family.endMarkers = false;
  const Outcome o = convert(settingsFor(write(w)));
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(filesIn(dir() / "out"), ElementsAre("run.23.xdmf", "run.h5"));
  EXPECT_THAT(o.summary(), ElementsAre("State information:", "  -- max. no. of states found:   1",
                                       "  -- actual no. of states found: 0", "", "Output written to: ",
                                       "  -- " + out("run.23.xdmf").string(), "  -- " + out("run.h5").string()));
}

// A dot in the output name is part of the name: two versions of a case keep
// their own files, and the boundary-element output has files of its own.
TEST_F(Driver, EveryFileOfARunHasItsOwnName) {
  const fs::path root = write(bemModel(4, 3));
  // The names differ only after the dot. If the dot were taken for the start of an extension, both
  // runs would write to the same files and the second would replace the first.
  const std::vector<std::string> names = {"case_v1.0", "case_v1.1"};
  for (const std::string& name : names) {
    CommandLineSettings s = settingsFor(root);
    s.outbasename = out(name);
    const Outcome o = convert(s);
    ASSERT_EQ(o.error, "") << name;
  }
  std::vector<std::string> expected;
  // The suffixes are in sorted order ('.' comes before '_'), so the list can be compared with
  // filesIn without sorting.
  for (const std::string& name : names)
    for (const char* file : {".23.xdmf", ".h5", "_bem.23.xdmf", "_bem.h5"}) expected.push_back(name + file);
  EXPECT_THAT(filesIn(dir() / "out"), ElementsAreArray(expected));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    for (const std::string& doc : {name + ".23.xdmf", name + "_bem.23.xdmf"}) {
      // Both runs are finished before the first one's files are looked at, so a second run that
      // damaged them would be noticed here.
      xdmftest::expectReferencesResolve(out(doc));
      EXPECT_EQ(xdmftest::parse(out(doc))->one("Domain").one("Grid").all("Grid").size(), 3u) << doc;
    }
    EXPECT_THAT(stepGroups(out(name + ".h5")), ElementsAre("d3plot_stp0", "d3plot_stp1", "d3plot_stp2"));
  }
}

namespace {

// The stream is a temporary and is closed at the end of the statement, so the text is on disk when
// the function returns.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A parameter file naming `spcforc`, with the default force (0, 0, -1).
std::string parameterText(const fs::path& spcforc) {
  // The path goes into the JSON text as it is, so it must not contain quotes or backslashes.
  return R"({"acomment": "test", "spcforc": {"file_acomment": "", "file": ")" + spcforc.string() +
         R"(", "default_force_acomment": "", "default_force": [0.0, 0.0, -1.0]}})";
}

}  // namespace

TEST_F(Driver, SpcforcForcesGoToTheSolidMeshOfEverySeriesState) {
  // Solid nodes 1 to 8 are the solid mesh's nodes 0 to 7; the file lists nodes
  // 1 and 5 by their user numbers (101 and 105 with arbitrary numbering).
  for (bool numbering : {false, true}) {
    SCOPED_TRACE(numbering);
    fs::remove_all(dir());
    const fixture::D3plotWriter w = numbering ? withNumbering(threeFiles(4)) : threeFiles(4);
    // User numbers are the internal ones plus 100 when the numbering is present. The same two
    // nodes are meant in both passes, so the expected forces do not change.
    const int user = numbering ? 100 : 0;
    const fs::path root = write(w);
    // One time block at 0 with two of the ten nodes; the other nodes of the mesh have to get the
    // default force of the parameter file.
    writeText(dir() / "db" / "spcforc",
              " output at time =  0.00000E+00\n"
              " node=" + std::to_string(user + 1) + " local x,y,z forces =  1.0 2.0 3.0\n"
              " node=" + std::to_string(user + 5) + " local x,y,z forces =  4.0 5.0 6.0\n"
              "\n");
    writeText(dir() / "db" / "ascii.json", parameterText(dir() / "db" / "spcforc"));
    CommandLineSettings s = settingsFor(root);
    s.addon = dir() / "db" / "ascii.json";
    const Outcome o = convert(s);
    ASSERT_EQ(o.error, "");
    EXPECT_THAT(o.block("Additional ASCII Data: "),
                ElementsAre("Additional ASCII Data: ",
                            "  -- spcforc: " + (dir() / "db" / "spcforc").string()));

    const h5test::Reader h5(out("run.h5"));
    const std::string path = "fields33/node/vector/SPCFORC";
    std::vector<double> expected;
    // Node 1 is entry 0 and node 5 is entry 4 of the mesh. The other six entries have the default
    // (0, 0, -1), which gives 24 values in all.
    for (int k = 0; k < 8; ++k) {
      const std::array<double, 3> f = k == 0 ? std::array<double, 3>{1, 2, 3}
                                      : k == 4 ? std::array<double, 3>{4, 5, 6}
                                               : std::array<double, 3>{0, 0, -1};
      expected.insert(expected.end(), f.begin(), f.end());
    }
    EXPECT_EQ(h5.read<double>("/d3plot_stp0/" + path, H5T_NATIVE_DOUBLE), expected);
    // Later states of the same spcforc time link to the step that holds the forces.
    for (const char* step : {"/d3plot_stp1/", "/d3plot_stp4/"})
      EXPECT_EQ(h5.softTarget(step + path), "/d3plot_stp0/" + path);
    // The shell has nodes 2, 9, 10 and 3, none of which is in the file, and its mesh gets no force
    // field at all, not even one of default values.
    EXPECT_FALSE(h5.exists("/d3plot_stp0/fields23/node/vector/SPCFORC"));

    // A single state gets no ASCII data.
    fs::remove_all(dir() / "out");
    s = settingsFor(root);
    s.addon = dir() / "db" / "ascii.json";
    s.timeStep = 0;
    ASSERT_EQ(convert(s).error, "");
    // The displacement shows that the single grid was written as usual, so the missing force field
    // is not due to an empty output.
    EXPECT_TRUE(h5test::Reader(out("run.h5")).exists("/d3plot_stp0/fields33/node/vector/Displacement"));
    EXPECT_FALSE(h5test::Reader(out("run.h5")).exists("/d3plot_stp0/" + path));
  }
}

TEST_F(Driver, AnUnusableParameterFileIsWarnedAboutAndLeftOut) {
  const fs::path root = write(threeFiles(4));
  // The parameter file itself can be read, but the force file it names does not exist. The
  // conversion must go on without the forces and say so on standard error.
  writeText(dir() / "db" / "ascii.json", parameterText(dir() / "db" / "missing-spcforc"));
  CommandLineSettings s = settingsFor(root);
  s.addon = dir() / "db" / "ascii.json";
  const Outcome o = convert(s);
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(o.stderrText, HasSubstr("(WW) Skipping ASCII Reading. ASCII parser is in bad shape.\n"));
  EXPECT_THAT(o.block("Additional ASCII Data: "), ElementsAre("Additional ASCII Data: ", "  -- NONE"));
  EXPECT_FALSE(h5test::Reader(out("run.h5")).exists("/d3plot_stp0/fields33/node/vector/SPCFORC"));
}

// --- real databases ------------------------------------------------------------------

TEST_F(Driver, DryRunsDescribeEveryRealDatabase) {
  VEXMORA_REQUIRE_DATA();
  for (const std::string& name : testsupport::databaseNames()) {
    SCOPED_TRACE(name);
    const fs::path root = testsupport::dataRoot(name);
    CommandLineSettings s = settingsFor(root);
    s.dry = true;
    const Outcome o = convert(s);
    EXPECT_EQ(o.error, "");
    // Files whose names begin with "d3plot" are counted in the database's folder. The block has
    // one line more than that, its heading.
    std::size_t familyFiles = 0;
    for (const auto& e : fs::directory_iterator(root.parent_path()))
      familyFiles += e.path().filename().string().rfind("d3plot", 0) == 0 ? 1 : 0;
    EXPECT_EQ(o.block("LS-DYNA files: ").size(), familyFiles + 1);
    std::string title = testsupport::reference(name)["control_words"].value("title", "");
    // Drops the trailing blanks. For a title of blanks alone find_last_not_of gives npos, npos + 1
    // is 0, and the whole text is erased.
    title.erase(title.find_last_not_of(' ') + 1);
    EXPECT_THAT(o.lines(), testing::Contains("  -- Title:         " + title));
    EXPECT_EQ(o.lines().back(), "No output generated!");
    // Complete families as LS-DYNA wrote them, and one with gaps in its numbering.
    std::string gaps;
    if (name == "family-order") {
      const std::string dir = root.string();
      // Builds the warning for one gap. The count includes both ends: 03 to 09 are 7 files, 13 to
      // 21 are 9 and 23 to 99 are 77. `before` and `after` are the present files on either side.
      const auto gap = [&](const char* first, const char* last, int count, const char* before,
                           const char* after) {
        gaps += "(WW) d3plot::FileHandler: Family files '" + dir + first + "' to '" + dir + last + "' (" +
                std::to_string(count) + " files) are missing: the states they held are left out, and the " +
                "states of '" + dir + after + "' follow straight on from those of '" + dir + before + "'.\n";
      };
      gap("03", "09", 7, "02", "10");
      gap("13", "21", 9, "12", "22");
      gap("23", "99", 77, "22", "100");
    }
    // For complete families the expected text is empty, so any unexpected warning fails; for the
    // other one the three warnings must come in the order of the file numbers.
    EXPECT_EQ(o.stderrText, gaps);
  }
  EXPECT_THAT(filesIn(dir() / "out"), IsEmpty());
}

TEST_F(Driver, RealDatabaseOfTwoStatesConvertsInBothLayouts) {
  VEXMORA_REQUIRE_DATA();
  const fs::path root = testsupport::dataRoot("beam-ip");
  const nlohmann::json ref = testsupport::reference("beam-ip");
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    const Outcome o = convertAfresh(root, split);
    ASSERT_EQ(o.error, "");
    // The number of states is taken from the reference and not from the converter, so a lost or
    // extra state is noticed.
    EXPECT_EQ(o.summary().at(2),
              "  -- actual no. of states found: " + std::to_string(ref["n_states"].get<int>()));
    EXPECT_EQ(xdmftest::xmllintErrors(out("run.13.xdmf")), "");
  }
}

TEST_F(Driver, RealRootsWithoutTheirFamilyFilesHoldNoStates) {
  VEXMORA_REQUIRE_DATA();
  for (const char* name : {"beam-ip", "thermal-shells", "projectile-double"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir() / "db");
    fs::create_directories(dir() / "db");
    const fs::path root = dir() / "db" / "d3plot";
    // Copies the root file alone. The root holds the model but its states are in the numbered
    // files, so the run finds none and must say so.
    fs::copy_file(testsupport::dataRoot(name), root);
    const Outcome o = convert(settingsFor(root));
    EXPECT_EQ(o.error,
              "convertDatabase: The database '" + root.string() +
                  "' holds no states. Nothing to convert. Abort!");
    EXPECT_THAT(filesIn(dir() / "out"), IsEmpty());
  }
}

TEST_F(Driver, QuantitiesThatTheOutputFlagsSwitchOffAreNoFields) {
  // IOSHL[0] 0: neither shells nor solids write stresses. The solid keeps its
  // plastic strain; the shell its plastic strains, resultants, thickness,
  // element values, strains and internal energy (27 words).
  for (int ws : {4, 8}) {
    SCOPED_TRACE(ws);
    fixture::D3plotWriter w = mixedModel(ws, 2);
    w.set(cw::IOSHL0, 0);
    for (std::size_t s = 0; s < w.states.size(); ++s) {
      // State 0 counts from 10 and state 1 from 20, so a value read from the wrong state or the
      // wrong word differs from the expected one.
      const double v = 10.0 * static_cast<double>(s + 1);
      w.states[s].solids = {{v + 0.5}};
      // The words in file order are 3 + 8 + 3 + 12 + 1 = 27. A reader that still made room for
      // stresses would take each of the later quantities from a wrong place.
      std::vector<double> shell = {v + 1, v + 2, v + 3};         // plastic strain, three surfaces
      for (int k = 0; k < 8; ++k) shell.push_back(v + 4 + k);      // Mx .. Nxy
      shell.insert(shell.end(), {0.25, 0, 0});                     // thickness, element values
      for (int k = 0; k < 12; ++k) shell.push_back(v + 12 + k);   // strains, inner and outer
      shell.push_back(v + 24);                                      // internal energy
      w.states[s].shells = {shell};
    }
    const fs::path root = write(w);
    fs::remove_all(dir() / "out");
    const Outcome o = convert(settingsFor(root));
    ASSERT_EQ(o.error, "");
    const h5test::Reader h5(out("run.h5"));
    const std::string step = "/d3plot_stp1/";
    // Step 1 has v = 20: the solid's word is 20.5, the outer plastic strain v + 3 = 23, Nxy v + 4
    // + 7 = 31, the outer strains v + 18 to v + 23 and the internal energy v + 24 = 44.
    EXPECT_THAT(h5.read<double>(step + "fields33/cell/scalar/PlasticStrain", H5T_NATIVE_DOUBLE),
                ElementsAre(20.5));
    EXPECT_FALSE(h5.exists(step + "fields33/cell/tensor6/Stress"));
    EXPECT_THAT(h5.read<double>(step + "fields23/cell/scalar/PlasticStrain(outer)", H5T_NATIVE_DOUBLE),
                ElementsAre(23));
    EXPECT_THAT(h5.read<double>(step + "fields23/cell/scalar/Nxy", H5T_NATIVE_DOUBLE), ElementsAre(31));
    EXPECT_THAT(h5.read<double>(step + "fields23/cell/tensor6/Strain(outer)", H5T_NATIVE_DOUBLE),
                ElementsAre(38, 39, 40, 41, 42, 43));
    EXPECT_THAT(h5.read<double>(step + "fields23/cell/scalar/Internal energy", H5T_NATIVE_DOUBLE),
                ElementsAre(44));
    EXPECT_FALSE(h5.exists(step + "fields23/cell/tensor6/Stress(mid)"));
    // The other word size writes the same family name, so the old files are removed first.
    fs::remove_all(dir() / "db");
  }
}

TEST_F(Driver, GaussPointStatisticsAndPointFieldsFollowTheSettings) {
  // The beam has two integration points with axial stresses 1 and 3.
  fixture::D3plotWriter w = threeFiles(4);
  // The points' axial stresses 1 and 3 give average 2, so average, minimum and maximum are three
  // different numbers and cannot be mixed up unnoticed.
  for (auto& st : w.states)
    st.beams = {fixture::beamResult({1, 2, 3, 4, 5, 6}, {{1, 2, 3, 4, 5}, {3, 4, 5, 6, 7}})};
  const fs::path root = write(w);
  struct Case {
    bool postprocess, keepGpFields;
    std::map<std::string, double> fields;  // present, with their value; the others absent
  };
  // The two settings are independent: `postprocess` adds the three statistics and `keepGpFields`
  // keeps the point values. With both off no axial stress is written in any form.
  const Case cases[] = {
      {true, false, {{"AVR_Axial stress", 2}, {"MIN_Axial stress", 1}, {"MAX_Axial stress", 3}}},
      {true, true,
       {{"AVR_Axial stress", 2}, {"MIN_Axial stress", 1}, {"MAX_Axial stress", 3}, {"GP0_Axial stress", 1},
        {"GP1_Axial stress", 3}}},
      {false, true, {{"GP0_Axial stress", 1}, {"GP1_Axial stress", 3}}},
      {false, false, {}},
  };
  const char* const names[] = {"AVR_Axial stress", "MIN_Axial stress", "MAX_Axial stress", "GP0_Axial stress",
                               "GP1_Axial stress"};
  for (const Case& c : cases) {
    for (std::int32_t timeStep : {-1, 3}) {  // the series and a single state
      SCOPED_TRACE(std::to_string(c.postprocess) + std::to_string(c.keepGpFields) + std::to_string(timeStep));
      fs::remove_all(dir() / "out");
      CommandLineSettings s = settingsFor(root);
      s.postprocess = c.postprocess;
      s.keepGpFields = c.keepGpFields;
      s.timeStep = timeStep;
      const Outcome o = convert(s);
      ASSERT_EQ(o.error, "");
      const h5test::Reader h5(out("run.h5"));
      // The series has state 3 in step 3, while a single state is written as step 0.
      const std::string group =
          std::string("/d3plot_stp") + (timeStep < 0 ? "3" : "0") + "/fields13/cell/scalar/";
      for (const char* name : names) {
        const auto it = c.fields.find(name);
        // A name that the case does not list must be absent from the file, so a field written
        // against the settings fails the test too.
        if (it == c.fields.end()) {
          EXPECT_FALSE(h5.exists(group + name)) << name;
        } else {
          EXPECT_THAT(h5.read<double>(group + name, H5T_NATIVE_DOUBLE), ElementsAre(it->second)) << name;
        }
      }
      // The axial force is a value of the whole beam and not of a point, so it is there whatever
      // the two settings say. It also shows that the group was written in the case where the five
      // names are absent.
      EXPECT_TRUE(h5.exists(group + "Axial force"));
    }
  }
}
