// The earlier output a rerun removes: only documents that are certainly the
// base's own, and only step files that no staying document names.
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

  std::vector<std::pair<std::string, Role>> earlier(const std::vector<std::string>& written,
                                                    const StagedOutput::StopCheck& check = {}) const {
    const auto isWritten = [&](const fs::path& path) {
      return std::find(written.begin(), written.end(), path.filename().string()) != written.end();
    };
    std::vector<std::pair<std::string, Role>> files;
    for (const StagedOutput::EarlierFile& f : app::earlierOutputOf(dir() / "run")(isWritten, check)) {
      EXPECT_EQ(f.path.parent_path(), dir());
      files.emplace_back(f.path.filename().string(), f.role);
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

}  // namespace

TEST_F(EarlierOutput, OnlyTheBasesOwnDocumentsAndUnnamedStepFilesGo) {
  // Base "run": one file, split, and its surface in both modes.
  document("run.33.xdmf", {"run.h5:/d3plot_stp0/grid33/coordinates", "run.h5:/d3plot_stp1/fields33/x"});
  document("run.23.xdmf", {"run_d3plot_stp3.h5:/d3plot_stp3/grid23/coordinates"});
  document("run_bem.33.xdmf", {"run_bem.h5:/step0/grid23/coordinates"});
  document("run_bem.13.xdmf", {"run_bem_step2.h5:/step2/grid23/coordinates"});
  data("run.h5");
  data("run_bem.h5");
  data("run_d3plot_stp3.h5");
  data("run_d3plot_stp4.h5");
  data("run_bem_step2.h5");
  // Base "run_bem" (one file) and base "run_d3plot_stp7": names like those of "run".
  document("run_bem.23.xdmf", {"run_bem.h5:/d3plot_stp0/grid23/coordinates"});
  document("run_d3plot_stp7.33.xdmf", {"run_d3plot_stp7.h5:/d3plot_stp0/grid33/coordinates"});
  data("run_d3plot_stp7.h5");
  // A document of another name that names a step file of "run"; one of "run" without data.
  document("other.13.xdmf", {"run_d3plot_stp5.h5:/d3plot_stp5/grid13/coordinates"});
  data("run_d3plot_stp5.h5");
  document("run.13.xdmf", {});
  // The run writes run.03.xdmf anew: what the earlier one names goes with it.
  document("run.03.xdmf", {"run_d3plot_stp6.h5:/d3plot_stp6/grid03/coordinates"});
  data("run_d3plot_stp6.h5");

  EXPECT_THAT(earlier({"run.03.xdmf"}),
              testing::ElementsAre(std::pair{"run.23.xdmf", Role::Document}, std::pair{"run.33.xdmf", Role::Document},
                                   std::pair{"run_bem.13.xdmf", Role::Document},
                                   std::pair{"run_bem.33.xdmf", Role::Document},
                                   std::pair{"run_bem_step2.h5", Role::Data},
                                   std::pair{"run_d3plot_stp3.h5", Role::Data},
                                   std::pair{"run_d3plot_stp4.h5", Role::Data},
                                   std::pair{"run_d3plot_stp6.h5", Role::Data}));
}

TEST_F(EarlierOutput, ADocumentThatCannotBeReadKeepsEveryStepFile) {
  data("run_d3plot_stp0.h5");
  // A folder with a document's name cannot be read as one.
  fs::create_directories(dir() / "unknown.33.xdmf");
  EXPECT_THAT(earlier({}), testing::IsEmpty());
}

TEST_F(EarlierOutput, AFolderThatCannotBeListedIsAnError) {
  const fs::path missing = dir() / "missing";
  const auto none = [](const fs::path&) { return false; };
  EXPECT_EQ(testsupport::errorOf([&] { app::earlierOutputOf(missing / "run")(none, {}); }),
            "Cannot list the folder '" + missing.string() + "': No such file or directory");
}

TEST(DataReferences, AreTheFileAndPathOfEveryDataItem) {
  const fs::path file = fs::temp_directory_path() / ("references." + std::to_string(::getpid()) + ".xdmf");
  std::ofstream(file) << "<Xdmf><DataItem Format=\"HDF\">\n  a b.h5:/g/x\n</DataItem><DataItem>c.h5:/d</DataItem>"
                          "<DataItem>1 2 3</DataItem><Time Value=\"0.5\"/><DataItem>e.txt:/f</DataItem></Xdmf>";
  std::vector<app::DataReference> references;
  const auto take = [&references](const app::DataReference& r) { references.push_back(r); };
  ASSERT_TRUE(app::forEachDataReference(file, take));
  fs::remove(file);
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0].file, "a b.h5");
  EXPECT_EQ(references[0].path, "/g/x");
  EXPECT_EQ(references[1].file, "c.h5");
  EXPECT_EQ(references[1].path, "/d");
  EXPECT_FALSE(app::forEachDataReference(file, take));
}

namespace {

constexpr const char* kStep1 = "run_d3plot_stp1.h5";

struct Spelling {
  std::string name;
  std::string document;   // in the folder, or linked from it when `linked`
  std::string reference;  // the text of its data item
  bool linked;
  std::vector<std::pair<std::string, Role>> expected;
};

}  // namespace

