// The output names of a base: what the writers name is what the checks and
// the commit recognise, and nothing else of the folder.
#include "core/OutputNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using outputs::Kind;
using outputs::Series;

// A round trip: every name made here is parsed again and must give back its kind and its series.
// The parser gets the model base for surface files too, so the series has to come from the name
// itself.
TEST(OutputNames, TheNamesTheWritersMakeAreRecognised) {
  // The base holds a dot. Suffixes must be appended, because replacing an extension would turn
  // case_v1.0 into case_v1.h5.
  const fs::path base = "out/case_v1.0";
  const std::string surface = outputs::surfaceBase(base.string());
  struct Case {
    fs::path made;
    Kind kind;
    Series series;
  };
  const Case cases[] = {
      {outputs::dataFile(base), Kind::AllStatesData, Series::Model},
      {outputs::documentFile(base, "33"), Kind::Document, Series::Model},
      {outputs::documentFile(base, "03"), Kind::Document, Series::Model},
      {outputs::stepFile(base, outputs::kModelStepPrefix, "7"), Kind::StepData, Series::Model},
      {outputs::stepFile(base, outputs::kModelStepPrefix, "0012"), Kind::StepData, Series::Model},
      {outputs::dataFile(surface), Kind::AllStatesData, Series::Surface},
      {outputs::documentFile(surface, "23"), Kind::Document, Series::Surface},
      {outputs::stepFile(surface, outputs::kSurfaceStepPrefix, "3"), Kind::StepData, Series::Surface},
  };
  EXPECT_EQ(outputs::dataFile(base), fs::path("out/case_v1.0.h5"));
  EXPECT_EQ(outputs::documentFile(surface, "23"), fs::path("out/case_v1.0_bem.23.xdmf"));
  // The step text goes into the name as it is given, "07" here, so padding is up to the caller.
  EXPECT_EQ(outputs::stepFile(base, outputs::kModelStepPrefix, "07"), fs::path("out/case_v1.0_d3plot_stp07.h5"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made.string());
    EXPECT_EQ(c.made.parent_path(), base.parent_path());
    // The parser takes a bare file name, hence the separate check that the writers stay in the
    // folder of the base.
    const auto file = outputs::outputFileOf(base, c.made.filename().string());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->kind, c.kind);
    EXPECT_EQ(file->series, c.series);
  }
}

// Near misses. A document needs exactly two digits, so 3, 333 and ab fail, and a step needs at
// least one digit and nothing else. The model's step prefix after the surface base is refused, and
// so is a doubled _bem. Names that merely begin or end like the base, and dotted temporary names,
// do not match either.
TEST(OutputNames, OtherFilesOfTheFolderAreNotOutputs) {
  const fs::path base = "out/run";
  for (const char* name : {"run", "run.h5.bak", "run.log", "run.3.xdmf", "run.333.xdmf", "run.ab.xdmf",
                           "run.33.xdmf.old", "run_d3plot_stp.h5", "run_d3plot_stp1a.h5", "run_step3.h5",
                           "run_bem_d3plot_stp3.h5", "run_bem.h5x", "run2.h5", "rerun.h5", "other.33.xdmf",
                           ".run.h5.123.tmp", ".run.33.xdmf.123.old", "run_bem_bem.h5"})
    EXPECT_FALSE(outputs::outputFileOf(base, name).has_value()) << name;
  // With an empty base no file counts as an output, not even a well-formed name.
  EXPECT_FALSE(outputs::outputFileOf("", "run.h5").has_value());
}

}  // namespace
