// The earlier output a rerun finds: it removes only documents that are
// certainly the base's own and name data it replaces; all else stays, named.
#include "convert/EarlierOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "io/H5TestSupport.h"
#include "support/ErrorText.h"

namespace {

namespace fs = std::filesystem;
using Role = StagedOutput::Role;

// The line on the earlier output of `base` that stays, naming `files`.
std::string staysLine(const std::string& base, const std::string& files) {
  return "Earlier output of '" + base + "' stays, as this run does not replace it: " + files +
         ". Delete it when nothing else needs it.";
}

// What a search finds: the documents that go, by name, and the line on what stays.
struct Found {
  std::vector<std::string> gone;
  std::string stays;
};

class EarlierOutput : public h5test::ScratchDir {
 protected:
  // A document whose data items name `references` ("file.h5:/group/...").
  void document(const std::string& name, const std::vector<std::string>& references) const {
    std::ofstream out(dir() / name);
    out << "<?xml version=\"1.0\" ?>\n<Xdmf Version=\"2.2\">\n<Domain>\n<Grid Name=\"mesh\">\n";
    for (const std::string& r : references)
      out << "<DataItem Dimensions=\"4 3\" NumberType=\"Float\" Precision=\"8\" Format=\"HDF\">\n"
          << r << "\n</DataItem>\n";
    out << "</Grid>\n</Domain>\n</Xdmf>\n";
  }
  void data(const std::string& name) const { std::ofstream(dir() / name) << "data"; }

  // The search of base "run" in the folder, for a run that writes `written`.
  Found earlier(const std::vector<std::string>& written, const StagedOutput::StopCheck& check = {}) const {
    const auto isWritten = [&](const fs::path& path) {
      return path.parent_path() == dir() &&
             std::find(written.begin(), written.end(), path.filename().string()) != written.end();
    };
    Found found;
    const StagedOutput::Earlier e = app::earlierOutputOf(dir() / "run")(isWritten, check);
    for (const StagedOutput::EarlierFile& f : e.files) {
      EXPECT_EQ(f.path.parent_path(), dir());
      EXPECT_EQ(f.role, Role::Document);
      found.gone.push_back(f.path.filename().string());
    }
    std::sort(found.gone.begin(), found.gone.end());
    found.stays = e.stays;
    return found;
  }
  std::string stays(const std::string& files) const { return staysLine((dir() / "run").string(), files); }
};

}  // namespace

