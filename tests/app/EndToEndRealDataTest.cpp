// The executable against the real LS-DYNA databases (lasso-python test data,
// BSD-3-Clause; ansys example-data, MIT) with the web API stand-in: what the
// readers support converts, in one file and in one file per step, and matches
// the reference values; the rest is refused with an error that names the data,
// while a dry run still describes the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app/ConversionCheck.h"
#include "app/ProgramRun.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/Database.h"
#include "d3plot/FileHandler.h"
#include "d3plot/GridParser.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "io/H5TestSupport.h"
#include "support/ApiStandin.h"
#include "support/DataDir.h"

namespace {

namespace fs = std::filesystem;

// What the converter does with each database of the data folder.
struct Database {
  // The folder below the data directory. It also serves as the test parameter and as the base name
  // of the output, so it must be unique: database() returns the first match.
  std::string name;
  // Selects the suite: true runs the database through Converted, false through Refused. DryRun
  // takes both kinds.
  bool converts = false;
  std::string refused;  // refused: what the error must name, in plain words
};

// Empty until the executable is part of the build.
const char* const kExecutable = e2e::executable();

// The table is a function-local static, built on the first call, so it is ready whenever the
// suites at the end of the file ask for names. References into it stay valid for the whole run.
const std::vector<Database>& databases() {
  static const std::vector<Database> all = {
      {"beam-ip", true, ""},
      {"thermal-shells", true, ""},
      {"tets-degenerate", true, ""},
      {"projectile-double", true, ""},
      {"shells-simple", false, "Shell history variables (NEIPS = 19) are not supported"},
      {"solids-shells-gp", false, "Solid history variables (NEIPH = 1) are not supported"},
      {"family-order", false, "Solid history variables (NEIPH = 1) are not supported"},
      {"sph-r931", false, "SPH particles (NMSPH = 25) are not supported"},
  };
  return all;
}

// Called with true and with false, this splits the table in two without overlap, so a database is
// either converted or refused, not both.
std::vector<std::string> names(bool converts) {
  std::vector<std::string> n;
  for (const Database& d : databases())
    if (d.converts == converts) n.push_back(d.name);
  return n;
}

// The throw on an unknown name is relied on: the coverage test at the end turns it into a failure
// for a folder that has no entry in the table.
const Database& database(const std::string& name) {
  for (const Database& d : databases())
    if (d.name == name) return d;
  throw std::runtime_error("unknown database " + name);
}

// The family of a root: the root, then the files named as the root followed
// by digits, by their number.
std::vector<fs::path> family(const fs::path& root) {
  // The number comes first in the pair so that sorting is numeric: a suffix of 2 goes before a
  // suffix of 10, which a sort by file name would reverse. Equal numbers, such as 1 and 01, fall
  // back to the order of their paths.
  std::vector<std::pair<unsigned long, fs::path>> numbered;
  const std::string stem = root.filename().string();
  for (const auto& e : fs::directory_iterator(root.parent_path())) {
    const std::string n = e.path().filename().string();
    // The size test also drops the root itself. Its suffix would be empty, all_of accepts an empty
    // range, and std::stoul throws on an empty string.
    if (n.size() <= stem.size() || n.compare(0, stem.size(), stem) != 0) continue;
    const std::string digits = n.substr(stem.size());
    if (std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
      numbered.emplace_back(std::stoul(digits), e.path());
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<fs::path> files{root};
  for (const auto& [n, p] : numbered) files.push_back(p);
  return files;
}

// Strips both ends, for the reference's title and version words and for the newline that
// std::ctime appends. For an all-blank text b runs up to e, the second loop stops at once and the
// result is empty.
std::string trimmed(const std::string& s) {
  // A NUL is not white space to std::isspace, so it is tested separately. The parameter is
  // unsigned char because a negative value is undefined for std::isspace.
  const auto blank = [](unsigned char c) { return std::isspace(c) || c == '\0'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Gives bare file names of this folder alone, without subfolders. The sort is needed because
// directory_iterator has no defined order, while the callers compare whole lists.
std::vector<fs::path> outputFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".h5" || e.path().extension() == ".xdmf")
      files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  return files;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// The whole model as the database readers give it (they match the reference
// values on all nodes and elements): the source for meshes that hold some of
// the nodes, and for the nodes of each cell.
class ReaderModel : public e2e::ModelData {
 public:
  explicit ReaderModel(const fs::path& root)
      : db_(root), header_(db_.headerParser()), grid_(db_.grid()), states_(db_.states()) {
    // The ids run from 1, not 0: NUMNP = 3 gives {1, 2, 3}. field() hands this full list to the
    // state reader, so its values cover the whole model.
    for (std::int64_t n = 1; n <= header_.header().NUMNP; ++n) nodes_.push_back(n);
  }

  std::vector<double> coordinates() const override { return grid_.coordinates(); }

  // Finds the k-th real state by reading from the first one on, so a late state costs all the
  // reads before it. The result is empty when there are too few states or when the state has no
  // field of this name.
  std::vector<double> field(const std::string& name, std::size_t k) const override {
    const NodeMapView all(nodes_.data(), nodes_.size(), nodes_.size());
    std::size_t seen = 0;
    for (std::int64_t i = 0; i < states_.maxNumStates(); ++i) {
      const d3plot::detail::State s = states_.readState(states_.locate(i), all);
      // The marker time is tested first, so such a slot does not advance the count. With times 0,
      // -999999, 1 and k = 1, the first slot is counted and passed over, the second is skipped
      // uncounted, and the third is taken.
      if (s.time == -999999.0 || seen++ != k) continue;
      for (const auto& f : s.fields)
        if (f->name == name) return f->data;
      // The wanted state was read but lacks the field; later states must not stand in for it.
      break;
    }
    return {};
  }

  std::vector<std::vector<std::uint64_t>> cellNodes(int dimMesh) const override {
    std::vector<std::vector<std::uint64_t>> cells;
    // Cuts a flat array into records of `width` entries and keeps the first `nodes` of each. With
    // width 6 and nodes 2, entries 0 and 1 are kept and 2 to 5 dropped. An incomplete record at
    // the end is ignored.
    const auto add = [&](const std::vector<std::int64_t>& records, std::size_t width, std::size_t nodes) {
      for (std::size_t at = 0; at + width <= records.size(); at += width)
        cells.emplace_back(records.begin() + static_cast<std::ptrdiff_t>(at),
                           records.begin() + static_cast<std::ptrdiff_t>(at + nodes));
    };
    // Both solid-like kinds share one cell list, the NEL8 records before the NELT ones, so this
    // order decides the index of a cell. A dimension other than 1, 2 or 3 gives an empty list.
    if (dimMesh == 3) {
      add(grid_.connectivityNEL8(), 9, 8);
      add(grid_.connectivityNELT(), 9, 8);
    } else if (dimMesh == 2) {
      add(grid_.connectivityNEL4(), 5, 4);
    } else if (dimMesh == 1) {
      add(grid_.connectivityNEL2(), 6, 2);
    }
    return cells;
  }

 private:
  // Must stay the first member: the three references below are obtained from it, and members are
  // initialized in the order of their declaration.
  d3plot::Database db_;
  const d3plot::HeaderParser& header_;
  const GridParser& grid_;
  const d3plot::StateParser& states_;
  std::vector<std::int64_t> nodes_;
};

// A scratch folder, the stand-in of the web API and the executable.
class EndToEnd : public h5test::ScratchDir, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    if (*kExecutable == 0) GTEST_SKIP() << "the executable is not built";
    if (testsupport::dataDir().empty())
      GTEST_SKIP() << "real databases not found at " VEXMORA_DATA_DIR ", skipped";
    api_ = std::make_unique<testsupport::ApiStandin>();
  }

  e2e::ProgramRun run(const std::vector<std::string>& args) const {
    return e2e::runProgram(kExecutable, args, api_->environment(), dir());
  }

  fs::path root() const { return testsupport::dataRoot(GetParam()); }
  fs::path outBase() const { return dir() / GetParam(); }

 private:
  std::unique_ptr<testsupport::ApiStandin> api_;
};

const std::string kTermination = "N O R M A L   T E R M I N A T I O N";

class Converted : public EndToEnd {
 protected:
  // Runs the program once, then checks from the outside in: exit status and messages, the set of
  // files, and finally their content against both the reference values and the readers. A nonzero
  // status stops it early, as there would be no output to compare.
  void convertAndCheck(bool split) {
    std::vector<std::string> args{root().string(), "-o", outBase().string()};
    if (split) args.push_back("-s");
    const e2e::ProgramRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_TRUE(r.errLines("(EE)").empty()) << r.err;
    EXPECT_NE(r.out.find(kTermination), std::string::npos) << r.out;

    const nlohmann::json ref = testsupport::reference(GetParam());
    // The last step counts from 0: n_states = 3 gives 2, so a split run must write steps 0, 1 and
    // 2. The reference needs at least one state, since the unsigned subtraction would wrap at 0.
    const e2e::OutputLayout layout{outBase(), split, ref["n_states"].get<std::uint64_t>() - 1};
    std::vector<fs::path> h5;
    for (std::uint64_t k = 0; k <= (split ? layout.lastStep : 0); ++k) h5.push_back(layout.h5File(k));
    std::vector<fs::path> written = outputFiles(dir());
    // Leaves the .h5 names, so .xdmf files play no part in this comparison. The lists must be
    // equal, so a surplus file fails as much as a missing one, and the names must sort in step
    // order.
    written.erase(std::remove_if(written.begin(), written.end(),
                                 [](const fs::path& p) { return p.extension() != ".h5"; }),
                  written.end());
    EXPECT_EQ(written, h5);

    const ReaderModel model(root());
    // The differences are collected rather than asserted one by one, so a failure shows all that
    // were found in this mode.
    const std::vector<std::string> problems = e2e::checkConversion(ref, layout, &model);
    EXPECT_TRUE(problems.empty()) << GetParam() << (split ? " (split)" : " (one file)") << ": "
                                  << problems.size() << " differences\n" << joined(problems);
  }
};

TEST_P(Converted, OneFileMatchesTheReference) { convertAndCheck(false); }

TEST_P(Converted, FilePerStepMatchesTheReference) { convertAndCheck(true); }

class Refused : public EndToEnd {};

// Uses the same arguments as the one-file conversion, so the refusal comes from the data alone.
// The assertion on exactly one error line also makes front() valid.
TEST_P(Refused, EndsWithAnErrorNamingTheUnsupportedData) {
  const e2e::ProgramRun r = run({root().string(), "-o", outBase().string()});
  EXPECT_EQ(r.status, 1) << r.describe();
  const std::vector<std::string> errors = r.errLines("(EE) ");
  ASSERT_EQ(errors.size(), 1u) << r.err;
  EXPECT_NE(errors.front().find(database(GetParam()).refused), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find(kTermination), std::string::npos) << r.out;
  // Nothing that could pass for a conversion is left behind.
  EXPECT_EQ(outputFiles(dir()), std::vector<fs::path>{});
}

// A dry run describes every database whose root reads: the family files in
// their order and the file information; it writes no output.
class DryRun : public EndToEnd {};

// The position `at` only moves forward, so a file listed too early is not found and the order of
// the family is checked along with its presence.
TEST_P(DryRun, DescribesTheDatabaseAndWritesNothing) {
  const e2e::ProgramRun r = run({root().string(), "-d", "-o", outBase().string()});
  std::size_t at = r.out.find("LS-DYNA files: ");
  ASSERT_NE(at, std::string::npos) << r.describe();
  for (const fs::path& f : family(root())) {
    const std::size_t next = r.out.find("  -- \"" + f.string() + "\"\n", at);
    ASSERT_NE(next, std::string::npos) << f << " not listed in order\n" << r.out;
    at = next;
  }
  ASSERT_NE(r.out.find("LS-DYNA file information: ", at), std::string::npos) << r.out;

  std::vector<std::string> information;
  if (fs::exists(testsupport::dataDir() / GetParam() / "reference.json")) {
    const nlohmann::json ref = testsupport::reference(GetParam());
    const nlohmann::json& cw = ref["control_words"];
    // std::ctime takes a pointer, hence the variable. It formats in the local time zone of the
    // test process.
    std::time_t runtime = cw["runtime"].get<std::time_t>();
    information = {"Title:         " + trimmed(cw["title"].get<std::string>()),
                   "Version:       " + trimmed(cw["release_version"].get<std::string>()),
                   "Creation date: " + trimmed(std::ctime(&runtime)),
                   std::string("Format:        ") +
                       (ref["counts"]["wordsize"] == 8 ? "double precision" : "single precision")};
  } else {
    // A database without a reference.json is held to these fixed lines, so a new one of that kind
    // needs its own expectation here.
    information = {"Title:         SPH Unit Test", "Version:       R931"};
  }
  for (const std::string& line : information)
    EXPECT_NE(r.out.find("  -- " + line + "\n"), std::string::npos) << line << "\nin:\n" << r.out;

  const Database& db = database(GetParam());
  if (db.name == "sph-r931") {
    // Its geometry lies behind the SPH block that is not read.
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.err.find("(EE) "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(db.refused), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_NE(r.out.find("No output generated!"), std::string::npos) << r.out;
  }
  EXPECT_EQ(outputFiles(this->dir()), std::vector<fs::path>{});
}

// Every folder of the data directory has its expectation above.
TEST(EndToEndDatabases, EveryDatabaseOfTheDataFolderIsCovered) {
  VEXMORA_REQUIRE_DATA();
  for (const auto& e : fs::directory_iterator(testsupport::dataDir())) {
    if (!fs::exists(e.path() / "d3plot")) continue;
    const std::string name = e.path().filename().string();
    // Checks one direction: a folder without a table entry fails here, an entry without a folder
    // does not.
    EXPECT_NO_THROW(database(name)) << name << " has no expectation in this test";
  }
}

// GoogleTest allows only letters, digits and underscores in these names, so beam-ip becomes
// beam_ip. Two databases that differ just in - and _ would clash.
std::string caseName(const testing::TestParamInfo<std::string>& info) {
  std::string s = info.param;
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

std::vector<std::string> allNames() {
  std::vector<std::string> n;
  for (const Database& d : databases()) n.push_back(d.name);
  return n;
}

INSTANTIATE_TEST_SUITE_P(Databases, Converted, testing::ValuesIn(names(true)), caseName);
INSTANTIATE_TEST_SUITE_P(Databases, Refused, testing::ValuesIn(names(false)), caseName);
INSTANTIATE_TEST_SUITE_P(Databases, DryRun, testing::ValuesIn(allNames()), caseName);

}  // namespace
