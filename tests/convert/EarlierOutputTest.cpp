// The earlier output a rerun removes: only documents that are certainly the
// base's own, and only step files that no staying document names.
#include "convert/EarlierOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

  std::vector<std::pair<std::string, Role>> earlier(const std::vector<std::string>& written) const {
    const auto isWritten = [&](const fs::path& path) {
      return std::find(written.begin(), written.end(), path.filename().string()) != written.end();
    };
    std::vector<std::pair<std::string, Role>> files;
    for (const StagedOutput::EarlierFile& f : app::earlierOutputOf(dir() / "run")(isWritten)) {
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
  EXPECT_EQ(testsupport::errorOf([&] { app::earlierOutputOf(missing / "run")([](const fs::path&) { return false; }); }),
            "Cannot list the folder '" + missing.string() + "': No such file or directory");
}

TEST(DataReferences, AreTheFileAndPathOfEveryDataItem) {
  const fs::path file = fs::temp_directory_path() / ("references." + std::to_string(::getpid()) + ".xdmf");
  std::ofstream(file) << "<DataItem Format=\"HDF\">\n  a b.h5:/g/x\n</DataItem><DataItem>c.h5:/d</DataItem>"
                          "<DataItem>1 2 3</DataItem><Time Value=\"0.5\"/><DataItem>e.txt:/f</DataItem>";
  const auto references = app::dataReferences(file);
  fs::remove(file);
  ASSERT_TRUE(references.has_value());
  ASSERT_EQ(references->size(), 2u);
  EXPECT_EQ((*references)[0].file, "a b.h5");
  EXPECT_EQ((*references)[0].path, "/g/x");
  EXPECT_EQ((*references)[1].file, "c.h5");
  EXPECT_EQ((*references)[1].path, "/d");
  EXPECT_FALSE(app::dataReferences(file).has_value());
}