TEST_F(EarlierOutput, OnlyTheBasesOwnDocumentsOfDataTheRunReplacesGo) {
  // Base "run": one file, split, and its surface in both modes.
  document("run.33.xdmf", {"run.h5:/d3plot_stp0/grid33/coordinates", "run.h5:/d3plot_stp1/fields33/x"});
  document("run.23.xdmf", {"run_d3plot_stp3.h5:/d3plot_stp3/grid23/coordinates"});
  // Its step 3 stays, but its step 0 is replaced: its data changes under it.
  document("run.13.xdmf", {"run_d3plot_stp3.h5:/d3plot_stp3/grid13/coordinates",
                           "run_d3plot_stp0.h5:/d3plot_stp0/grid13/coordinates"});
  document("run_bem.33.xdmf", {"run_bem.h5:/step0/grid23/coordinates"});
  document("run_bem.13.xdmf", {"run_bem_step2.h5:/step2/grid23/coordinates"});
  for (const char* name : {"run.h5", "run_bem.h5", "run_d3plot_stp0.h5", "run_d3plot_stp3.h5", "run_d3plot_stp4.h5",
                           "run_bem_step2.h5"})
    data(name);
  // Base "run_bem" (one file) and base "run_d3plot_stp7": names like those of "run", the data
  // of the latter named as a step file of "run".
  document("run_bem.23.xdmf", {"run_bem.h5:/d3plot_stp0/grid23/coordinates"});
  document("run_d3plot_stp7.33.xdmf", {"run_d3plot_stp7.h5:/d3plot_stp0/grid33/coordinates"});
  data("run_d3plot_stp7.h5");
  // Another name, naming data the run replaces; one of "run" without data.
  document("other.13.xdmf", {"run.h5:/d3plot_stp0/grid13/coordinates"});
  document("run.43.xdmf", {});
  // Not certainly its own: besides data it replaces, a reference of another spelling or to another file.
  document("run.53.xdmf", {"run.h5:/d3plot_stp0/grid53/coordinates", "./run.h5:/d3plot_stp0/grid53/x"});
  document("run.63.xdmf", {"run.h5:/d3plot_stp0/grid63/coordinates", "run.h5:d3plot_stp0/grid63/x"});
  document("run.73.xdmf", {"run.h5:/d3plot_stp0/grid73/coordinates", "elsewhere.h5:/d3plot_stp0/grid73/x"});
  // The run writes run.03.xdmf anew: it is replaced, not named.
  document("run.03.xdmf", {"run_d3plot_stp6.h5:/d3plot_stp6/grid03/coordinates"});

  const Found found = earlier({"run.h5", "run_bem.h5", "run_d3plot_stp0.h5", "run.03.xdmf"});
  EXPECT_THAT(found.gone, testing::ElementsAre("run.13.xdmf", "run.33.xdmf", "run_bem.33.xdmf"));
  EXPECT_EQ(found.stays, stays("run_d3plot_stp{3,4,7}.h5, run_bem_step2.h5, run.23.xdmf, "
                               "run.43.xdmf, run.53.xdmf, run.63.xdmf, run.73.xdmf, run_bem.13.xdmf, "
                               "run_bem.23.xdmf"));
  // A run that replaces none of it removes nothing.
  const Found none = earlier({});
  EXPECT_THAT(none.gone, testing::IsEmpty());
  EXPECT_EQ(none.stays, stays("run.h5, run_d3plot_stp{0,3,4,7}.h5, run_bem.h5, run_bem_step2.h5, "
                              "run.03.xdmf, run.13.xdmf, run.23.xdmf, run.33.xdmf, run.43.xdmf, run.53.xdmf, "
                              "run.63.xdmf, run.73.xdmf, run_bem.13.xdmf, run_bem.23.xdmf, run_bem.33.xdmf"));
}

TEST_F(EarlierOutput, NothingOfTheBaseInTheFolderNamesNothing) {
  data("other_d3plot_stp0.h5");
  document("other.33.xdmf", {"other_d3plot_stp0.h5:/d3plot_stp0/grid33/coordinates"});
  const Found found = earlier({"run.h5"});
  EXPECT_THAT(found.gone, testing::IsEmpty());
  EXPECT_EQ(found.stays, "");
}

TEST_F(EarlierOutput, AFolderThatCannotBeListedIsAnError) {
  const fs::path missing = dir() / "missing";
  const auto none = [](const fs::path&) { return false; };
  EXPECT_EQ(testsupport::errorOf([&] { app::earlierOutputOf(missing / "run")(none, {}); }),
            "Cannot list the folder '" + missing.string() + "': No such file or directory");
}