// A step file that a staying document names stays, whatever the spelling of
// the reference: it is read as an XML reader reads it, taken relative to the
// document's folder (the link's and its target's) and compared by identity.
TEST_F(EarlierOutput, AStepFileThatADocumentNamesInAnySpellingStays) {
  const std::string group = ":/d3plot_stp1/grid13/coordinates";
  const std::string folder = dir().filename().string();
  const std::vector<std::pair<std::string, Role>> onlyStep2 = {{"run_d3plot_stp2.h5", Role::Data}};
  const Spelling cases[] = {
      {"dot", "mine.13.xdmf", "./run_d3plot_stp1.h5" + group, false, onlyStep2},
      {"absolute", "mine.13.xdmf", (dir() / kStep1).string() + group, false, onlyStep2},
      {"through the parent", "mine.13.xdmf", "../" + folder + "/run_d3plot_stp1.h5" + group, false, onlyStep2},
      {"CDATA", "mine.13.xdmf", "<![CDATA[run_d3plot_stp1.h5" + group + "]]>", false, onlyStep2},
      {"character reference", "mine.13.xdmf", "run_d3plot_stp1&#46;h5" + group, false, onlyStep2},
      {"comment inside", "mine.13.xdmf", "run_d3plot_stp1.h5<!-- the first state -->" + group, false, onlyStep2},
      {"link to it", "mine.13.xdmf", "alias.h5" + group, false, onlyStep2},
      {"from the linked document's folder", "mine.13.xdmf", "../run_d3plot_stp1.h5" + group, true, onlyStep2},
      // A document of the base in another spelling is not certainly its own: it stays, and its data.
      {"base's document", "run.13.xdmf", "./run_d3plot_stp1.h5" + group, false, onlyStep2},
      // Decoded, it is the converter's own spelling: the document goes with its data.
      {"base's document decoded", "run.13.xdmf", "run_d3plot_stp1&#46;h5" + group, false,
       {{"run.13.xdmf", Role::Document}, {kStep1, Role::Data}, {"run_d3plot_stp2.h5", Role::Data}}},
  };
  data(kStep1);
  data("run_d3plot_stp2.h5");
  fs::create_symlink(kStep1, dir() / "alias.h5");
  fs::create_directory(dir() / "docs");
  for (const Spelling& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir() / c.document);
    if (c.linked) {
      document("docs/" + c.document, {c.reference});
      fs::create_symlink("docs/" + c.document, dir() / c.document);
    } else {
      document(c.document, {c.reference});
    }
    EXPECT_EQ(earlier({}), c.expected);
    fs::remove(dir() / c.document);
  }
}

// A folder, FIFO or link named like a step file or document of the base is the
// user's: it never goes, and a linked document is still read for what it names.
TEST_F(EarlierOutput, OnlyRegularFilesOfTheBaseAreEarlierOutput) {
  fs::create_directory(dir() / "run_d3plot_stp5.h5");
  std::ofstream(dir() / "run_d3plot_stp5.h5" / "notes.txt") << "the user's notes";
  data("elsewhere.h5");
  fs::create_symlink("elsewhere.h5", dir() / "run_d3plot_stp6.h5");
  ASSERT_EQ(::mkfifo((dir() / "run_d3plot_stp7.h5").c_str(), 0600), 0);
  fs::create_directory(dir() / "docs");
  document("docs/run.23.xdmf", {"run_d3plot_stp8.h5:/d3plot_stp8/grid23/coordinates"});
  fs::create_symlink("docs/run.23.xdmf", dir() / "run.23.xdmf");
  data("run_d3plot_stp8.h5");
  data("run_d3plot_stp9.h5");
  EXPECT_THAT(earlier({}), testing::ElementsAre(std::pair{"run_d3plot_stp9.h5", Role::Data}));
}

// What is not a regular file, or not XML that can be read whole in bounded
// memory, may name any step file: they all stay.
TEST_F(EarlierOutput, ADocumentThatCannotBeReadAsARegularXmlFileKeepsEveryStepFile) {
  const std::string reference = "run_d3plot_stp1.h5:/d3plot_stp1/grid13/coordinates";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"entity reference",
       [&](const fs::path& p) {
         std::ofstream(p) << "<!DOCTYPE Xdmf [<!ENTITY step \"run_d3plot_stp1.h5\">]>\n"
                          << "<Xdmf><DataItem>&step;:/d3plot_stp1/grid13/coordinates</DataItem></Xdmf>\n";
       }},
      {"enormous text",
       [&](const fs::path& p) {
         std::ofstream(p) << "<Xdmf><DataItem>" << std::string(std::size_t{2} << 20, ' ') << reference
                          << "</DataItem></Xdmf>\n";
       }},
      {"not well-formed", [&](const fs::path& p) { std::ofstream(p) << "<Xdmf><DataItem>" << reference << "</Xdmf>"; }},
  };
  data("run_d3plot_stp1.h5");
  data("run_d3plot_stp2.h5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(dir() / "other.13.xdmf");
    EXPECT_THAT(earlier({}), testing::IsEmpty());
    fs::remove(dir() / "other.13.xdmf");
  }
}

// A stop asked for while a document is read ends the search, also in a
// document far larger than memory.
TEST_F(EarlierOutput, AStopWhileADocumentIsReadEndsTheSearch) {
  data("run_d3plot_stp1.h5");
  {
    std::ofstream out(dir() / "other.13.xdmf");
    out << "<Xdmf>\n";
    for (int i = 0; i < 20000; ++i) out << "<Information Name=\"note\" Value=\"" << i << "\"/>\n";
  }
  fs::resize_file(dir() / "other.13.xdmf", std::uintmax_t{8} << 30);
  // The search asks before the document, then as it reads.
  int asked = 0;
  const auto check = [&asked] {
    if (++asked == 10) throw std::runtime_error("stopped");
  };
  EXPECT_EQ(testsupport::errorOf([&] { earlier({}, check); }), "stopped");
  EXPECT_EQ(asked, 10);
}
