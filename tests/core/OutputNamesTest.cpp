// The output names of a base: what the writers name is what the checks and
// the commit recognise, and nothing else of the folder.
#include "core/OutputNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using outputs::Kind;

TEST(OutputNames, TheNamesTheWritersMakeAreRecognised) {
  const fs::path base = "out/case_v1.0";
  const std::string surface = outputs::surfaceBase(base.string());
  struct Case {
    fs::path made;
    Kind kind;
  };
  const Case cases[] = {
      {outputs::dataFile(base), Kind::Data},
      {outputs::documentFile(base, "33"), Kind::Document},
      {outputs::documentFile(base, "03"), Kind::Document},
      {outputs::stepFile(base, outputs::kModelStepPrefix, "7"), Kind::Step},
      {outputs::stepFile(base, outputs::kModelStepPrefix, "0012"), Kind::Step},
      {outputs::dataFile(surface), Kind::Data},
      {outputs::documentFile(surface, "23"), Kind::Document},
      {outputs::stepFile(surface, outputs::kSurfaceStepPrefix, "3"), Kind::Step},
  };
  EXPECT_EQ(outputs::dataFile(base), fs::path("out/case_v1.0.h5"));
  EXPECT_EQ(outputs::documentFile(surface, "23"), fs::path("out/case_v1.0_bem.23.xdmf"));
  EXPECT_EQ(outputs::stepFile(base, outputs::kModelStepPrefix, "07"), fs::path("out/case_v1.0_d3plot_stp07.h5"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made.string());
    EXPECT_EQ(c.made.parent_path(), base.parent_path());
    EXPECT_EQ(outputs::kindOf(base, c.made.filename().string()), std::optional<Kind>(c.kind));
  }
}

TEST(OutputNames, OtherFilesOfTheFolderAreNotOutputs) {
  const fs::path base = "out/run";
  for (const char* name : {"run", "run.h5.bak", "run.log", "run.3.xdmf", "run.333.xdmf", "run.ab.xdmf",
                           "run.33.xdmf.old", "run_d3plot_stp.h5", "run_d3plot_stp1a.h5", "run_step3.h5",
                           "run_bem_d3plot_stp3.h5", "run_bem.h5x", "run2.h5", "rerun.h5", "other.33.xdmf",
                           ".run.h5.123.tmp", ".run.33.xdmf.123.old", "run_bem_bem.h5"})
    EXPECT_EQ(outputs::kindOf(base, name), std::nullopt) << name;
  EXPECT_EQ(outputs::kindOf("", "run.h5"), std::nullopt);
}

}  // namespace