// The step files that stay are named by a brace pattern of their numbers, one
// for each series and width of number, after the file of all states of their
// series; the documents follow.
TEST(EarlierOutputStays, NamesStepFilesByPatternsThatExpandToExactlyThem) {
  const auto steps = [](const std::string& base, const std::vector<int>& numbers, int width) {
    std::vector<std::string> names;
    for (const int n : numbers) {
      const std::string digits = std::to_string(n);
      names.push_back(base + std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits + ".h5");
    }
    return names;
  };
  const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<int> upTo22;
  for (int n = 0; n <= 22; ++n) upTo22.push_back(n);
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::string line;
  };
  const std::string model = "run_d3plot_stp";
  const Case cases[] = {
      {"a run of steps and a document", join(steps(model, upTo22, 2), {"run.33.xdmf"}),
       "run_d3plot_stp{00..22}.h5, run.33.xdmf"},
      {"one step", steps(model, {7}, 2), "run_d3plot_stp07.h5"},
      {"a stride", steps(model, {0, 3, 6, 9}, 1), "run_d3plot_stp{0..9..3}.h5"},
      {"no stride", steps(model, {1, 2, 4, 5, 7}, 2), "run_d3plot_stp{01,02,04,05,07}.h5"},
      {"two widths", join(steps(model, {5, 6, 7}, 2), steps(model, {5, 15}, 3)),
       "run_d3plot_stp{05..07}.h5, run_d3plot_stp{005,015}.h5"},
      {"numbers wider than 64 bits",
       {model + "18446744073709551616.h5", model + "00000000000000000000001.h5", model + "9999999999999999999.h5",
        model + "1.h5"},
       "run_d3plot_stp1.h5, run_d3plot_stp9999999999999999999.h5, run_d3plot_stp18446744073709551616.h5, "
       "run_d3plot_stp00000000000000000000001.h5"},
      {"both series, all kinds",
       join(join(steps("run_bem_step", {1, 2, 3}, 1), steps(model, {0, 1}, 1)),
            {"run_bem.33.xdmf", "run.h5", "run_bem.h5", "run.13.xdmf"}),
       "run.h5, run_d3plot_stp{0,1}.h5, run_bem.h5, run_bem_step{1..3}.h5, run.13.xdmf, run_bem.33.xdmf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::earlierOutputStays("out/run", c.files), staysLine("out/run", c.line));
  }
  EXPECT_EQ(app::earlierOutputStays("out/run", {}), "");
}

TEST(DataReferences, AreTheFileAndPathOfEveryDataItem) {
  const fs::path file = fs::temp_directory_path() / ("references." + std::to_string(::getpid()) + ".xdmf");
  std::ofstream(file) << "<Xdmf><DataItem Format=\"HDF\">\n  a b.h5:/g/x\n</DataItem><DataItem>c.h5:d</DataItem>"
                          "<DataItem>1 2 3</DataItem><Time Value=\"0.5\"/><DataItem>e.txt:/f</DataItem></Xdmf>";
  std::vector<app::DataReference> references;
  const auto take = [&references](const app::DataReference& r) { references.push_back(r); };
  ASSERT_TRUE(app::forEachDataReference(file, take));
  // A link, even to a document, is not read.
  const fs::path link = file.string() + ".link";
  fs::create_symlink(file, link);
  EXPECT_FALSE(app::forEachDataReference(link, take));
  fs::remove(link);
  fs::remove(file);
  ASSERT_EQ(references.size(), 3u);
  EXPECT_EQ(references[0].file, "a b.h5");
  EXPECT_EQ(references[0].path, "/g/x");
  EXPECT_EQ(references[1].file, "c.h5");
  EXPECT_EQ(references[1].path, "d");
  EXPECT_EQ(references[2].file, "e.txt");
  EXPECT_EQ(references[2].path, "/f");
  EXPECT_FALSE(app::forEachDataReference(file, take));
}

namespace {

struct Spelling {
  std::string name;
  std::string reference;  // the text of its data item
  bool own;
};

}  // namespace

