/*
 * Drives the XDMF exporter through whole runs and reads back what it leaves: the document as text,
 * through a parser and through xmllint, and the HDF5 datasets that its references name. A usual
 * run installs a mesh with setProxy, begins a step, writes or links the grid, writes or links
 * fields and global values, ends the step and closes the document with finish. The mesh builders
 * and writeStepFields supply the larger tests with data. Further tests cover refused calls, files
 * that fail, staged output, exporters destroyed with work left open, and the escaping of names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ErrorText.h"
#include "H5TestSupport.h"
#include "MeshFixture.h"
#include "XdmfTestSupport.h"
#include "core/StringUtil.h"
#include "core/SystemInfo.h"
#include "core/Warnings.h"
#include "io/xdmf/Exporter.h"
#include "io/xdmf/XmlText.h"
#include "support/StagedCommit.h"

namespace {

namespace fs = std::filesystem;
using testsupport::errorOf;
using iotest::beams;
using iotest::Mesh;
using korvelqd::io::xdmf::Exporter;
using korvelqd::io::xdmf::xmlEscaped;
using qdcore::grid::ElementType;
using xdmftest::Element;

// These modes name both the grid layout and the file layout, so the exporter has nothing to add to
// them and tests can compare x.mode() with them directly.
const ExportMode kTemporalSingleFile = ExportMode::Temporal | ExportMode::SingleFile;
const ExportMode kTemporalPerStep = ExportMode::Temporal | ExportMode::FilePerStep;
const ExportMode kSingleGrid = ExportMode::SingleGrid | ExportMode::SingleFile;

// The values are constant so that the expected document can be spelled out in full. The host holds
// all five characters that XML escapes, and the user an ampersand, so the Domain name shows
// whether the annotation is escaped.
RunInfo runInfo() {
  return RunInfo{"vexmora(v0.10.0[dev/staging.6fa1851])", "host<&>\"'1", "alice & bob",
                 "Mon Dec  1 09:05:00 2025"};
}

// Cells of every type the mesh builder makes, with their XDMF codes.
Mesh solids() {
  // 24 nodes on a line: the shapes are flat, as these tests look at numbering, types and counts
  // and not at geometry. The Tetra10 takes the four corners of the Tetra4, nodes 8 to 11, and adds
  // 18 to 23.
  Mesh m;
  for (int k = 0; k < 24; ++k)
    m.coordinates.insert(m.coordinates.end(), {k * 1.0, k * 0.5, -k * 0.25});
  m.cell(ElementType::Hexa8, {0, 1, 2, 3, 4, 5, 6, 7})
      .cell(ElementType::Tetra4, {8, 9, 10, 11})
      .cell(ElementType::Prism6, {12, 13, 14, 15, 16, 17})
      .cell(ElementType::Tetra10, {8, 9, 10, 11, 18, 19, 20, 21, 22, 23});
  return m;
}

// Five nodes, with the edge 1-2 shared by the quadrilateral and the triangle. The mesh dimension 2
// and the space dimension 3 give the id 23 that appears in run.23.xdmf and in the HDF5 group
// names.
Mesh shells() {
  Mesh m;
  m.dimMesh = 2;
  m.coordinates = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0};
  m.cell(ElementType::Quad4, {0, 1, 2, 3}).cell(ElementType::Tria3, {1, 4, 2});
  return m;
}

// Mesh dimension 0 gives the id 03. Points are a case of their own in a mixed topology, because
// XDMF stores a node count between the type code and the node.
Mesh particles() {
  Mesh m;
  m.dimMesh = 0;
  m.coordinates = {0, 0, 0, 0, 0, 1, 0, 0, 2};
  m.cell(ElementType::Point, {0}).cell(ElementType::Point, {1}).cell(ElementType::Point, {2});
  return m;
}

// Written out here and not taken from the exporter, so that a wrong code there shows up. The
// lookup uses at(), which throws for a type without an entry: a new element type in a mesh of the
// mode test needs a line here too.
const std::map<ElementType, std::uint64_t> kXdmfCode = {
    {ElementType::Point, 1},  {ElementType::Segment2, 2}, {ElementType::Tria3, 4},
    {ElementType::Quad4, 5},  {ElementType::Tetra4, 6},   {ElementType::Prism6, 8},
    {ElementType::Hexa8, 9},  {ElementType::Tetra10, 38}};

// Counts up from start in steps of one, so ramp(3, 1.0) is 1, 2, 3. Neighbouring values differ,
// which lets a shifted or shortened dataset be told from the right one.
std::vector<double> ramp(std::uint64_t n, double start) {
  std::vector<double> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = start + static_cast<double>(i);
  return v;
}

template <class T>
std::vector<T> rampOf(std::uint64_t n, double start) {
  std::vector<T> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = static_cast<T>(start + static_cast<double>(i));
  return v;
}

// The driver's step naming and a run annotation.
void configure(Exporter& x, std::uint64_t largestStep) {
  // The digits follow the largest step: 7 gives d3plot_stp0, while 12 or 20 gives d3plot_stp00.
  // The tests call this before the first step, so that one run has one width in all its names.
  x.setStepPrefix("d3plot_stp");
  x.setStepDigitsFor(largestStep);
  x.setAnnotation(runInfo());
}

// One temporal step of `mesh` that holds its grid only.
void gridStep(Exporter& x, const Mesh& mesh) {
  // The proxy stays installed on return. A caller that goes on with another mesh must call
  // unsetProxy first, since setProxy refuses to replace a mesh that is still locked.
  x.setProxy(mesh.proxy());
  x.beginStep(0, 0.0);
  x.writeGrid();
  x.endStep();
}

// Holds the five characters that XML escapes. The name goes into the Name attribute and into the
// HDF5 path of the reference, so both must come back unchanged for the dataset to be found.
const std::string kMarkupName = "Part \"A&B\" <1> 'x'";

// The fields of one step as the per-step export writes them: results every
// step, constant data at the first step and linked later.
void writeStepFields(Exporter& x, const GridProxy& p, std::uint64_t step,
                     std::optional<std::uint64_t> firstStep) {
  // The ramp starts at the step number, so the velocities of two steps differ and a reference to
  // the wrong step's data would read other values.
  const auto velocity = ramp(p.numNodes * 3, static_cast<double>(step));
  x.writeField("Velocity", EntityType::Node, AttributeKind::Vector, velocity.data());
  const auto stress = rampOf<float>(p.numEntities * 6, 0.5);
  x.writeField("Stress", EntityType::Cell, AttributeKind::Tensor6, stress.data());
  const auto gradient = ramp(p.numEntities * 9, 1.0);
  // The same call as with a bare pointer, with the payload built by hand. A payload made from a
  // pointer carries data; one made from a step number, as further down, carries a link to that
  // step.
  x.writeField("F", EntityType::Cell, AttributeKind::Tensor,
               FieldPayload<double>(gradient.data()));
  const auto part = ramp(p.numEntities, 1.0);
  x.writeField(kMarkupName, EntityType::Cell, AttributeKind::Scalar, part.data());
  // No first step means that this is the first one, and the constant fields are stored here. Later
  // steps link to it, once through linkField and once through writeField with a step payload, so
  // both ways of linking are used.
  if (!firstStep) {
    const auto partIds = rampOf<std::int32_t>(p.numEntities, 100);
    x.writeField("PartId", EntityType::Cell, AttributeKind::Scalar, partIds.data());
    const auto ids = rampOf<std::int64_t>(p.numNodes, 1);
    x.writeField("globalDynaNodeIds", EntityType::Node, AttributeKind::Scalar, ids.data());
  } else {
    x.linkField("PartId", EntityType::Cell, AttributeKind::Scalar, *firstStep);
    x.writeField("globalDynaNodeIds", EntityType::Node, AttributeKind::Scalar,
                 FieldPayload<std::int64_t>(*firstStep));
  }
  const double time[1] = {static_cast<double>(step)};
  // The last argument counts items, not values: one scalar is 1 value, and two vectors are the 6
  // values of the ramp below. The slash in "rb/vel" would separate groups in an HDF5 path, while
  // the document must show the name as given.
  x.writeGlobalVars("time", AttributeKind::Scalar, time, 1);
  const auto rigid = ramp(6, 2.0);
  x.writeGlobalVars("rb/vel", AttributeKind::Vector, rigid.data(), 2);
}

// ---------------------------------------------------------------------------
// Modes, names and the mesh life cycle

TEST(XdmfModes, NormalisedOrRejected) {
  // A mode has two choices: temporal or single grid, and single file or one file per step. A
  // choice left open falls to SingleGrid and SingleFile, so an empty mode becomes both. Naming
  // both sides of one choice is the contradiction that the constructor refuses.
  struct Case {
    ExportMode given;
    std::optional<ExportMode> normalised;  // none: contradictory
  };
  const Case cases[] = {
      {ExportMode(), ExportMode::SingleFile | ExportMode::SingleGrid},
      {ExportMode::Temporal, kTemporalSingleFile},
      {kTemporalPerStep, kTemporalPerStep},
      {ExportMode::SingleFile, kSingleGrid},
      {ExportMode::FilePerStep, ExportMode::FilePerStep | ExportMode::SingleGrid},
      {kSingleGrid, kSingleGrid},
      {ExportMode::Temporal | ExportMode::SingleGrid, std::nullopt},
      {ExportMode::SingleFile | ExportMode::FilePerStep, std::nullopt},
  };
  // Serves as a name alone: the exporters built on it get no mesh and begin no step.
  const fs::path base = fs::temp_directory_path() / "vexmora_never_written";
  for (const Case& c : cases) {
    if (c.normalised) {
      const Exporter x(base, c.given);
      EXPECT_EQ(x.mode(), *c.normalised) << c.given;
      // The HDF5 exporter inside must hold the same normalised mode. The document builds file and
      // group names from the layout, and its references would miss the data if the two differed.
      EXPECT_EQ(x.h5Exporter().mode(), *c.normalised) << c.given;
    } else {
      EXPECT_EQ(errorOf([&] { Exporter x(base, c.given); }),
                "korvelqd::io::xdmf::Exporter::Exporter():Invalid (contradictory) mode detected");
    }
  }
}

// Gives the tests a suite name of their own; they build their paths from the dir() of the base
// class.
class XdmfFiles : public h5test::ScratchDir {};

// The document name holds the mesh id, so it exists only once a mesh has been set: beams give 13
// and shells 23. The data base is passed separately here and does not depend on the mesh.
TEST_F(XdmfFiles, DocumentNamesFollowTheProxy) {
  Exporter x(dir() / "run.x", dir() / "data", kTemporalSingleFile);
  EXPECT_EQ(errorOf([&] { x.filename(); }),
            "korvelqd::io::xdmf::Exporter::filename(): Filename has not been set!");
  EXPECT_EQ(x.h5BaseName(), dir() / "data");
  const Mesh b = beams();
  const Mesh s = shells();
  x.setProxy(b.proxy());
  EXPECT_EQ(x.filename(), dir() / "run.x.13.xdmf");
  // The refused call must leave the installed mesh in charge, which the unchanged name shows.
  EXPECT_EQ(errorOf([&] { x.setProxy(s.proxy()); }),
            "korvelqd::io::xdmf::Exporter::setProxy: Proxy is currently locked. Free it using "
            "the 'unsetProxy' method first!");
  EXPECT_EQ(x.filename(), dir() / "run.x.13.xdmf");
  x.unsetProxy();
  // The name outlives unsetProxy. That is what lets callers release the mesh first and then call
  // finish or read the document by filename().
  EXPECT_EQ(x.filename(), dir() / "run.x.13.xdmf");
  x.setProxy(s.proxy());
  EXPECT_EQ(x.filename(), dir() / "run.x.23.xdmf");
  x.unsetProxy();
  x.finish();
}

// A base with an extension: the references name the HDF5 files that were
// written; the base is kept whole in both layouts.
TEST_F(XdmfFiles, ReferencesNameTheWrittenFilesOfABaseWithExtension) {
  // The file expected for step 3. Taking ".x" for an extension and replacing it would give run.h5,
  // and the references would then name a file that was not written.
  struct Case {
    ExportMode mode;
    std::string file;
  };
  const Case cases[] = {{kTemporalSingleFile, "run.x.h5"},
                        {kSingleGrid, "run.x.h5"},
                        {kTemporalPerStep, "run.x_step3.h5"}};
  const Mesh b = beams();
  const std::vector<double> v = ramp(3, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Two of the modes write run.x.h5, so each mode gets a directory of its own.
    const fs::path sub = dir() / std::to_string(c.mode.value());
    fs::create_directories(sub);
    Exporter x(sub / "run.x", c.mode);
    x.setProxy(b.proxy());
    // No prefix or digits are set, so the default naming shows: step 3 gives run.x_step3.h5 in the
    // per-step layout, without padding.
    x.beginStep(3, 0.5);
    x.writeGrid();
    x.writeField("E/x", EntityType::Cell, AttributeKind::Scalar, v.data());
    x.writeGlobalVars("g", AttributeKind::Scalar, v.data(), 1);
    x.endStep();
    x.finish();
    EXPECT_TRUE(fs::exists(sub / c.file));
    const auto root = xdmftest::parse(x.filename());
    const Element& domain = root->one("Domain");
    // In a temporal document the outer Grid is the collection and the step lies inside it;
    // otherwise the outer Grid is the mesh itself.
    const Element& grid = c.mode.temporal() ? domain.one("Grid").one("Grid") : domain.one("Grid");
    // A reference reads file:path, and the part before the colon is a bare file name without a
    // directory. One is taken from the topology, one from the cell field and one from the global
    // value, as different writers make them.
    for (const std::string& ref : {grid.one("Topology").one("DataItem").text,
                                   grid.all("Attribute").at(0)->one("DataItem").text,
                                   grid.all("Attribute").at(1)->one("DataItem").text})
      EXPECT_EQ(ref.substr(0, ref.find(':')), c.file);
    xdmftest::expectReferencesResolve(x.filename());
  }
}

TEST_F(XdmfFiles, WritersWithoutProxyTouchNoFile) {
  Exporter x(dir() / "run", kTemporalSingleFile);
  const double v[3] = {1, 2, 3};
  const double* none = nullptr;
  // With neither data nor mesh, the null pointer is reported and not the lack of a proxy. The
  // order of these two checks decides which message a caller sees.
  EXPECT_EQ(errorOf([&] { x.writeField("v", EntityType::Node, AttributeKind::Scalar, none); }),
            "xdmf::Exporter::writeField: No data provided");
  EXPECT_EQ(errorOf([&] { x.writeField("v", EntityType::Node, AttributeKind::Scalar, v); }),
            "korvelqd::io::xdmf::Exporter::writeField: proxy is not set. Abort!");
  // linkField reports under the name writeField, so the message alone does not tell which of the
  // two was called.
  EXPECT_EQ(errorOf([&] { x.linkField("v", EntityType::Node, AttributeKind::Scalar, 0); }),
            "korvelqd::io::xdmf::Exporter::writeField: proxy is not set. Abort!");
  EXPECT_EQ(errorOf([&] { x.writeGlobalVars("g", AttributeKind::Scalar, v, 1); }),
            "korvelqd::io::xdmf::Exporter::writeGlobalVars: No grid proxy defined!");
  EXPECT_EQ(errorOf([&] { x.writeGrid(); }),
            "korvelqd::io::xdmf::Exporter::writeGrid(): Grid is not initialized. Call "
            "'setProxy' method first!");
  EXPECT_EQ(errorOf([&] { x.linkToGrid(0); }),
            "korvelqd::io::xdmf::Exporter::linkToGrid(): Some former grid must be active. Call "
            "'setProxy' method first!");
  EXPECT_EQ(errorOf([&] { x.finish(); }),
            "korvelqd::io::xdmf::Exporter::finish(): Filename not defined!");
  // The refused calls must leave the directory as it was, with no empty document and no HDF5 file.
  EXPECT_TRUE(fs::is_empty(dir()));

  // With a mesh installed, a null pointer is refused before HDF5 is touched.
  const Mesh b = beams();
  x.setProxy(b.proxy());
  x.beginStep(0, 0.0);
  x.writeGrid();
  // The step is still open, so the document's file has not received its lines yet. The comparison
  // below shows that the refused call sends nothing to it.
  const std::string before = xdmftest::readText(x.filename());
  EXPECT_EQ(errorOf([&] {
              x.writeField("v", EntityType::Cell, AttributeKind::Scalar,
                           FieldPayload<double>(none));
            }),
            "xdmf::Exporter::writeField: No data provided");
  EXPECT_EQ(xdmftest::readText(x.filename()), before);
  // Not even the group for the fields may be there, as a group without datasets would be a trace
  // of the refused call.
  EXPECT_FALSE(h5test::Reader(dir() / "run.h5").exists("/step0/fields13"));
  x.endStep();
  x.finish();
}

// ---------------------------------------------------------------------------
// The document, line by line

TEST_F(XdmfFiles, TemporalDocumentLineByLine) {
  const Mesh b = beams();
  {
    Exporter x(dir() / "run", kTemporalPerStep);
    // A largest step of 7 needs one digit, hence d3plot_stp0 and d3plot_stp7 in the expected text.
    configure(x, 7);
    x.setProxy(b.proxy());
    x.beginStep(0, 0.0);
    x.writeGrid();
    const double t[1] = {0.0};
    x.writeGlobalVars("time", AttributeKind::Scalar, t, 1);
    x.endStep();
    // Steps need not follow one another: 7 comes straight after 0.
    x.beginStep(7, 0.25);
    x.linkToGrid(0);
    const auto v = ramp(12, 0);
    x.writeField("Velocity", EntityType::Node, AttributeKind::Vector, v.data());
    x.endStep();
    x.unsetProxy();
    x.finish();
  }
  // With one file per step, the file name carries the step number and the group inside stays
  // d3plot_stp0. Step 7 therefore reads run_d3plot_stp7.h5:/d3plot_stp0, for its linked grid as
  // well, which is reached through its own file. The velocity has 4 nodes times 3 components,
  // written flat as 12, while the coordinates keep their two dimensions "4 3".
  const std::string expected =
      "<?xml version=\"1.0\" ?>\n"
      "<!DOCTYPE Xdmf SYSTEM \"Xdmf.dtd\" []>\n"
      "<Xdmf Version=\"2.2\" xmlns:xi=\"http://www.w3.org/2001/XInclude\">\n"
      "<Domain Name=\"Creator:vexmora(v0.10.0[dev/staging.6fa1851]),Host:host&lt;&amp;&gt;"
      "&quot;&apos;1,User:alice &amp; bob,date/time:Mon Dec  1 09:05:00 2025\">\n"
      "<Grid GridType=\"Collection\" CollectionType=\"Temporal\">\n"
      "<Grid>\n"
      "<Time Value=\"0\"/>\n"
      "<Topology TopologyType=\"Mixed\" NumberOfElements=\"3\">\n"
      "<DataItem Format=\"HDF\" NumberType=\"UInt\" Precision=\"8\" Dimensions=\"12\">\n"
      "run_d3plot_stp0.h5:/d3plot_stp0/grid13/connectivity\n"
      "</DataItem>\n"
      "</Topology>\n"
      "<Geometry GeometryType=\"XYZ\">\n"
      "<DataItem Format=\"HDF\" NumberType=\"Float\" Precision=\"8\" Dimensions=\"4 3\">\n"
      "run_d3plot_stp0.h5:/d3plot_stp0/grid13/coordinates\n"
      "</DataItem>\n"
      "</Geometry>\n"
      "<Attribute Center=\"Grid\" AttributeType=\"Scalar\" Name=\"time\">\n"
      "<DataItem Format=\"HDF\" NumberType=\"Float\" Precision=\"8\" Dimensions=\"1\">\n"
      "run_d3plot_stp0.h5:/d3plot_stp0/fields13/grid/scalar/time\n"
      "</DataItem>\n"
      "</Attribute>\n"
      "</Grid>\n"
      "<Grid>\n"
      "<Time Value=\"0.25\"/>\n"
      "<Topology TopologyType=\"Mixed\" NumberOfElements=\"3\">\n"
      "<DataItem Format=\"HDF\" NumberType=\"UInt\" Precision=\"8\" Dimensions=\"12\">\n"
      "run_d3plot_stp7.h5:/d3plot_stp0/grid13/connectivity\n"
      "</DataItem>\n"
      "</Topology>\n"
      "<Geometry GeometryType=\"XYZ\">\n"
      "<DataItem Format=\"HDF\" NumberType=\"Float\" Precision=\"8\" Dimensions=\"4 3\">\n"
      "run_d3plot_stp7.h5:/d3plot_stp0/grid13/coordinates\n"
      "</DataItem>\n"
      "</Geometry>\n"
      "<Attribute Center=\"Node\" AttributeType=\"Vector\" Name=\"Velocity\">\n"
      "<DataItem Format=\"HDF\" NumberType=\"Float\" Precision=\"8\" Dimensions=\"12\">\n"
      "run_d3plot_stp7.h5:/d3plot_stp0/fields13/node/vector/Velocity\n"
      "</DataItem>\n"
      "</Attribute>\n"
      "</Grid>\n"
      "</Grid>\n"
      "</Domain>\n"
      "</Xdmf>\n";
  const fs::path doc = dir() / "run.13.xdmf";
  EXPECT_EQ(xdmftest::readText(doc), expected);
  // Equal text is not enough: xmllint confirms that it is well-formed, and the references are
  // followed into the HDF5 files.
  EXPECT_EQ(xdmftest::xmllintErrors(doc), "");
  xdmftest::expectReferencesResolve(doc);
}

TEST_F(XdmfFiles, SingleGridDocumentHasNoTimeAndOneGrid) {
  const Mesh p = particles();
  Exporter x(dir() / "run", kSingleGrid);
  // A largest step of 20 asks for two digits. Step 5 still ends up in d3plot_stp00, because a
  // single grid has no step numbers.
  configure(x, 20);
  x.setProxy(p.proxy());
  x.beginStep(5, 0.25);  // no effect without a temporal collection
  x.writeGrid();
  x.endStep();
  x.unsetProxy();
  x.finish();
  EXPECT_EQ(x.numStepsWritten(), 0u);

  const std::vector<std::string> lines = xdmftest::readLines(dir() / "run.03.xdmf");
  // Four opening lines, eleven from <Grid> to the end of the geometry's five, and three closing
  // ones: 4 + 1 + 5 + 5 + 3 = 18. The fixed positions below depend on this, so a different count
  // ends the test here.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[4], "<Grid>");
  EXPECT_EQ(lines[5], "<Topology TopologyType=\"Mixed\" NumberOfElements=\"3\">");
  // A point takes three values in the mixed array, the type code, a node count and the node, so
  // three points give 9.
  EXPECT_EQ(lines[6], "<DataItem Format=\"HDF\" NumberType=\"UInt\" Precision=\"8\" Dimensions=\"9\">");
  EXPECT_EQ(lines[7], "run.h5:/d3plot_stp00/grid03/connectivity");
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"</Grid>", "</Domain>", "</Xdmf>"}));
  for (const std::string& line : lines) EXPECT_EQ(line.find("<Time"), std::string::npos);
  // The time given to beginStep must not reach the HDF5 file either: 0 is stored and not 0.25.
  EXPECT_DOUBLE_EQ(h5test::Reader(dir() / "run.h5").time("/d3plot_stp00"), 0.0);
  xdmftest::expectReferencesResolve(dir() / "run.03.xdmf");
}

TEST_F(XdmfFiles, StepTimesReadBackExactly) {
  // 1.000001e-3 and 1.000002e-3 differ in the seventh significant digit. Six digits would print
  // both as 0.001 and merge two steps, so the text must be as long as the value needs. The extreme
  // exponents check that scientific notation is read back too.
  const std::vector<double> times = {0.0,         0.001,       0.1234567, 0.000015,
                                     1.000001e-3, 1.000002e-3, 1e300,     -2.5e-300};
  const std::vector<std::string> texts = {"0",           "0.001",       "0.1234567", "1.5e-05",
                                          "0.001000001", "0.001000002", "1e+300",    "-2.5e-300"};
  const Mesh b = beams();
  Exporter x(dir() / "run", kTemporalSingleFile);
  x.setProxy(b.proxy());
  for (std::uint64_t s = 0; s < times.size(); ++s) {
    x.beginStep(s, times[s]);
    // The grid is written once and linked from then on, as this test is about the times.
    if (s == 0)
      x.writeGrid();
    else
      x.linkToGrid(0);
    x.endStep();
  }
  x.finish();
  const auto root = xdmftest::parse(x.filename());
  const auto steps = root->one("Domain").one("Grid").all("Grid");
  ASSERT_EQ(steps.size(), times.size());
  for (std::size_t s = 0; s < times.size(); ++s) {
    const std::string value = steps[s]->one("Time").attr("Value");
    EXPECT_EQ(value, texts[s]);
    // Compared with plain equality on purpose: the text must lead back to the same double, not to
    // one close by.
    EXPECT_EQ(std::strtod(value.c_str(), nullptr), times[s]) << value;
  }
}

// ---------------------------------------------------------------------------
// Every mode end to end: four meshes, three steps, all field kinds and types

struct ModeCase {
  // The name becomes part of the test name, so it must be unique and hold letters and digits only.
  const char* name;
  ExportMode mode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// Joins the scratch directory with the mode as parameter. Its tests run once for each ModeCase in
// the instantiation further down.
class XdmfExport : public h5test::ScratchDir, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(XdmfExport, DocumentsDescribeEveryWrittenDataset) {
  const ExportMode mode = GetParam().mode;
  const bool temporal = mode.temporal();
  // Mesh dimensions 0 to 3, one of each, so the four documents get four different names while
  // their data share the HDF5 files.
  const std::vector<Mesh> meshes = {particles(), beams(), shells(), solids()};
  const std::vector<std::uint64_t> steps =
      temporal ? std::vector<std::uint64_t>{0, 5, 12} : std::vector<std::uint64_t>{0};
  // Without a temporal collection there is one step, and just the first of these times is passed
  // on.
  const std::vector<double> times = {0.0, 1.000001e-3, 1.000002e-3};

  std::vector<fs::path> docs;
  {
    // One exporter serves all four meshes. finish closes the data, and the next mesh must add to
    // the same HDF5 files without replacing them: the references of the earlier documents are
    // followed after the last mesh is done.
    Exporter x(dir() / "run", mode);
    configure(x, 12);
    for (const Mesh& m : meshes) {
      const GridProxy p = m.proxy();
      x.setProxy(p);
      for (std::size_t i = 0; i < steps.size(); ++i) {
        x.beginStep(steps[i], times[i]);
        if (i == 0)
          x.writeGrid();
        else
          x.linkToGrid(steps[0]);
        writeStepFields(x, p, steps[i],
                        i == 0 ? std::nullopt : std::optional<std::uint64_t>(steps[0]));
        x.endStep();
      }
      // Asked before finish, which sets the count back to zero.
      EXPECT_EQ(x.numStepsWritten(), temporal ? steps.size() : 0u);
      docs.push_back(x.filename());
      x.unsetProxy();
      x.finish();
    }
  }
  ASSERT_EQ(docs.size(), 4u);

  // The order of the calls in writeStepFields, which is the order of the attributes in the
  // document. Linked fields take the same places as written ones, so one list fits every step; a
  // field added there must be added here.
  const std::vector<std::string> attributeNames = {
      "Velocity", "Stress", "F", kMarkupName, "PartId", "globalDynaNodeIds", "time", "rb/vel"};
  for (std::size_t k = 0; k < meshes.size(); ++k) {
    const fs::path& doc = docs[k];
    const GridProxy p = meshes[k].proxy();
    SCOPED_TRACE(doc.string());
    EXPECT_EQ(doc, dir() / ("run." + std::to_string(p.dimMesh) + "3.xdmf"));
    ASSERT_EQ(xdmftest::xmllintErrors(doc), "");
    xdmftest::expectReferencesResolve(doc);

    const auto root = xdmftest::parse(doc);
    EXPECT_EQ(root->name, "Xdmf");
    EXPECT_EQ(root->attr("Version"), "2.2");
    const Element& domain = root->one("Domain");
    // The parser has undone the escapes, so the attribute is compared with the raw annotation,
    // markup characters included.
    EXPECT_EQ(domain.attr("Name"), "Creator:" + runInfo().application + ",Host:" +
                                       runInfo().hostname + ",User:" + runInfo().user +
                                       ",date/time:" + runInfo().creationDate);
    const Element& top = domain.one("Grid");
    // Brings both layouts to one list: the steps inside the collection, or the single top grid, so
    // that the checks below need no further cases. An attribute that is not there reads as
    // "(absent)".
    std::vector<const Element*> grids;
    if (temporal) {
      EXPECT_EQ(top.attr("GridType"), "Collection");
      EXPECT_EQ(top.attr("CollectionType"), "Temporal");
      grids = top.all("Grid");
    } else {
      EXPECT_EQ(top.attr("GridType"), "(absent)");
      grids = {&top};
    }
    ASSERT_EQ(grids.size(), steps.size());

    for (std::size_t i = 0; i < grids.size(); ++i) {
      const Element& g = *grids[i];
      if (temporal)
        EXPECT_EQ(std::strtod(g.one("Time").attr("Value").c_str(), nullptr), times[i]);
      else
        EXPECT_TRUE(g.all("Time").empty());

      const Element& topology = g.one("Topology");
      EXPECT_EQ(topology.attr("TopologyType"), "Mixed");
      EXPECT_EQ(topology.attr("NumberOfElements"), std::to_string(p.numEntities));
      // References are relative, so they are resolved from the directory of the document. The flat
      // array is then cut into cells, where the code at the start of a cell tells how many values
      // belong to it.
      const auto mixed = xdmftest::resolve(doc.parent_path(), topology.one("DataItem").text);
      const auto cells = xdmftest::decodeMixed(mixed.values);
      ASSERT_EQ(cells.size(), p.numEntities);
      // Linked steps go through this as well, so a link to the grid must lead to the same cells as
      // the data written at the first step.
      for (std::uint64_t c = 0; c < p.numEntities; ++c) {
        const auto nodes = korvel::grid::proxy::entityNodes(c, p);
        EXPECT_EQ(cells[c].code, kXdmfCode.at(p.elementTypes[c]));
        EXPECT_EQ(cells[c].nodes, std::vector<std::uint64_t>(nodes.begin(), nodes.end()));
      }
      const Element& geometry = g.one("Geometry");
      EXPECT_EQ(geometry.attr("GeometryType"), "XYZ");
      EXPECT_EQ(geometry.one("DataItem").attr("Dimensions"), std::to_string(p.numNodes) + " 3");

      const auto attributes = g.all("Attribute");
      ASSERT_EQ(attributes.size(), attributeNames.size());
      // The loop checks the order, and the map then lets each attribute be asked for by name.
      std::map<std::string, const Element*> byName;
      for (std::size_t a = 0; a < attributes.size(); ++a) {
        EXPECT_EQ(attributes[a]->attr("Name"), attributeNames[a]);
        byName[attributes[a]->attr("Name")] = attributes[a];
      }
      // Dimensions are a flat count of values, components times items. For the beams, with 4 nodes
      // and 3 cells, that is 12 for Velocity, 18 for Stress and 27 for F.
      const auto expectAttribute = [&](const std::string& name, const char* center,
                                       const char* type, std::uint64_t dims) {
        const Element& a = *byName.at(name);
        EXPECT_EQ(a.attr("Center"), center) << name;
        EXPECT_EQ(a.attr("AttributeType"), type) << name;
        EXPECT_EQ(a.one("DataItem").attr("Dimensions"), std::to_string(dims)) << name;
      };
      expectAttribute("Velocity", "Node", "Vector", 3 * p.numNodes);
      expectAttribute("Stress", "Cell", "Tensor6", 6 * p.numEntities);
      expectAttribute("F", "Cell", "Tensor", 9 * p.numEntities);
      expectAttribute(kMarkupName, "Cell", "Scalar", p.numEntities);
      expectAttribute("PartId", "Cell", "Scalar", p.numEntities);
      expectAttribute("globalDynaNodeIds", "Node", "Scalar", p.numNodes);
      expectAttribute("time", "Grid", "Scalar", 1);
      expectAttribute("rb/vel", "Grid", "Vector", 6);
    }

    // The references name the step's file and, per file, its own step group.
    const std::string id = std::to_string(p.dimMesh) + "3";
    // The last step tells the layouts apart. Step 12 appears in the group name with a single file
    // and in the file name with one file per step, where the group stays at stp00. The single grid
    // has stp00 in both senses, as step 0 is its one step.
    const Element& last = *grids.back();
    const std::string velocity = last.all("Attribute")[0]->one("DataItem").text;
    if (mode == kTemporalSingleFile)
      EXPECT_EQ(velocity, "run.h5:/d3plot_stp12/fields" + id + "/node/vector/Velocity");
    else if (mode == kTemporalPerStep)
      EXPECT_EQ(velocity, "run_d3plot_stp12.h5:/d3plot_stp00/fields" + id + "/node/vector/Velocity");
    else
      EXPECT_EQ(velocity, "run.h5:/d3plot_stp00/fields" + id + "/node/vector/Velocity");

    // xmllint reads the escaped texts back unchanged.
    EXPECT_EQ(xdmftest::xpathString(doc, "//Attribute[4]/@Name"), kMarkupName);
    EXPECT_EQ(xdmftest::xpathString(doc, "/Xdmf/Domain/@Name"), domain.attr("Name"));
  }
}

TEST_P(XdmfExport, MeshesTakingTurnsGiveTheDocumentsOfOneMeshAfterAnother) {
  // Each state written for every mesh in turn gives the documents and data of
  // the meshes written one after another.
  const ExportMode mode = GetParam().mode;
  const std::vector<Mesh> meshes = {beams(), shells(), solids()};
  const std::vector<std::uint64_t> steps =
      mode.temporal() ? std::vector<std::uint64_t>{0, 3, 6} : std::vector<std::uint64_t>{0};
  // Releases the mesh at the end of each step, as the next call may bring another one. The
  // exporter must therefore keep the state of a document while its mesh is not installed.
  const auto step = [&](Exporter& x, const Mesh& m, std::size_t i) {
    const GridProxy p = m.proxy();
    x.setProxy(p);
    x.beginStep(steps[i], 0.25 * static_cast<double>(i));
    if (i == 0)
      x.writeGrid();
    else
      x.linkToGrid(steps[0]);
    writeStepFields(x, p, steps[i], i == 0 ? std::nullopt : std::optional<std::uint64_t>(steps[0]));
    x.endStep();
    x.unsetProxy();
  };
  // filename and finish act on the mesh set last. Each mesh is therefore installed once more to
  // make its document the current one, and finished after its release.
  const auto finishAll = [&](Exporter& x) {
    std::vector<fs::path> docs;
    for (const Mesh& m : meshes) {
      x.setProxy(m.proxy());
      docs.push_back(x.filename());
      x.unsetProxy();
      x.finish();
    }
    return docs;
  };
  // Both runs make the same calls for a mesh in the same order; just the nesting of the loops
  // differs. Their bases differ so that they can share the directory.
  std::vector<fs::path> apart, turns;
  {
    Exporter x(dir() / "apart", mode);
    configure(x, 6);
    for (const Mesh& m : meshes)
      for (std::size_t i = 0; i < steps.size(); ++i) step(x, m, i);
    apart = finishAll(x);
  }
  {
    Exporter x(dir() / "turns", mode);
    configure(x, 6);
    for (std::size_t i = 0; i < steps.size(); ++i)
      for (const Mesh& m : meshes) step(x, m, i);
    turns = finishAll(x);
  }
  ASSERT_EQ(turns.size(), meshes.size());
  for (std::size_t k = 0; k < meshes.size(); ++k) {
    SCOPED_TRACE(turns[k].string());
    // The documents differ in the base name inside the references. Once "apart" is replaced by
    // "turns" the texts must be equal. The search can resume at the same place, because the new
    // word does not contain the old one.
    std::string text = xdmftest::readText(apart[k]);
    for (std::size_t at = text.find("apart"); at != std::string::npos; at = text.find("apart", at))
      text.replace(at, 5, "turns");
    EXPECT_EQ(xdmftest::readText(turns[k]), text);
    EXPECT_EQ(xdmftest::xmllintErrors(turns[k]), "");
    xdmftest::expectReferencesResolve(turns[k]);
  }
}

// The last argument names the tests after their mode; without it GoogleTest would number them.
INSTANTIATE_TEST_SUITE_P(Modes, XdmfExport,
                         ::testing::Values(ModeCase{"TemporalSingleFile", kTemporalSingleFile},
                                           ModeCase{"TemporalFilePerStep", kTemporalPerStep},
                                           ModeCase{"SingleGrid", kSingleGrid}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Steps, documents and counts

TEST_F(XdmfFiles, StepsAreClosedOnceAndCounted) {
  const Mesh b = beams();
  Exporter x(dir() / "run", kTemporalSingleFile);
  x.setProxy(b.proxy());
  x.endStep();  // no step open: nothing
  // Setting a mesh gives the document its name but creates no file.
  EXPECT_FALSE(fs::exists(x.filename()));
  EXPECT_EQ(x.numStepsWritten(), 0u);
  x.beginStep(0, 0.0);
  x.writeGrid();
  // Beginning a step ends the one still open, so step 0 counts as written although endStep was not
  // called for it.
  x.beginStep(1, 0.5);  // closes step 0
  EXPECT_EQ(x.numStepsWritten(), 1u);
  x.linkToGrid(0);
  x.endStep();
  // The second call finds no open step, and the count below stays at 2.
  x.endStep();
  EXPECT_EQ(x.numStepsWritten(), 2u);
  x.finish();
  // The count belongs to the document under way, so finish resets it.
  EXPECT_EQ(x.numStepsWritten(), 0u);
  EXPECT_EQ(xdmftest::xmllintErrors(x.filename()), "");
  xdmftest::expectReferencesResolve(x.filename());
  const auto root = xdmftest::parse(x.filename());
  EXPECT_EQ(root->one("Domain").one("Grid").all("Grid").size(), 2u);
}

// The document reaches its file at the end of each step; the HDF5 file stays
// open from step to step, and finish closes it.
TEST_F(XdmfFiles, DocumentReachesTheFileAtEachStepEndAndFinishClosesTheData) {
  const Mesh b = beams();
  Exporter x(dir() / "run", kTemporalSingleFile);
  x.setProxy(b.proxy());
  const double v[4] = {1, 2, 3, 4};
  x.beginStep(0, 0.0);
  x.writeGrid();
  x.writeField("v", EntityType::Node, AttributeKind::Scalar, v);
  // The lines of the open step are held back, so a reader of the file does not see half a step.
  EXPECT_EQ(xdmftest::readText(x.filename()), "");
  x.endStep();
  const std::string first = xdmftest::readText(x.filename());
  // The text ends with the step's own grid. The collection, the domain and the root stay open
  // until finish, so between steps the file is not yet a complete XML document.
  const std::string stepEnd = "</Attribute>\n</Grid>\n";
  // Without this check, a shorter text would make the unsigned subtraction below wrap around and
  // substr throw.
  ASSERT_GT(first.size(), stepEnd.size());
  EXPECT_EQ(first.substr(first.size() - stepEnd.size()), stepEnd);
  x.beginStep(1, 0.5);
  x.linkToGrid(0);
  x.linkField("v", EntityType::Node, AttributeKind::Scalar, 0);
  EXPECT_EQ(xdmftest::readText(x.filename()), first);
  // Counts the open HDF5 files of the whole process, so a file left open by another exporter would
  // show up here too.
  EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE), 1);
  x.endStep();
  const std::string second = xdmftest::readText(x.filename());
  EXPECT_EQ(second.substr(0, first.size()), first);
  EXPECT_EQ(second.substr(second.size() - stepEnd.size()), stepEnd);
  // One line each for opening the grid, the time and closing the grid, and five each for topology,
  // geometry and the attribute: 3 + 15 = 18.
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n') - std::count(first.begin(), first.end(), '\n'),
            18);
  x.finish();
  // Now any kind of HDF5 object counts, not just files: a group or dataset left open would keep
  // the file open behind the closed handle.
  EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), 0);
  EXPECT_EQ(xdmftest::xmllintErrors(x.filename()), "");
  xdmftest::expectReferencesResolve(x.filename());
}

TEST_F(XdmfFiles, EachMeshStartsItsOwnDocument) {
  const Mesh b = beams();
  const Mesh s = shells();
  // A file from an earlier run must be replaced and not added to, which the line count and the
  // first line below confirm.
  std::ofstream(dir() / "run.13.xdmf") << "left over from an earlier run\n";
  Exporter x(dir() / "run", kTemporalSingleFile);
  for (const Mesh* m : {&b, &s}) {
    gridStep(x, *m);
    x.unsetProxy();
    x.finish();
  }
  for (const char* name : {"run.13.xdmf", "run.23.xdmf"}) {
    EXPECT_EQ(xdmftest::xmllintErrors(dir() / name), "") << name;
    xdmftest::expectReferencesResolve(dir() / name);
    const auto lines = xdmftest::readLines(dir() / name);
    // The 18 lines of a document with a single grid, plus the time and the two lines of the
    // temporal collection.
    ASSERT_EQ(lines.size(), 21u) << name;
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" ?>");
  }
}

TEST_F(XdmfFiles, DestructionCompletesAnUnfinishedDocumentOnce) {
  const Mesh b = beams();
  const Mesh s = shells();
  {
    // The step is ended but finish is not called, and the mesh is still installed; the destructor
    // has to add the closing lines.
    Exporter x(dir() / "a", kTemporalSingleFile);
    gridStep(x, b);
  }
  {
    Exporter x(dir() / "b", kTemporalSingleFile);
    gridStep(x, b);
    x.unsetProxy();
    x.finish();
    // A second mesh whose document the caller leaves open.
    gridStep(x, s);
  }
  {
    // A run that fails inside a step.
    Exporter x(dir() / "c", kTemporalSingleFile);
    // Destroyed with the step open and no error under way, so the destructor closes the step as
    // well as the document.
    x.setProxy(b.proxy());
    x.beginStep(0, 0.0);
    x.writeGrid();
  }
  for (const char* name : {"a.13.xdmf", "b.13.xdmf", "b.23.xdmf", "c.13.xdmf"}) {
    EXPECT_EQ(xdmftest::xmllintErrors(dir() / name), "") << name;
    const auto lines = xdmftest::readLines(dir() / name);
    // Exactly one closing tag: none would mean an unfinished document, and two that the destructor
    // had completed b.13.xdmf again after finish.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "</Xdmf>"), 1) << name;
  }
}

// A writer that goes while an error unwinds belongs to a run that failed,
// whose files are deleted: it writes nothing more into them, completes no
// document and warns of nothing. The library's files stay registered with it,
// so the writer runs in a child process.
class XdmfFilesDeathTest : public XdmfFiles {};

// GoogleTest runs suites whose names end in DeathTest before the others, which is the reason for
// the separate class.
TEST_F(XdmfFilesDeathTest, AWriterThatGoesWhileAnErrorUnwindsWritesNothingMore) {
  const Mesh b = beams();
  const auto child = [&] {
    StagedOutput staging;
    std::ostringstream warned;
    // Reads both temporaries into a map from path to bytes. A name without a temporary is left
    // out, so a map of two entries proves that both files were made.
    const auto temporaries = [&] {
      std::map<fs::path, std::string> bytes;
      for (const char* name : {"run.h5", "run.13.xdmf"})
        if (const fs::path* temporary = staging.temporary(dir() / name))
          bytes[*temporary] = xdmftest::readText(*temporary);
      return bytes;
    };
    // Declared outside the try block, because the comparison needs it after the exporter is gone.
    std::map<fs::path, std::string> before;
    try {
      Exporter x(dir() / "run", kTemporalSingleFile, &staging, qdcore::WarningSink(warned));
      gridStep(x, b);
      // A step under way: its lines gathered, its groups open.
      x.beginStep(1, 0.5);
      x.linkToGrid(0);
      before = temporaries();
      // Unwinding destroys the exporter before the handler is entered, so the files are read again
      // below when its destructor has run.
      throw std::runtime_error("the run failed");
    } catch (const std::runtime_error&) {
    }
    std::string wrong;
    if (before.size() != 2) wrong += "the temporaries were not made\n";
    if (temporaries() != before) wrong += "written after the failure\n";
    // Whatever went wrong goes to stderr, where the parent expects no output at all: a failure
    // shows its reason and not just the exit code.
    std::cerr << wrong << warned.str();
    // Ends the child here. std::exit does not run the destructors of local objects, so the staging
    // object is not taken down first.
    std::exit(wrong.empty() && warned.str().empty() ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(XdmfFiles, StagedFilesReachTheirNamesAtTheCommitAndNoFileIsWrittenTwice) {
  const Mesh b = beams();
  std::ofstream(dir() / "run.13.xdmf") << "earlier document";
  // Declared before the exporters that hold a pointer to it, so it outlives them. The commit
  // follows after their block, when they have closed their files.
  StagedOutput staging;
  {
    Exporter x(dir() / "run", kTemporalPerStep, &staging);
    x.setProxy(b.proxy());
    x.beginStep(0, 0.0);
    x.writeGrid();
    x.endStep();
    x.beginStep(1, 0.5);
    x.linkToGrid(0);
    x.endStep();
    x.unsetProxy();
    x.finish();
    // A second writer of the same names in the run is refused before it writes.
    Exporter y(dir() / "run", kTemporalPerStep, &staging);
    // Setting the mesh and beginning the step pass; the name is claimed when the first file is
    // needed. The first exporter has finished by then, yet its names stay taken until the end of
    // the run.
    y.setProxy(b.proxy());
    y.beginStep(0, 0.0);
    EXPECT_EQ(errorOf([&] { y.writeGrid(); }), "Two outputs of the run would be written to the same file '" +
                                                   (dir() / "run_step0.h5").string() + "'. Abort!");
  }
  // Until the commit the final names are untouched: the old document is still there and the new
  // data file is not.
  EXPECT_EQ(xdmftest::readText(dir() / "run.13.xdmf"), "earlier document");
  EXPECT_FALSE(fs::exists(dir() / "run_step0.h5"));
  testsupport::commit(staging);
  std::vector<std::string> names;
  // The whole directory is listed, so a temporary left behind would show as an extra name. The
  // order of directory_iterator is unspecified, hence the sort.
  for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"run.13.xdmf", "run_step0.h5", "run_step1.h5"}));
  EXPECT_EQ(xdmftest::xmllintErrors(dir() / "run.13.xdmf"), "");
  xdmftest::expectReferencesResolve(dir() / "run.13.xdmf");
}

TEST_F(XdmfFiles, EmptyMeshGetsAnEmptyGridBlock) {
  Mesh empty;
  empty.dimMesh = 2;
  Exporter x(dir() / "run", kTemporalSingleFile);
  gridStep(x, empty);
  x.finish();
  EXPECT_EQ(xdmftest::xmllintErrors(x.filename()), "");
  const auto root = xdmftest::parse(x.filename());
  const Element& grid = *root->one("Domain").one("Grid").all("Grid").at(0);
  EXPECT_EQ(grid.one("Topology").attr("NumberOfElements"), "0");
  EXPECT_EQ(grid.one("Topology").one("DataItem").attr("Dimensions"), "0");
  EXPECT_EQ(grid.one("Geometry").one("DataItem").attr("Dimensions"), "0 3");
  // The HDF5 file is made, but a mesh without data gets no step group. The references are
  // therefore not followed in this test.
  EXPECT_FALSE(h5test::Reader(dir() / "run.h5").exists("/step0"));
}

TEST_F(XdmfFiles, SameFieldTwiceKeepsTheFirstData) {
  const Mesh b = beams();
  Exporter x(dir() / "run", kTemporalSingleFile);
  x.setProxy(b.proxy());
  x.beginStep(0, 0.0);
  x.writeGrid();
  const std::vector<double> first = {1, 2, 3}, second = {7, 8, 9};
  x.writeField("E", EntityType::Cell, AttributeKind::Scalar, first.data());
  x.writeField("E", EntityType::Cell, AttributeKind::Scalar, second.data());
  x.endStep();
  x.finish();
  const auto root = xdmftest::parse(x.filename());
  // The document lists the attribute twice, while the file keeps one dataset with the values of
  // the first call. Both entries lead to the same data.
  EXPECT_EQ(root->one("Domain").one("Grid").one("Grid").all("Attribute").size(), 2u);
  EXPECT_EQ(h5test::Reader(dir() / "run.h5")
                .read<double>("/step0/fields13/cell/scalar/E", H5T_NATIVE_DOUBLE),
            first);
}

TEST_F(XdmfFiles, CountsBeyond32Bits) {
  // A view of 3e9 nodes without cells links to the grid and a field of a small
  // mesh of the same id: the links and the document carry the counts; no
  // values are written.
  const Mesh small = solids();
  // Real data for the small mesh, because linkField refuses a field for which nothing was written.
  const std::vector<double> u = ramp(small.proxy().numNodes * 3, 0.0);
  // 3,000,000,000 exceeds a signed 32-bit integer, and its triple 9,000,000,000 an unsigned one,
  // where it would wrap to 410065408. The null pointers show that linking reads no arrays of the
  // mesh.
  const GridProxy huge{3, 3, 0, 3'000'000'000ULL, nullptr, nullptr, nullptr, nullptr};
  Exporter x(dir() / "run", kTemporalSingleFile);
  x.setProxy(small.proxy());
  x.beginStep(0, 0.0);
  x.writeGrid();
  x.writeField("U", EntityType::Node, AttributeKind::Vector, u.data());
  x.endStep();
  x.unsetProxy();
  x.setProxy(huge);
  x.beginStep(1, 0.0);
  x.linkToGrid(0);
  x.linkField("U", EntityType::Node, AttributeKind::Vector, 0);
  x.endStep();
  x.finish();
  const auto root = xdmftest::parse(x.filename());
  const Element& grid = *root->one("Domain").one("Grid").all("Grid").at(1);
  EXPECT_EQ(grid.one("Geometry").one("DataItem").attr("Dimensions"), "3000000000 3");
  EXPECT_EQ(grid.one("Attribute").one("DataItem").attr("Dimensions"), "9000000000");
}

TEST_F(XdmfFiles, DefaultAnnotationNamesTheWriterHostAndUser) {
  const Mesh b = beams();
  Exporter x(dir() / "run", kSingleGrid);
  x.setProxy(b.proxy());
  // A single grid needs no beginStep; the grid is written straight away.
  x.writeGrid();
  x.finish();
  const std::string prefix = "Creator:korvelqd::io::xdmf::Exporter,Host:" +
                             qdcore::utility::hostname() + ",User:" + qdcore::utility::user() +
                             ",date/time:";
  const std::string name = xdmftest::xpathString(x.filename(), "/Xdmf/Domain/@Name");
  EXPECT_EQ(name.substr(0, prefix.size()), prefix);
  // The date changes from run to run, so it is only checked that something follows the prefix.
  EXPECT_GT(name.size(), prefix.size());
  // The HDF5 file carries the annotation too, and the default creator must be the same text there
  // as in the document.
  EXPECT_EQ(h5test::Reader(dir() / "run.h5").text("/annotation", "application").bytes,
            "korvelqd::io::xdmf::Exporter");
}

// ---------------------------------------------------------------------------
// Number types: every data item declares the type of its dataset

TEST_F(XdmfFiles, DataItemsDeclareTheStoredTypeOfDataAndLinks) {
  const Mesh b = beams();
  const GridProxy p = b.proxy();
  // Four stored types: double, float, 32-bit and 64-bit integer. The second float array serves to
  // write "R" again with a type other than the first.
  const auto reals = ramp(p.numEntities, 0.5);
  const auto singles = rampOf<float>(p.numEntities, 0.5);
  const auto ints = rampOf<std::int32_t>(p.numEntities, 1);
  const auto wide = rampOf<std::int64_t>(p.numNodes, 123456789);
  const auto other = rampOf<float>(p.numEntities, 9);
  const double time[1] = {0.0};
  Exporter x(dir() / "run", kTemporalPerStep);
  configure(x, 1);
  x.setProxy(p);
  // With one file per step, step 1 gets a file of its own that holds links in place of these
  // fields, and the document must still declare the right types.
  for (std::uint64_t step : {0u, 1u}) {
    x.beginStep(step, 0.5 * static_cast<double>(step));
    if (step == 0) {
      x.writeGrid();
      x.writeField("R", EntityType::Cell, AttributeKind::Scalar, reals.data());
      x.writeField("S", EntityType::Cell, AttributeKind::Scalar, singles.data());
      x.writeField("I", EntityType::Cell, AttributeKind::Scalar, ints.data());
      x.writeField("Ids", EntityType::Node, AttributeKind::Scalar, wide.data());
      // Written again with another type: the first data stay, and so does their type.
      x.writeField("R", EntityType::Cell, AttributeKind::Scalar, other.data());
    } else {
      x.linkToGrid(0);
      // linkField is given no element type, so the declared one has to come from what was stored
      // at step 0.
      for (const char* name : {"R", "S", "I"}) x.linkField(name, EntityType::Cell, AttributeKind::Scalar, 0);
      // The payload says float, but it is a link to 64-bit integers. The document must declare
      // "Int 8", the type of the stored data, and not that of the payload.
      x.writeField("Ids", EntityType::Node, AttributeKind::Scalar, FieldPayload<float>(std::uint64_t{0}));
    }
    x.writeGlobalVars("time", AttributeKind::Scalar, time, 1);
    x.endStep();
  }
  x.finish();

  const std::map<std::string, std::string> declared = {
      {"R", "Float 8"}, {"S", "Float 4"}, {"I", "Int 4"}, {"Ids", "Int 8"}, {"time", "Float 8"}};
  const auto root = xdmftest::parse(x.filename());
  const auto steps = root->one("Domain").one("Grid").all("Grid");
  ASSERT_EQ(steps.size(), 2u);
  for (const Element* g : steps) {
    const auto typeOf = [](const Element& item) {
      return item.attr("NumberType") + " " + item.attr("Precision");
    };
    EXPECT_EQ(typeOf(g->one("Topology").one("DataItem")), "UInt 8");
    EXPECT_EQ(typeOf(g->one("Geometry").one("DataItem")), "Float 8");
    std::map<std::string, std::string> seen;
    for (const Element* a : g->all("Attribute")) seen[a->attr("Name")] = typeOf(a->one("DataItem"));
    // With two entries of one name, the map keeps just the later. "R" is taken out on both sides
    // and checked entry by entry below.
    seen.erase("R");  // twice in the first step
    std::map<std::string, std::string> expected = declared;
    expected.erase("R");
    EXPECT_EQ(seen, expected);
    for (const Element* a : g->all("Attribute"))
      if (a->attr("Name") == "R") {
        EXPECT_EQ(typeOf(a->one("DataItem")), "Float 8");
      }
  }
  xdmftest::expectReferencesResolve(x.filename());
}

TEST_F(XdmfFiles, LinkToDataNeverWrittenIsRefused) {
  const Mesh b = beams();
  Exporter x(dir() / "run", kTemporalSingleFile);
  x.setProxy(b.proxy());
  x.beginStep(1, 0.5);
  x.writeGrid();
  // Read while the step is open and compared after the refusal, to show that the failed link sends
  // no text to the file.
  const std::string before = xdmftest::readText(x.filename());
  // Step 0 was not written at all. The message names the current step, 1, and not the step that
  // the link asked for.
  EXPECT_EQ(errorOf([&] { x.linkField("U", EntityType::Node, AttributeKind::Vector, 0); }),
            "korvelqd::io::xdmf::Exporter::writeField: No data written for 'U' at step 1; nothing to "
            "refer to.");
  EXPECT_EQ(xdmftest::readText(x.filename()), before);
  x.endStep();
  x.finish();
}

// ---------------------------------------------------------------------------
// Documents that cannot be opened or written

TEST_F(XdmfFiles, DocumentThatCannotBeOpenedFailsEveryWriter) {
  const Mesh b = beams();
  // The directory "gone" does not exist, so opening the document fails. The data go to a separate
  // base in the scratch directory, where they can be written.
  const fs::path doc = dir() / "gone" / "run.13.xdmf";
  // Two wordings of the same failure: writeGrid and the calls for steps and finish say "Unable to
  // open", the writers of fields and global values "failed to open".
  const std::string unable = "Unable to open file '" + doc.string() + "'. No such file or directory";
  const std::string failed = "failed to open file '" + doc.string() + "'. No such file or directory";
  const double v[4] = {1, 2, 3, 4};
  std::ostringstream warned;
  // Captured to prove that the warning goes to the sink passed in and not to stderr as well.
  testing::internal::CaptureStderr();
  {
    Exporter x(dir() / "gone" / "run", dir() / "run", kTemporalSingleFile, nullptr,
               qdcore::WarningSink(warned));
    x.setProxy(b.proxy());
    x.beginStep(0, 0.0);
    EXPECT_EQ(errorOf([&] { x.writeGrid(); }),
              "korvelqd::io::xdmf::Exporter::writeGrid(): " + unable);
    // The HDF5 part of writeGrid comes first, so the connectivity is stored although the call
    // fails on the document.
    EXPECT_TRUE(h5test::Reader(dir() / "run.h5").exists("/step0/grid13/connectivity"));
    EXPECT_EQ(errorOf([&] { x.writeField("v", EntityType::Node, AttributeKind::Scalar, v); }),
              "korvelqd::io::xdmf::Exporter::writeField: " + failed);
    EXPECT_EQ(errorOf([&] { x.linkField("w", EntityType::Node, AttributeKind::Scalar, 0); }),
              "korvelqd::io::xdmf::Exporter::writeField: " + failed);
    EXPECT_EQ(errorOf([&] { x.writeGlobalVars("g", AttributeKind::Scalar, v, 1); }),
              "korvelqd::io::xdmf::Exporter::writeGlobalVars: " + failed);
    // The failure comes from step 0: it has to be closed before step 1 can begin, and its lines
    // cannot be written.
    EXPECT_EQ(errorOf([&] { x.beginStep(1, 0.5); }),
              "korvelqd::io::xdmf::Exporter::beginStep(): " + unable);
    EXPECT_EQ(errorOf([&] { x.endStep(); }), "korvelqd::io::xdmf::Exporter::endStep(): " + unable);
    // A step whose lines did not reach the document is not counted.
    EXPECT_EQ(x.numStepsWritten(), 0u);
    EXPECT_EQ(errorOf([&] { x.finish(); }), "korvelqd::io::xdmf::Exporter::finish(): " + unable);
  }
  // The destructor's own attempt is a warning to the exporter's sink.
  EXPECT_EQ(warned.str(), "(WW) korvelqd::io::xdmf::Exporter::finish(): " + unable + "\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A document whose staged temporary is refused holds nothing: the destructor
// does not try it again, which would repeat the error as a warning.
TEST_F(XdmfFiles, ADocumentWhoseTemporaryIsRefusedIsNotTriedAgain) {
  const Mesh b = beams();
  const fs::path doc = dir() / "run.13.xdmf";
  // A directory under the document's name makes the request for a temporary fail, with the
  // system's reason in the message.
  fs::create_directory(doc);
  std::ostringstream warned;
  {
    // Made before the exporter and so destroyed after it, as the exporter's destructor may still
    // use it.
    StagedOutput staging;
    Exporter x(dir() / "run", kTemporalSingleFile, &staging, qdcore::WarningSink(warned));
    x.setProxy(b.proxy());
    x.beginStep(0, 0.0);
    EXPECT_EQ(errorOf([&] { x.writeGrid(); }),
              "korvelqd::io::xdmf::Exporter::writeGrid(): Unable to open file '" + doc.string() + "'. Is a directory");
  }
  EXPECT_EQ(warned.str(), "");
}

TEST_F(XdmfFiles, DocumentThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Mesh b = beams();
  // /dev/full can be opened, but each write to it fails for lack of space. That separates a failed
  // write from the failed opening tested above.
  fs::create_symlink("/dev/full", dir() / "run.13.xdmf");
  const std::string unable = "Unable to write file '" + (dir() / "run.13.xdmf").string() + "'.";
  std::ostringstream warned;
  testing::internal::CaptureStderr();
  {
    Exporter x(dir() / "run", kTemporalSingleFile, nullptr, qdcore::WarningSink(warned));
    x.setProxy(b.proxy());
    x.beginStep(0, 0.0);
    // The lines of a step reach the file at its end.
    x.writeGrid();
    const double v[3] = {1, 2, 3};
    x.writeField("e", EntityType::Cell, AttributeKind::Scalar, v);
    // With the system's reason.
    EXPECT_EQ(errorOf([&] { x.endStep(); }),
              "korvelqd::io::xdmf::Exporter::endStep(): " + unable + " No space left on device");
  }
  // The destructor tries to finish the document again and can only warn. Its text ends after the
  // file name, without the system's reason that endStep gave.
  EXPECT_EQ(warned.str(), "(WW) korvelqd::io::xdmf::Exporter::finish(): " + unable + "\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---------------------------------------------------------------------------
// XML text

TEST(XmlText, MarkupControlAndForeignBytesAreEscaped) {
  struct Case {
    std::string in, out;
  };
  // Tab and line ends become character references, because an XML reader turns the bare characters
  // into spaces in attribute values. Control characters that XML 1.0 forbids become U+FFFD. A byte
  // that is not part of valid UTF-8 is read as Latin-1: 0xE4 gives &#228;. The length 9 is passed
  // because the text holds a null byte, where a plain literal would end.
  const Case cases[] = {
      {"Stress", "Stress"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"tab\tlf\ncr\r", "tab&#9;lf&#10;cr&#13;"},
      {std::string("nul\0bell\x07", 9), "nul&#xFFFD;bell&#xFFFD;"},
      {"Tr\xC3\xA4ger \xE2\x82\xAC \xF0\x9F\x98\x80", "Tr\xC3\xA4ger \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Tr\xE4ger", "Tr&#228;ger"},                  // Latin-1
      {"end\xC3", "end&#195;"},                       // cut sequence
      {"\xC0\xAF", "&#192;&#175;"},                   // overlong
      {"\xED\xA0\x80", "&#237;&#160;&#128;"},         // surrogate
      {"\xEF\xBF\xBF", "&#239;&#191;&#191;"},         // U+FFFF is no XML character
  };
  for (const Case& c : cases) EXPECT_EQ(xmlEscaped(c.in), c.out) << c.in;
}

// An XML reader reads escaped text back as xmlCharacters says, in attribute
// values and in element text: the HDF5 names are built from that text.
TEST_F(XdmfFiles, XmlReadsEscapedTextBackAsXmlCharacters) {
  // Beyond the cases above, these hold a delete character, which XML allows, and a sequence past
  // U+10FFFF, the last code point. The length 28 again carries the text past its null byte.
  const std::string texts[] = {
      "Stress",
      "Tr\xC3\xA4ger \xE2\x82\xAC \xF0\x9F\x98\x80",
      "Pl\xE4te \xFC\xDF",
      std::string("nul\0bell\x07 del\x7F & <b> \"q\" 'a'", 28),
      "tab\tmid",
      "end\xC3",
      "\xC0\xAF \xED\xA0\x80 \xEF\xBF\xBF \xF4\x90\x80\x80",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const fs::path doc = dir() / "text.xml";
    // The stream is a temporary, closed at the end of this statement, so xmllint finds the whole
    // file.
    std::ofstream(doc) << "<?xml version=\"1.0\" ?>\n<r a=\"" << xmlEscaped(text) << "\">" << xmlEscaped(text)
                       << "</r>\n";
    ASSERT_EQ(xdmftest::xmllintErrors(doc), "");
    // Two ways to the same text: escaped and read back by xmllint, or converted by xmlCharacters.
    // If they differed, a reference would name another dataset than the one stored.
    EXPECT_EQ(xdmftest::xpathString(doc, "/r/@a"), qdcore::utility::xmlCharacters(text));
    EXPECT_EQ(xdmftest::xpathString(doc, "/r"), qdcore::utility::xmlCharacters(text));
  }
}

// A part title that is not valid UTF-8: the HDF5 name and the document's
// reference are one text, so the reference names the dataset; valid UTF-8
// names stay as they are.
TEST_F(XdmfFiles, ReferencesToNamesThatAreNoValidUtf8Resolve) {
  struct Case {
    std::string name, h5;
  };
  // The byte 0xE4 becomes U+00E4, stored as C3 A4. The lone 0xC3 is cut off by the bracket and
  // becomes U+00C3, stored as C3 83. The control character becomes U+FFFD, and the second name is
  // valid and stays as it is.
  const Case cases[] = {
      {"Part1(Pl\xE4te)", "Part1(Pl\xC3\xA4te)"},
      {"Part2(Tr\xC3\xA4ger \xE2\x82\xAC)", "Part2(Tr\xC3\xA4ger \xE2\x82\xAC)"},
      {"Part3(a\x01z)", "Part3(a\xEF\xBF\xBDz)"},
      {"Part4(cut\xC3)", "Part4(cut\xC3\x83)"},
  };
  const Mesh b = beams();
  const auto values = ramp(b.proxy().numEntities, 1.0);
  for (const ExportMode mode : {kTemporalSingleFile, kTemporalPerStep}) {
    SCOPED_TRACE(mode.value());
    const fs::path sub = dir() / std::to_string(mode.value());
    fs::create_directories(sub);
    Exporter x(sub / "run", mode);
    configure(x, 1);
    x.setProxy(b.proxy());
    for (std::uint64_t step : {0u, 1u}) {
      x.beginStep(step, 0.0);
      if (step == 0)
        x.writeGrid();
      else
        x.linkToGrid(0);
      for (const Case& c : cases) {
        if (step == 0)
          x.writeField(c.name, EntityType::Cell, AttributeKind::Scalar, values.data());
        else
          x.linkField(c.name, EntityType::Cell, AttributeKind::Scalar, 0);
      }
      x.endStep();
    }
    x.finish();
    const fs::path doc = x.filename();
    ASSERT_EQ(xdmftest::xmllintErrors(doc), "");
    // The data lie where step 0 was written, which in the per-step layout is its own file.
    const fs::path first = sub / (mode == kTemporalSingleFile ? "run.h5" : "run_d3plot_stp0.h5");
    // The group must hold these four converted names and nothing else, so a name stored in its raw
    // bytes as well would fail the comparison.
    std::vector<std::string> stored;
    for (const Case& c : cases) stored.push_back(c.h5);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(h5test::Reader(first).children("/d3plot_stp0/fields13/cell/scalar"), stored);
    // Every reference, as xmllint reads it, names a dataset with the values.
    for (std::size_t step = 1; step <= 2; ++step) {
      // XPath positions start at 1, hence cases[k - 1]. The attributes stand in the order of the
      // cases, in the step that wrote them and in the one that linked them.
      for (std::size_t k = 1; k <= std::size(cases); ++k) {
        const std::string item = "/Xdmf/Domain/Grid/Grid[" + std::to_string(step) + "]/Attribute[" +
                                 std::to_string(k) + "]";
        EXPECT_EQ(xdmftest::xpathString(doc, item + "/@Name"),
                  qdcore::utility::xmlCharacters(cases[k - 1].name));
        // xmllint gives the text of the element with its line ends, which the parser used
        // elsewhere leaves out; they must go before the reference can be resolved.
        std::string reference = xdmftest::xpathString(doc, item + "/DataItem");
        reference.erase(0, reference.find_first_not_of('\n'));  // the text's own line ends
        reference.erase(reference.find_last_not_of('\n') + 1);
        const xdmftest::Resolved r = xdmftest::resolve(sub, reference);
        EXPECT_TRUE(r.ok) << r.why;
        // None of the names holds a slash, so what follows the last one is the dataset name,
        // compared byte for byte with the stored form.
        EXPECT_EQ(reference.substr(reference.rfind('/') + 1), cases[k - 1].h5);
      }
    }
    xdmftest::expectReferencesResolve(doc);
  }
}

}  // namespace
