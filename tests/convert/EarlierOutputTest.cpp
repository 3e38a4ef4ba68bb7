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