// A document of the base goes with the data the run replaces only when it
// names it as the converter writes it, read as an XML reader reads it; any
// other spelling of a reference makes it the user's, and it stays.
TEST_F(EarlierOutput, ABaseDocumentInAnotherSpellingIsNotCertainlyItsOwn) {
  const std::string group = ":/d3plot_stp1/grid13/coordinates";
  const std::string folder = dir().filename().string();
  const Spelling cases[] = {
      {"the converter's", "run_d3plot_stp1.h5" + group, true},
      {"CDATA", "<![CDATA[run_d3plot_stp1.h5" + group + "]]>", true},
      {"character reference", "run_d3plot_stp1&#46;h5" + group, true},
      {"comment inside", "run_d3plot_stp1.h5<!-- the first state -->" + group, true},
      {"dot", "./run_d3plot_stp1.h5" + group, false},
      {"absolute", (dir() / "run_d3plot_stp1.h5").string() + group, false},
      {"through the parent", "../" + folder + "/run_d3plot_stp1.h5" + group, false},
      {"no slash after the colon", "run_d3plot_stp1.h5:d3plot_stp1/grid13/coordinates", false},
      {"another group", "run_d3plot_stp1.h5:/step1/grid13/coordinates", false},
      {"a link's name", "soft.hdf:/d3plot_stp1/grid13/coordinates", false},
  };
  data("run_d3plot_stp1.h5");
  for (const Spelling& c : cases) {
    SCOPED_TRACE(c.name);
    // Beside a reference to data the run replaces, in the converter's spelling.
    document("run.13.xdmf", {"run_d3plot_stp1.h5:/d3plot_stp1/grid13/x", c.reference});
    const Found found = earlier({"run_d3plot_stp1.h5"});
    EXPECT_EQ(found.gone, c.own ? std::vector<std::string>{"run.13.xdmf"} : std::vector<std::string>{});
    EXPECT_EQ(found.stays, c.own ? "" : stays("run.13.xdmf"));
  }
}

// A folder, FIFO or link named like a file of the base is the user's: it
// never goes, is not read and is not named.
TEST_F(EarlierOutput, OnlyRegularFilesOfTheBaseAreEarlierOutput) {
  fs::create_directory(dir() / "run_d3plot_stp5.h5");
  std::ofstream(dir() / "run_d3plot_stp5.h5" / "notes.txt") << "the user's notes";
  data("elsewhere.h5");
  fs::create_symlink("elsewhere.h5", dir() / "run_d3plot_stp6.h5");
  ASSERT_EQ(::mkfifo((dir() / "run_d3plot_stp7.h5").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir() / "run.13.xdmf").c_str(), 0600), 0);
  fs::create_directory(dir() / "docs");
  std::ofstream(dir() / "docs" / "run.23.xdmf") << "<Xdmf><DataItem>run.h5:/d3plot_stp0/x</DataItem></Xdmf>\n";
  fs::create_symlink("docs/run.23.xdmf", dir() / "run.23.xdmf");
  fs::create_directory(dir() / "run.33.xdmf");
  data("run_d3plot_stp9.h5");
  const Found found = earlier({"run.h5"});
  EXPECT_THAT(found.gone, testing::IsEmpty());
  EXPECT_EQ(found.stays, stays("run_d3plot_stp9.h5"));
}

// What is not XML that can be read whole in bounded memory, or draws in
// another file, may name other data: the document stays.
TEST_F(EarlierOutput, ADocumentThatCannotBeReadWhollyStays) {
  const std::string reference = "run.h5:/d3plot_stp1/grid13/coordinates";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"entity reference",
       [&](const fs::path& p) {
         std::ofstream(p) << "<!DOCTYPE Xdmf [<!ENTITY data \"run.h5\">]>\n"
                          << "<Xdmf><DataItem>&data;:/d3plot_stp1/grid13/coordinates</DataItem></Xdmf>\n";
       }},
      {"enormous text",
       [&](const fs::path& p) {
         std::ofstream(p) << "<Xdmf><DataItem>" << std::string(std::size_t{2} << 20, ' ') << reference
                          << "</DataItem></Xdmf>\n";
       }},
      {"not well-formed", [&](const fs::path& p) { std::ofstream(p) << "<Xdmf><DataItem>" << reference << "</Xdmf>"; }},
      {"XInclude",
       [&](const fs::path& p) {
         std::ofstream(p) << "<Xdmf xmlns:xi=\"http://www.w3.org/2001/XInclude\"><DataItem>" << reference
                          << "</DataItem><xi:include href=\"part.xml\"/></Xdmf>\n";
       }},
  };
  data("run.h5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(dir() / "run.13.xdmf");
    const Found found = earlier({"run.h5"});
    EXPECT_THAT(found.gone, testing::IsEmpty());
    EXPECT_EQ(found.stays, stays("run.13.xdmf"));
    fs::remove(dir() / "run.13.xdmf");
  }
}

