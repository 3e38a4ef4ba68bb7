// The steps of one mesh: the grid and the constant data at the first step
// begun, links to that step from every later one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/MeshSeries.h"
#include "core/AttributeKind.h"
#include "core/EntityType.h"
#include "core/ExportMode.h"
#include "io/H5TestSupport.h"
#include "io/MeshFixture.h"
#include "io/xdmf/Exporter.h"

namespace {

using Exporter = korvelqd::io::xdmf::Exporter;

class MeshSeriesTest : public h5test::ScratchDir {};

TEST_F(MeshSeriesTest, FirstStepWritesGridAndConstantsLaterStepsLinkToIt) {
  const iotest::Mesh mesh = iotest::beams();
  const std::vector<double> ids = {7, 8, 9};
  std::vector<std::optional<std::uint64_t>> calls;
  {
    Exporter exporter(dir() / "series", ExportMode::Temporal | ExportMode::SingleFile);
    exporter.setStepPrefix("d3plot_stp");
    exporter.setProxy(mesh.proxy());
    // The series calls this at each step begun. An empty linkStep asks for the data itself; a
    // number names the step that already holds it.
    app::MeshSeries series(exporter, [&](Exporter& e, std::optional<std::uint64_t> linkStep) {
      calls.push_back(linkStep);
      if (linkStep)
        e.linkField("Ids", EntityType::Cell, AttributeKind::Scalar, *linkStep);
      else
        e.writeField<double>("Ids", EntityType::Cell, AttributeKind::Scalar, ids.data());
    });
    // No step is known before the first beginStep, so callers must begin one before they
    // dereference the result.
    EXPECT_FALSE(series.firstStep());
    // The series need not start at 0 nor go in unit strides.
    for (std::uint64_t step : {3u, 5u, 8u}) {
      series.beginStep(step, 0.5 * static_cast<double>(step));
      EXPECT_EQ(series.firstStep(), std::optional<std::uint64_t>(3));
      series.endStep();
    }
    // The exporter is finished and leaves its scope before the reader below opens the file.
    exporter.unsetProxy();
    exporter.finish();
  }
  // The third call gets 3 and not 5: links name the first step, never the one before.
  EXPECT_EQ(calls, (std::vector<std::optional<std::uint64_t>>{std::nullopt, 3, 3}));
  const h5test::Reader r(dir() / "series.h5");
  EXPECT_EQ(r.linkType("/d3plot_stp3/grid13"), H5L_TYPE_HARD);
  EXPECT_EQ(r.linkType("/d3plot_stp3/fields13/cell/scalar/Ids"), H5L_TYPE_HARD);
  for (const char* step : {"5", "8"}) {
    SCOPED_TRACE(step);
    const std::string group = std::string("/d3plot_stp") + step;
    EXPECT_EQ(r.linkType(group + "/grid13"), H5L_TYPE_SOFT);
    // The target is an absolute path to step 3 for step 8 as well, so links do not form a chain
    // through step 5.
    EXPECT_EQ(r.softTarget(group + "/grid13"), "/d3plot_stp3/grid13");
    EXPECT_EQ(r.linkType(group + "/fields13/cell/scalar/Ids"), H5L_TYPE_SOFT);
  }
}

TEST_F(MeshSeriesTest, WithoutConstantDataOnlyTheGridIsWrittenAndLinked) {
  const iotest::Mesh mesh = iotest::beams();
  {
    Exporter exporter(dir() / "plain", ExportMode::Temporal | ExportMode::SingleFile);
    exporter.setStepPrefix("d3plot_stp");
    exporter.setProxy(mesh.proxy());
    // Without a callback the series handles the grid alone.
    app::MeshSeries series(exporter);
    for (std::uint64_t step : {0u, 1u}) {
      series.beginStep(step, 0.0);
      series.endStep();
    }
    // Both steps count as written as soon as they have ended, before finish() is called.
    EXPECT_EQ(exporter.numStepsWritten(), 2u);
    exporter.unsetProxy();
    exporter.finish();
  }
  const h5test::Reader r(dir() / "plain.h5");
  // The series starts at step 0 here, which must count as a first step like any other and not as
  // "none yet".
  EXPECT_EQ(r.linkType("/d3plot_stp0/grid13"), H5L_TYPE_HARD);
  EXPECT_EQ(r.linkType("/d3plot_stp1/grid13"), H5L_TYPE_SOFT);
}

}  // namespace