// A stop asked for while a document is read ends the search, also in a
// document far larger than memory.
TEST_F(EarlierOutput, AStopWhileADocumentIsReadEndsTheSearch) {
  data("run.h5");
  {
    std::ofstream out(dir() / "run.13.xdmf");
    out << "<Xdmf>\n";
    for (int i = 0; i < 20000; ++i) out << "<Information Name=\"note\" Value=\"" << i << "\"/>\n";
  }
  fs::resize_file(dir() / "run.13.xdmf", std::uintmax_t{8} << 30);
  // The search asks before the document, then as it reads.
  int asked = 0;
  const auto check = [&asked] {
    if (++asked == 10) throw std::runtime_error("stopped");
  };
  EXPECT_EQ(testsupport::errorOf([&] { earlier({"run.h5"}, check); }), "stopped");
  EXPECT_EQ(asked, 10);
}

namespace {

// How a step file of a test holds its grid and node ids.
enum class Holds { Data, Links, IdLinks, NoHdf5 };

// A step file of the layout the converter writes: its grid group and node
// ids as data (a first step file), or as external links to `linksTo` (only
// the node ids with IdLinks); with NoHdf5 text instead.
void writeStepFile(const fs::path& file, Holds holds, const std::string& linksTo) {
  namespace h5 = korvelqd::io::h5;
  if (holds == Holds::NoHdf5) {
    std::ofstream(file) << "data";
    return;
  }
  const h5::Handle<H5Fclose> f(H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
  ASSERT_TRUE(f.valid()) << file;
  const std::string step = file.filename().string().find("_bem_") != std::string::npos ? "/step0" : "/d3plot_stp0";
  const h5::PropertyList parents(H5Pcreate(H5P_LINK_CREATE));
  ASSERT_GE(H5Pset_create_intermediate_group(parents.get(), 1), 0);
  const h5::Group scalars(H5Gcreate2(f.get(), (step + "/fields33/Node/Scalar").c_str(), parents.get(), H5P_DEFAULT,
                                     H5P_DEFAULT));
  ASSERT_TRUE(scalars.valid());
  const std::string grid = step + "/grid33";
  const std::string ids = step + "/fields33/Node/Scalar/globalDynaNodeIds";
  if (holds == Holds::Data) {
    const h5::Group g(H5Gcreate2(f.get(), grid.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    ASSERT_TRUE(g.valid());
    return;
  }
  if (holds == Holds::Links) {
    ASSERT_GE(H5Lcreate_external(linksTo.c_str(), grid.c_str(), f.get(), grid.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
  }
  ASSERT_GE(H5Lcreate_external(linksTo.c_str(), ids.c_str(), f.get(), ids.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
}

// The line on the step files of `base` that stay with links into the run's files.
std::string linkedLine(const std::string& base, const std::string& links) {
  return "Earlier step files of '" + base + "' stay with links to data this run replaced: " + links +
         ". Through those links they now show this run's grids and constant data: delete them when nothing else "
         "needs them.";
}

}  // namespace

// A step file that stays is named a second time where its external links
// reach a file the run writes: through them it shows the run's grid under
// its own states. Step files whose links reach a file that stays, and those
// a run into one file leaves, are named only as staying.
TEST_F(EarlierOutput, StepFilesThatStayAreNamedWhereTheirLinksReachAFileTheRunWrites) {
  struct StepFile {
    std::string name;
    Holds holds;
    std::string linksTo;
  };
  const auto step = [](int n) { return "run_d3plot_stp" + std::to_string(n) + ".h5"; };
  // Two earlier runs: steps 0 to 5 from 0, steps 6 to 8 from 6.
  std::vector<StepFile> twoRuns;
  for (int n = 0; n <= 8; ++n)
    twoRuns.push_back({step(n), n == 0 || n == 6 ? Holds::Data : Holds::Links, step(n < 6 ? 0 : 6)});
  const std::vector<StepFile> surface = {{"run_bem_step0.h5", Holds::Data, ""},
                                         {"run_bem_step1.h5", Holds::Links, "run_bem_step0.h5"},
                                         {"run_bem_step2.h5", Holds::Links, "run_bem_step0.h5"},
                                         {step(1), Holds::Links, step(0)}};
  const std::string absolute = (dir() / step(0)).string();
  struct Case {
    std::string name;
    std::vector<StepFile> files;
    std::vector<std::string> written;
    std::optional<std::uint64_t> firstStep;
    std::string stays;
    std::string linked;
  };
  const Case cases[] = {
      {"fewer states over the first step file", twoRuns, {step(0), step(1)}, 0, "run_d3plot_stp{2..8}.h5",
       "run_d3plot_stp{2..5}.h5 link to run_d3plot_stp0.h5"},
      {"a start after the first step file", twoRuns, {step(2), step(3)}, 2, "run_d3plot_stp{0,1,4,5,6,7,8}.h5", ""},
      {"the first step file of the later run", twoRuns, {step(6), step(7)}, 6, "run_d3plot_stp{0,1,2,3,4,5,8}.h5",
       "run_d3plot_stp8.h5 links to run_d3plot_stp6.h5"},
      {"both first step files", twoRuns, {step(0), step(6)}, 0, "run_d3plot_stp{1,2,3,4,5,7,8}.h5",
       "run_d3plot_stp{1..5}.h5 link to run_d3plot_stp0.h5; run_d3plot_stp{7,8}.h5 link to run_d3plot_stp6.h5"},
      {"one file", twoRuns, {"run.h5"}, std::nullopt, "run_d3plot_stp{0..8}.h5", ""},
      {"the surface's", surface, {"run_bem_step0.h5"}, 0, "run_d3plot_stp1.h5, run_bem_step{1,2}.h5",
       "run_bem_step{1,2}.h5 link to run_bem_step0.h5"},
      {"node ids only", {{step(0), Holds::Data, ""}, {step(3), Holds::IdLinks, step(0)}}, {step(0)}, 0,
       "run_d3plot_stp3.h5", "run_d3plot_stp3.h5 links to run_d3plot_stp0.h5"},
      {"no HDF5 file", {{step(0), Holds::Data, ""}, {step(3), Holds::NoHdf5, ""}}, {step(0)}, 0,
       "run_d3plot_stp3.h5", ""},
      {"links spelled otherwise",
       {{step(0), Holds::Data, ""},
        {step(3), Holds::Links, absolute},
        {step(4), Holds::Links, "./" + step(0)},
        {step(5), Holds::Links, "other.h5"}},
       {step(0)}, 0, "run_d3plot_stp{3..5}.h5",
       "run_d3plot_stp4.h5 links to ./run_d3plot_stp0.h5; run_d3plot_stp3.h5 links to " + absolute},
  };
  const std::string base = (dir() / "run").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& e : fs::directory_iterator(dir())) fs::remove_all(e.path());
    for (const StepFile& f : c.files) writeStepFile(dir() / f.name, f.holds, f.linksTo);
    const auto isWritten = [&](const fs::path& path) {
      return fs::weakly_canonical(path.parent_path()) == fs::weakly_canonical(dir()) &&
             std::find(c.written.begin(), c.written.end(), path.filename().string()) != c.written.end();
    };
    const StagedOutput::Earlier e = app::earlierOutputOf(dir() / "run", c.firstStep)(isWritten, {});
    EXPECT_EQ(e.stays, staysLine(base, c.stays));
    EXPECT_EQ(e.linked, c.linked.empty() ? "" : linkedLine(base, c.linked));
  }
}
