/*
 * Checks the HDF5 writer from its name rules up to its behaviour on full disks. Most tests drive
 * an Exporter on a scratch folder, then open the result with a separate reader and compare types,
 * shapes, links and values. Calls follow the order a run needs: a grid or grid link creates the
 * step's group, and fields written afterwards rely on it. The same content is written either to
 * one file for the whole run or to one file per step, which changes file names, group names and
 * the kind of link. Failures are compared by their exact text, and several tests also require that
 * no library identifier stays open.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "H5TestSupport.h"
#include "core/Descriptor.h"
#include "support/ErrorText.h"
#include "support/SmallDisk.h"
#include "MeshFixture.h"
#include "io/h5/Exporter.h"
#include "io/h5/Handle.h"

namespace {

namespace fs = std::filesystem;
using korvelqd::io::h5::Exporter;
using qdcore::grid::ElementType;

using testsupport::errorOf;

using iotest::beams;
using iotest::Mesh;

// Two hexahedra side by side: 12 nodes.
Mesh solids() {
  // Node k lies at (k, 10k, 100k), so no two nodes share a coordinate triple and a mixed-up node
  // or component shows. The two cells have nodes 4 to 7 in common.
  Mesh m;
  for (int k = 0; k < 12; ++k)
    m.coordinates.insert(m.coordinates.end(), {k * 1.0, k * 10.0, k * 100.0});
  m.cell(ElementType::Hexa8, {0, 1, 2, 3, 4, 5, 6, 7})
      .cell(ElementType::Hexa8, {4, 5, 6, 7, 8, 9, 10, 11});
  return m;
}

// Fixed texts rather than those of the machine at hand, because the annotation test compares the
// stored bytes and their lengths with these values.
RunInfo runInfo() {
  return RunInfo{"vexmora(v0.10.0[dev/staging.6fa1851])", "host1", "alice",
                 "Sun Dec 14 19:43:00 2025"};
}

// Sets prefix and digit count before anything is written, since both go into file and group names.
// The largest step fixes the padding: 120 has three digits, so step 7 becomes "d3plot_stp007". An
// Exporter without these two calls names it "step7".
Exporter exporter(ExportMode mode, std::uint64_t largestStep) {
  Exporter e(mode);
  e.setStepPrefix("d3plot_stp");
  e.setStepDigitsFor(largestStep);
  return e;
}

const ExportMode kSingle = ExportMode::Temporal | ExportMode::SingleFile;
// With a file per step the step number moves into the file name, and the group inside each file is
// that of step 0. Tests that run in both modes must pick file and group accordingly.
const ExportMode kPerStep = ExportMode::Temporal | ExportMode::FilePerStep;

// ---------------------------------------------------------------------------
// Names

TEST(H5Names, FilePathsAndStepGroups) {
  struct Case {
    ExportMode mode;
    // Without a value the prefix and the digit count stay unset, which gives the unpadded names
    // such as "step7" and "run_bem_step12.h5".
    std::optional<std::uint64_t> largest;
    std::string base;
    std::uint64_t step;
    std::string file, name, group;
  };
  // For step 7 of at most 120, the single file "run/d3plot.h5" holds group "/d3plot_stp007", while
  // the file per step is "run/d3plot_d3plot_stp007.h5" with group "/d3plot_stp000". The group of
  // step 0 keeps its three digits there too.
  const std::vector<Case> cases = {
      {kSingle, 120, "run/d3plot", 7, "run/d3plot.h5", "d3plot.h5", "/d3plot_stp007"},
      // The base is never cut at a dot.
      {kSingle, 120, "result.old", 7, "result.old.h5", "result.old.h5", "/d3plot_stp007"},
      {kSingle, 120, "out/case_v1.0", 7, "out/case_v1.0.h5", "case_v1.0.h5", "/d3plot_stp007"},
      {kPerStep, 120, "run/d3plot", 7, "run/d3plot_d3plot_stp007.h5", "d3plot_d3plot_stp007.h5",
       "/d3plot_stp000"},
      {kPerStep, 120, "run/model.x", 7, "run/model.x_d3plot_stp007.h5", "model.x_d3plot_stp007.h5",
       "/d3plot_stp000"},
      {kSingle, 0, "a", 0, "a.h5", "a.h5", "/d3plot_stp0"},
      {kSingle, std::nullopt, "a", 7, "a.h5", "a.h5", "/step7"},
      {kPerStep, std::nullopt, "out/run_bem", 12, "out/run_bem_step12.h5", "run_bem_step12.h5",
       "/step0"},
  };
  for (const Case& c : cases) {
    Exporter e(c.mode);
    if (c.largest) {
      e.setStepPrefix("d3plot_stp");
      e.setStepDigitsFor(*c.largest);
    }
    EXPECT_EQ(e.filePath_(c.base, c.step), fs::path(c.file)) << c.base;
    // fileName() is the last component alone, without the folder of the base, whereas filePath_()
    // keeps the folder.
    EXPECT_EQ(e.fileName(c.base, c.step), c.name) << c.base;
    EXPECT_EQ(e.stepGroupPath_(c.step), c.group) << c.base;
  }
  EXPECT_EQ(Exporter::extension(), fs::path("h5"));
  // A step number wider than the digit count is refused.
  EXPECT_EQ(errorOf([] { exporter(kSingle, 99).stepGroupPath_(100); }),
            "The no. of digits exceeds maxDigits_");
}

TEST(H5Names, GroupNamesAndPaths) {
  const Mesh m = solids();
  const GridProxy p = m.proxy();
  EXPECT_EQ(Exporter::gridId_(p), "33");
  // The id puts the mesh dimension first and the world dimension second, the reverse of the order
  // in the braces: a mesh of dimension 1 in a world of 3 is GridProxy{3, 1} and gives "13".
  EXPECT_EQ(Exporter::gridId_(GridProxy{3, 1}), "13");
  EXPECT_EQ(Exporter::gridId_(GridProxy{2, 0}), "02");
  EXPECT_EQ(Exporter::gridGroupName_(p), "grid33");
  EXPECT_EQ(Exporter::fieldsGroupName_(p), "fields33");
  EXPECT_EQ(Exporter::entityName_(EntityType::Node), "node");
  EXPECT_EQ(Exporter::entityName_(EntityType::Cell), "cell");
  // A value outside the enumeration gets a placeholder name instead of an error; an unknown
  // attribute kind, in contrast, throws.
  EXPECT_EQ(Exporter::entityName_(static_cast<EntityType>(2)), "UNKNOWN");
  EXPECT_EQ(Exporter::connectivityName(), "connectivity");
  EXPECT_EQ(Exporter::coordinatesName(), "coordinates");

  // A field path is built from step group, fields group, entity, kind and name. Global variables
  // have "grid" where fields have "node" or "cell". A slash inside a name must be replaced, since
  // HDF5 would read it as one more group level.
  const Exporter e = exporter(kSingle, 120);
  EXPECT_EQ(e.fieldPath(p, 7, "Stress", EntityType::Cell, AttributeKind::Tensor6),
            "/d3plot_stp007/fields33/cell/tensor6/Stress");
  EXPECT_EQ(e.fieldPath(p, 7, "Part3(a/b)", EntityType::Cell, AttributeKind::Scalar),
            "/d3plot_stp007/fields33/cell/scalar/Part3(a_b)");
  EXPECT_EQ(e.globalVarPath(p, 7, "KE/part", AttributeKind::Vector),
            "/d3plot_stp007/fields33/grid/vector/KE_part");
  // Slashes are replaced one by one and not merged: "b//c" becomes "b__c".
  EXPECT_EQ(Exporter::h5Name("a/b//c"), "a_b__c");
}

// Link names hold the text that an XML reader reads back from the document's
// references: bytes that are not valid UTF-8 as Latin-1 characters, control
// characters as U+FFFD; valid UTF-8 as it is.
TEST(H5Names, NamesAsXmlReadsThemBack) {
  struct Case {
    std::string name, h5;
  };
  // 0xE4 before "t" starts no valid UTF-8 sequence, so it is read as Latin-1 U+00E4 and stored as
  // C3 A4. The text with the NUL needs its length, 14, to be kept whole. Tab, line feed, carriage
  // return and 0x7F stay as they are, while NUL and 0x07 become U+FFFD.
  const Case cases[] = {
      {"Pl\xE4te", "Pl\xC3\xA4te"},
      {"Tr\xC3\xA4ger \xE2\x82\xAC \xF0\x9F\x98\x80", "Tr\xC3\xA4ger \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("nul\0bell\x07 del\x7F", 14), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD del\x7F"},
      {"tab\tlf\ncr\r/", "tab\tlf\ncr\r_"},
      {"end\xC3", "end\xC3\x83"},                        // cut sequence
      {"\xEF\xBF\xBF", "\xC3\xAF\xC2\xBF\xC2\xBF"},           // U+FFFF is no XML character
  };
  for (const Case& c : cases) EXPECT_EQ(Exporter::h5Name(c.name), c.h5) << c.name;
}

// Empty parts are dropped, so leading, doubled and trailing slashes make no difference, and a path
// of slashes alone has no parts. Writers of variables rely on this: "s0//a/w" and "/s0/a/w" mean
// the same dataset.
TEST(H5Names, SplitPath) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Exporter::splitPath_("/narbs/NUSERN"), (V{"narbs", "NUSERN"}));
  EXPECT_EQ(Exporter::splitPath_("a//b/c"), (V{"a", "b", "c"}));
  EXPECT_EQ(Exporter::splitPath_("/x"), (V{"x"}));
  EXPECT_EQ(Exporter::splitPath_("x/"), (V{"x"}));
  EXPECT_EQ(Exporter::splitPath_("/"), V{});
  EXPECT_EQ(Exporter::splitPath_(""), V{});
}

TEST(H5Names, MixedTopologyCodesAndLength) {
  struct Case {
    ElementType type;
    std::uint64_t code;
  };
  for (const Case& c :
       {Case{ElementType::Point, 1}, Case{ElementType::Segment2, 2},
        Case{ElementType::Segment3, 34}, Case{ElementType::Tria3, 4}, Case{ElementType::Tria6, 36},
        Case{ElementType::Quad4, 5}, Case{ElementType::Quad8, 37}, Case{ElementType::Quad9, 35},
        Case{ElementType::Tetra4, 6}, Case{ElementType::Tetra10, 38}, Case{ElementType::Hexa8, 9},
        Case{ElementType::Hexa20, 48}, Case{ElementType::Prism6, 8}, Case{ElementType::Prism15, 40},
        Case{ElementType::Pyramid5, 7}, Case{ElementType::Pyramid13, 39}})
    EXPECT_EQ(Exporter::vtuType_(c.type), c.code) << c.type;

  // Point and Segment2 carry their node count after the code, the other types do not. The point
  // takes 3 values (code, 1, node), the segment 4 (code, 2, two nodes) and the triangle 4 (code,
  // three nodes), 11 in total.
  Mesh m;
  m.cell(ElementType::Point, {0})
      .cell(ElementType::Segment2, {0, 1})
      .cell(ElementType::Tria3, {0, 1, 2});
  EXPECT_EQ(Exporter::connectivityLength_(m.proxy()), 3u + 4u + 4u);
  EXPECT_EQ(Exporter::connectivityLength_(GridProxy{}), 0u);
}

// An error, not the end of the process: the run's cleanup still happens.
TEST(H5Names, TypeWithoutCodeFails) {
  // The init capture copies the type out of the structured binding, which a C++17 lambda cannot
  // capture by its name.
  for (const auto& [type, name] :
       {std::pair{ElementType::Tria10, "Tria10"}, std::pair{ElementType::Segment4, "Segment4"},
        std::pair{ElementType::Quad16, "Quad16"}})
    EXPECT_EQ(errorOf([type = type] { Exporter::vtuType_(type); }),
              std::string("korvelqd::io::h5::Exporter::vtuType_:: Unknown element type '") + name + "'!");
}

// ---------------------------------------------------------------------------
// Files, annotation, grids

class H5Files : public h5test::ScratchDir {};

TEST_F(H5Files, GridDatasetsTypesShapesAndTime) {
  // 14 nodes, so that each node the cells refer to, up to 13, exists. The components differ in
  // sign and size, and the last reaches 1.3e11, so a swapped or shortened coordinate is noticed.
  Mesh m;
  for (int k = 0; k < 14; ++k)
    m.coordinates.insert(m.coordinates.end(), {k + 0.5, -k * 1.0, 1e10 * k});
  m.cell(ElementType::Point, {13})
      .cell(ElementType::Segment2, {0, 1})
      .cell(ElementType::Tria3, {0, 1, 2})
      .cell(ElementType::Quad4, {0, 1, 2, 3})
      .cell(ElementType::Tetra4, {0, 1, 2, 4})
      .cell(ElementType::Tetra10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
      .cell(ElementType::Hexa8, {0, 1, 2, 3, 4, 5, 6, 7})
      .cell(ElementType::Prism6, {8, 9, 10, 11, 12, 13});
  Exporter e = exporter(kSingle, 120);
  const fs::path base = dir() / "model";
  // False means that the grid was written; a grid without content answers true, see
  // EmptyGridTouchesNoFile.
  EXPECT_FALSE(e.writeGrid(base, m.proxy(), 7, 0.25));

  h5test::Reader r(dir() / "model.h5");
  EXPECT_DOUBLE_EQ(r.time("/d3plot_stp007"), 0.25);
  const std::string conn = "/d3plot_stp007/grid33/connectivity";
  const std::string coords = "/d3plot_stp007/grid33/coordinates";
  // The types in the file are fixed little-endian ones, independent of the native types used for
  // reading the values back.
  EXPECT_TRUE(r.storedAs(conn, H5T_STD_U64LE));
  EXPECT_TRUE(r.storedAs(coords, H5T_IEEE_F64LE));
  EXPECT_TRUE(r.isContiguous(conn));
  // One run per cell: 1, 1, 13 is the point with its count, 2, 2, 0, 1 the segment, 4, 0, 1, 2 the
  // triangle, and so on. The lengths 3 + 4 + 4 + 5 + 5 + 11 + 9 + 7 make 48, which
  // connectivityLength_ must predict exactly, as it is compared with the size of the dataset.
  const std::vector<std::uint64_t> expected = {
      1, 1, 13, 2, 2, 0, 1, 4, 0, 1, 2, 5, 0, 1, 2, 3, 6, 0, 1, 2, 4,  38, 0,  1,
      2, 3, 4,  5, 6, 7, 8, 9, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 10, 11, 12, 13};
  EXPECT_EQ(r.dims(conn), (std::vector<hsize_t>{expected.size()}));
  EXPECT_EQ(Exporter::connectivityLength_(m.proxy()), expected.size());
  EXPECT_EQ(r.read<std::uint64_t>(conn, H5T_NATIVE_ULLONG), expected);
  EXPECT_EQ(r.dims(coords), (std::vector<hsize_t>{14, 3}));
  EXPECT_EQ(r.read<double>(coords, H5T_NATIVE_DOUBLE), m.coordinates);
}

// A connectivity of over 250,000 values, written piece by piece,
// reads back whole and in order.
TEST_F(H5Files, LargeConnectivityReadsBackWhole) {
  Mesh m;
  const std::uint64_t numNodes = 1000;
  for (std::uint64_t k = 0; k < numNodes; ++k)
    m.coordinates.insert(m.coordinates.end(), {k * 1.0, 0.0, 0.0});
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 0; i < 40000; ++i) {
    // Points take 3 values and hexahedra 9, so cells of unequal length alternate and the ends of
    // any equal pieces fall at varying places inside cells.
    if (i % 3 == 0) {
      m.cell(ElementType::Point, {i % numNodes});
      expected.insert(expected.end(), {1, 1, i % numNodes});
    } else {
      std::vector<std::uint64_t> nodes;
      for (std::uint64_t c = 0; c < 8; ++c) nodes.push_back((i + c) % numNodes);
      m.cell(ElementType::Hexa8, nodes);
      expected.push_back(9);
      expected.insert(expected.end(), nodes.begin(), nodes.end());
    }
  }
  // Guards the premise of the test: 13,334 points and 26,666 hexahedra give 40,002 + 239,994 =
  // 279,996 values. With fewer cells the write might no longer need several pieces.
  ASSERT_GT(expected.size(), 250000u);
  Exporter e(ExportMode::SingleFile);
  EXPECT_FALSE(e.writeGrid(dir() / "big", m.proxy(), 0, 0.0));
  h5test::Reader r(dir() / "big.h5");
  const std::string conn = "/step0/grid33/connectivity";
  EXPECT_TRUE(r.isContiguous(conn));
  EXPECT_EQ(r.read<std::uint64_t>(conn, H5T_NATIVE_ULLONG), expected);
}

TEST_F(H5Files, LowerWorldDimensionsArePaddedWithZeros) {
  for (std::uint64_t dimWorld : {1u, 2u}) {
    Mesh m;
    m.dimWorld = dimWorld;
    m.dimMesh = 1;
    // Component c of node k is 10k + c + 1, which is never 0, so the zeros in the expected rows
    // can only be padding: node 1 in two dimensions is (11, 12) and is stored as (11, 12, 0).
    for (int k = 0; k < 3; ++k)
      for (std::uint64_t c = 0; c < dimWorld; ++c) m.coordinates.push_back(10.0 * k + c + 1);
    m.cell(ElementType::Segment2, {0, 1}).cell(ElementType::Segment2, {1, 2});
    Exporter e(ExportMode::SingleFile);
    const fs::path base = dir() / ("w" + std::to_string(dimWorld));
    e.writeGrid(base, m.proxy(), 0, 0.0);
    h5test::Reader r(dir() / ("w" + std::to_string(dimWorld) + ".h5"));
    // The world dimension stays visible in the group name, grid11 or grid12, although the stored
    // coordinates have three columns in both cases.
    const std::string coords = "/step0/grid1" + std::to_string(dimWorld) + "/coordinates";
    EXPECT_EQ(r.dims(coords), (std::vector<hsize_t>{3, 3}));
    const std::vector<double> expected = dimWorld == 1
                                             ? std::vector<double>{1, 0, 0, 11, 0, 0, 21, 0, 0}
                                             : std::vector<double>{1, 2, 0, 11, 12, 0, 21, 22, 0};
    EXPECT_EQ(r.read<double>(coords, H5T_NATIVE_DOUBLE), expected);
  }
}

TEST_F(H5Files, EmptyGridTouchesNoFile) {
  Exporter e(kSingle);
  // The return value tells the caller that nothing was written. The file is not even created, so a
  // run without a grid leaves no empty file behind.
  EXPECT_TRUE(e.writeGrid(dir() / "empty", Mesh{}.proxy(), 0, 1.0));
  EXPECT_FALSE(fs::exists(dir() / "empty.h5"));
}

TEST_F(H5Files, AnnotationWrittenOncePerFile) {
  Exporter e = exporter(kSingle, 9);
  const fs::path base = dir() / "run";
  EXPECT_TRUE(e.annotate(base, 0, runInfo()));
  RunInfo other = runInfo();
  other.user = "bob";
  // The second call succeeds but changes nothing: the annotation belongs to the file, not to the
  // step, and the user of the first call is still the one read back below.
  EXPECT_TRUE(e.annotate(base, 1, other));

  h5test::Reader r(dir() / "run.h5");
  EXPECT_EQ(r.children("/"), (std::vector<std::string>{"annotation"}));
  EXPECT_EQ(r.numAttributes("/annotation"), 7);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"producer", vexmora::config::producerName},
      {"mailto", vexmora::config::supportAddress},
      {"www", vexmora::config::webAddress},
      {"application", "vexmora(v0.10.0[dev/staging.6fa1851])"},
      {"hostname", "host1"},
      {"user", "alice"},
      {"creation date", "Sun Dec 14 19:43:00 2025"}};
  for (const auto& [name, value] : expected) {
    const auto t = r.text("/annotation", name);
    EXPECT_EQ(t.count, 1) << name;
    EXPECT_EQ(t.size, value.size()) << name;  // no terminating NUL stored
    EXPECT_EQ(t.bytes, value) << name;
  }
}

TEST_F(H5Files, EachStepFileHasItsOwnAnnotation) {
  // 12 as the largest step gives two digits, hence "stp03" and "stp04". Each step opens a new
  // file, and being annotated once holds for each file separately.
  Exporter e = exporter(kPerStep, 12);
  const fs::path base = dir() / "run";
  e.annotate(base, 3, runInfo());
  e.annotate(base, 4, runInfo());
  for (const char* f : {"run_d3plot_stp03.h5", "run_d3plot_stp04.h5"})
    EXPECT_EQ(h5test::Reader(dir() / f).numAttributes("/annotation"), 7) << f;
}

TEST_F(H5Files, FirstTouchTruncatesLaterOnesAppend) {
  // Whether a file is emptied depends on the Exporter, not on the file being there: the first
  // Exporter leaves step 5 behind, the second empties the file at its first write and adds to it
  // from then on. Step 5 must be gone afterwards.
  const fs::path base = dir() / "run";
  {
    Exporter old = exporter(kSingle, 9);
    old.writeGrid(base, solids().proxy(), 5, 5.0);
  }
  Exporter e = exporter(kSingle, 9);
  e.writeGrid(base, solids().proxy(), 0, 0.0);  // empties the leftover file
  e.writeGrid(base, beams().proxy(), 0, 9.0);   // adds to it
  h5test::Reader r(dir() / "run.h5");
  EXPECT_EQ(r.children("/"), (std::vector<std::string>{"d3plot_stp0"}));
  EXPECT_EQ(r.children("/d3plot_stp0"), (std::vector<std::string>{"grid13", "grid33"}));
  EXPECT_DOUBLE_EQ(r.time("/d3plot_stp0"), 0.0);  // the first time given stays
}

TEST_F(H5Files, SingleFileGridLinksAreSoftLinksToTheFirstGrid) {
  Exporter e = exporter(kSingle, 10);
  const fs::path base = dir() / "run";
  const Mesh s = solids(), b = beams();
  // The first step written is 3, not 0, so the links must aim at the step they are given. With
  // times of 0.5 * step, the 99.0 passed with each later call would show if it replaced the time
  // of a step that already exists.
  for (std::uint64_t step = 3; step <= 5; ++step) {
    e.annotate(base, step, runInfo());
    if (step == 3) {
      e.writeGrid(base, s.proxy(), step, 0.5 * step);
      e.writeGrid(base, b.proxy(), step, 99.0);
    } else {
      e.linkToGrid_(base, s.proxy(), step, 3, 0.5 * step);
      e.linkToGrid_(base, b.proxy(), step, 3, 99.0);
      e.linkToGrid_(base, s.proxy(), step, 4, 99.0);  // present already: nothing new
    }
  }
  h5test::Reader r(dir() / "run.h5");
  EXPECT_EQ(r.children("/"), (std::vector<std::string>{"annotation", "d3plot_stp03", "d3plot_stp04",
                                                       "d3plot_stp05"}));
  for (const char* g : {"/d3plot_stp04", "/d3plot_stp05"}) {
    EXPECT_EQ(r.linkType(std::string(g) + "/grid33"), H5L_TYPE_SOFT);
    EXPECT_EQ(r.softTarget(std::string(g) + "/grid33"), "/d3plot_stp03/grid33");
    EXPECT_EQ(r.softTarget(std::string(g) + "/grid13"), "/d3plot_stp03/grid13");
  }
  EXPECT_DOUBLE_EQ(r.time("/d3plot_stp03"), 1.5);
  // Linked steps have a time of their own, 0.5 * 4 = 2.0, even though their grids are borrowed
  // from step 3.
  EXPECT_DOUBLE_EQ(r.time("/d3plot_stp04"), 2.0);
  EXPECT_DOUBLE_EQ(r.time("/d3plot_stp05"), 2.5);
  EXPECT_EQ(r.read<std::uint64_t>("/d3plot_stp05/grid33/connectivity", H5T_NATIVE_ULLONG),
            r.read<std::uint64_t>("/d3plot_stp03/grid33/connectivity", H5T_NATIVE_ULLONG));
}

TEST_F(H5Files, FilePerStepGridLinksAreExternalLinksIntoTheFirstStepFile) {
  Exporter e = exporter(kPerStep, 10);
  const fs::path base = dir() / "run";
  const Mesh s = solids();
  e.annotate(base, 3, runInfo());
  e.writeGrid(base, s.proxy(), 3, 0.3);
  e.annotate(base, 4, runInfo());
  e.linkToGrid_(base, s.proxy(), 4, 3, 0.4);
  // Read as another program would: the writer has closed its file.
  e.closeFile();

  // Closed again before the link is followed: the library opens its target by
  // its own access settings, which must match those of a file already open.
  EXPECT_TRUE(h5test::Reader(dir() / "run_d3plot_stp03.h5").exists("/d3plot_stp00/grid33/coordinates"));
  // The link names the target file without a folder, so the step files can be moved together. The
  // group is "/d3plot_stp00" on both sides, since each step file uses the group of step 0.
  h5test::Reader r(dir() / "run_d3plot_stp04.h5");
  EXPECT_DOUBLE_EQ(r.time("/d3plot_stp00"), 0.4);
  EXPECT_EQ(r.linkType("/d3plot_stp00/grid33"), H5L_TYPE_EXTERNAL);
  EXPECT_EQ(r.externalTarget("/d3plot_stp00/grid33"),
            (std::pair<std::string, std::string>{"run_d3plot_stp03.h5", "/d3plot_stp00/grid33"}));
  EXPECT_EQ(r.read<double>("/d3plot_stp00/grid33/coordinates", H5T_NATIVE_DOUBLE), s.coordinates);
}

// ---------------------------------------------------------------------------
// Fields

class H5Fields : public h5test::ScratchDir {
 protected:
  // Writes the grid of `m` at `first` and links it at every later step.
  void grids(Exporter& e, const fs::path& base, const Mesh& m, std::uint64_t first,
             std::uint64_t last) {
    // Fields need the group of their step, which these calls create, so this runs before fields
    // are written. The cast to void is required because the other branch of the conditional yields
    // nothing.
    for (std::uint64_t s = first; s <= last; ++s)
      s == first ? (void)e.writeGrid(base, m.proxy(), s, 0.0)
                 : e.linkToGrid_(base, m.proxy(), s, first, 0.0);
  }
};

TEST_F(H5Fields, StoredTypesShapesAndDescriptions) {
  Exporter e = exporter(kSingle, 9);
  const fs::path base = dir() / "run";
  const Mesh m = solids();
  const GridProxy p = m.proxy();
  grids(e, base, m, 0, 0);
  // Value counts are entities times components: 12 nodes * 3, 2 cells * 6, 2 cells * 1 and 2 cells
  // * 9. The 64-bit values are 2^40, which would not survive a detour through 32 bits.
  const std::vector<double> vel(36, 1.5);
  const std::vector<float> stress(12, 2.5f);
  const std::vector<std::int32_t> ids = {7, 8};
  const std::vector<std::int64_t> big(18, std::int64_t{1} << 40);
  e.writeOrLinkField_<double>(base, p, 0, "Velocity", EntityType::Node, AttributeKind::Vector,
                              vel.data(), true, 12);
  e.writeOrLinkField_<float>(base, p, 0, "Stress", EntityType::Cell, AttributeKind::Tensor6,
                             stress.data(), true, 2);
  e.writeOrLinkField_<std::int32_t>(base, p, 0, "Ids", EntityType::Cell, AttributeKind::Scalar,
                                    ids.data(), true, 2);
  e.writeOrLinkField_<std::int64_t>(base, p, 0, "Big", EntityType::Cell, AttributeKind::Tensor,
                                    big.data(), true, 2);

  h5test::Reader r(dir() / "run.h5");
  const std::string f = "/d3plot_stp0/fields33/";
  EXPECT_TRUE(r.storedAs(f + "node/vector/Velocity", H5T_IEEE_F64LE));
  // Fields are stored flat, 36 values and not 12 rows of 3; the component order is told by the
  // StorageDescription of the kind's group.
  EXPECT_EQ(r.dims(f + "node/vector/Velocity"), (std::vector<hsize_t>{36}));
  EXPECT_EQ(r.read<double>(f + "node/vector/Velocity", H5T_NATIVE_DOUBLE), vel);
  EXPECT_TRUE(r.storedAs(f + "cell/tensor6/Stress", H5T_IEEE_F32LE));
  EXPECT_EQ(r.read<float>(f + "cell/tensor6/Stress", H5T_NATIVE_FLOAT), stress);
  EXPECT_TRUE(r.storedAs(f + "cell/scalar/Ids", H5T_STD_I32LE));
  EXPECT_EQ(r.read<std::int32_t>(f + "cell/scalar/Ids", H5T_NATIVE_INT), ids);
  EXPECT_TRUE(r.storedAs(f + "cell/tensor/Big", H5T_STD_I64LE));
  EXPECT_EQ(r.read<std::int64_t>(f + "cell/tensor/Big", H5T_NATIVE_LLONG), big);
  EXPECT_TRUE(r.isContiguous(f + "cell/tensor/Big"));

  struct Description {
    const char* group;
    const char* text;
  };
  // The order matters to readers of the flat values: the six-component tensor lists its diagonal
  // first, then XY, YZ, ZX, while the full tensor goes row by row. Scalars have nothing to order
  // and get no description.
  for (const Description& d :
       {Description{"node/vector", "[V_X, V_Y, V_Z]"},
        Description{"cell/tensor6", "[T_XX T_YY T_ZZ T_XY T_YZ T_ZX]"},
        Description{"cell/tensor", "[T_XX T_XY T_XZ T_YX T_YY T_YZ T_ZX T_ZY T_ZZ]"}}) {
    const auto t = r.text(f + d.group, "StorageDescription");
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.bytes, d.text);
  }
  EXPECT_FALSE(r.hasAttribute(f + "cell/scalar", "StorageDescription"));
}

TEST_F(H5Fields, ExistingNamesAreNeverOverwritten) {
  Exporter e = exporter(kSingle, 9);
  const fs::path base = dir() / "run";
  const Mesh m = beams();
  const GridProxy p = m.proxy();
  // Both steps get their group first: step 0 receives values, step 1 a link to them.
  grids(e, base, m, 0, 1);
  const std::vector<double> first = {1, 2, 3}, second = {7, 8, 9};
  e.writeOrLinkField_<double>(base, p, 0, "T", EntityType::Cell, AttributeKind::Scalar,
                              first.data(), true, 3);
  e.writeOrLinkField_<double>(base, p, 0, "T", EntityType::Cell, AttributeKind::Scalar,
                              second.data(), true, 3);
  // A link request for a name that already has values is ignored as well, which is why its target,
  // step 5, need not exist. The name must still be a hard link with the first values.
  e.writeOrLinkField(base, p, 0, "T", EntityType::Cell, AttributeKind::Scalar, 5, 3);
  // A link at step 1, then values for the same name: the link stays.
  e.writeOrLinkField(base, p, 1, "T", EntityType::Cell, AttributeKind::Scalar, 0, 3);
  e.writeOrLinkField_<double>(base, p, 1, "T", EntityType::Cell, AttributeKind::Scalar,
                              second.data(), true, 3);

  h5test::Reader r(dir() / "run.h5");
  EXPECT_EQ(r.linkType("/d3plot_stp0/fields13/cell/scalar/T"), H5L_TYPE_HARD);
  EXPECT_EQ(r.read<double>("/d3plot_stp0/fields13/cell/scalar/T", H5T_NATIVE_DOUBLE), first);
  EXPECT_EQ(r.linkType("/d3plot_stp1/fields13/cell/scalar/T"), H5L_TYPE_SOFT);
  EXPECT_EQ(r.read<double>("/d3plot_stp1/fields13/cell/scalar/T", H5T_NATIVE_DOUBLE), first);
}

// The answer of a write is the type the name holds at that step, which the
// XDMF reference states: the first values written, through links too.
TEST_F(H5Fields, AWriteAnswersTheTypeTheNameHoldsAtItsStep) {
  Exporter e = exporter(kSingle, 9);
  const fs::path base = dir() / "run";
  const Mesh m = beams();
  const GridProxy p = m.proxy();
  grids(e, base, m, 0, 1);
  const std::vector<float> single = {1, 2, 3};
  const std::vector<double> twice = {7, 8, 9};
  const auto cell = EntityType::Cell;
  const auto scalar = AttributeKind::Scalar;
  // The second write offers doubles but is answered with the 32-bit type, since the name keeps the
  // floats written first. A caller that stated the type of its own array would describe the
  // dataset wrongly.
  EXPECT_EQ(e.writeOrLinkField_<float>(base, p, 0, "T", cell, scalar, single.data(), true, 3),
            H5T_IEEE_F32LE);
  EXPECT_EQ(e.writeOrLinkField_<double>(base, p, 0, "T", cell, scalar, twice.data(), true, 3),
            H5T_IEEE_F32LE);
  EXPECT_EQ(e.writeOrLinkField_<double>(base, p, 0, "D", cell, scalar, twice.data(), true, 3),
            H5T_IEEE_F64LE);
  // For a link the answer is the type of the values at its target, so T and D at step 1 differ
  // although both calls pass the same arguments apart from the name.
  EXPECT_EQ(e.writeOrLinkField(base, p, 1, "T", cell, scalar, 0, 3), H5T_IEEE_F32LE);
  EXPECT_EQ(e.writeOrLinkField(base, p, 1, "D", cell, scalar, 0, 3), H5T_IEEE_F64LE);
  // A link to a step that holds no such field refers to nothing.
  EXPECT_EQ(e.writeOrLinkField(base, p, 1, "U", cell, scalar, 0, 3), std::nullopt);
  EXPECT_EQ(e.fieldType(base, p, 1, "T", cell, scalar), H5T_IEEE_F32LE);
}

TEST_F(H5Fields, SingleFileFieldLinksAreSoftLinks) {
  Exporter e = exporter(kSingle, 10);
  const fs::path base = dir() / "run";
  const Mesh m = solids();
  const GridProxy p = m.proxy();
  grids(e, base, m, 0, 5);
  std::vector<std::int64_t> ids(12);
  // Distinct ids, 1000 to 1011, so that reading through the link proves both the target and the
  // order of its values.
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = 1000 + static_cast<std::int64_t>(i);
  e.writeOrLinkField_<std::int64_t>(base, p, 0, "globalDynaNodeIds", EntityType::Node,
                                    AttributeKind::Scalar, ids.data(), true, 12);
  e.writeOrLinkField(base, p, 5, "globalDynaNodeIds", EntityType::Node, AttributeKind::Scalar, 0,
                     12);

  h5test::Reader r(dir() / "run.h5");
  const std::string link = "/d3plot_stp05/fields33/node/scalar/globalDynaNodeIds";
  EXPECT_EQ(r.linkType(link), H5L_TYPE_SOFT);
  EXPECT_EQ(r.softTarget(link), "/d3plot_stp00/fields33/node/scalar/globalDynaNodeIds");
  EXPECT_EQ(r.read<std::int64_t>(link, H5T_NATIVE_LLONG), ids);
}

TEST_F(H5Fields, FilePerStepFieldLinksAreExternalLinks) {
  Exporter e = exporter(kPerStep, 100);
  fs::create_directories(dir() / "out");
  // The files lie in a subfolder, yet the link target below must be the bare file name: it is
  // resolved from the folder of the file that holds the link, not from the base path given here.
  const fs::path base = dir() / "out" / "run";
  const Mesh m = solids();
  const GridProxy p = m.proxy();
  grids(e, base, m, 0, 7);
  std::vector<std::int64_t> ids(12, 42);
  e.writeOrLinkField_<std::int64_t>(base, p, 0, "globalDynaNodeIds", EntityType::Node,
                                    AttributeKind::Scalar, ids.data(), false, 12);
  e.writeOrLinkField(base, p, 7, "globalDynaNodeIds", EntityType::Node, AttributeKind::Scalar, 0,
                     12);

  h5test::Reader r(dir() / "out" / "run_d3plot_stp007.h5");
  // The same path serves as the link's own place in the file of step 7 and as its target in the
  // file of step 0, as both files use the group of step 0.
  const std::string link = "/d3plot_stp000/fields33/node/scalar/globalDynaNodeIds";
  EXPECT_EQ(r.linkType(link), H5L_TYPE_EXTERNAL);
  EXPECT_EQ(r.externalTarget(link),
            (std::pair<std::string, std::string>{"run_d3plot_stp000.h5", link}));
  EXPECT_EQ(r.read<std::int64_t>(link, H5T_NATIVE_LLONG), ids);
}

TEST_F(H5Fields, SlashInANameBecomesUnderscore) {
  Exporter e = exporter(kSingle, 9);
  const fs::path base = dir() / "run";
  const Mesh m = beams();
  const GridProxy p = m.proxy();
  grids(e, base, m, 0, 1);
  const std::vector<double> v = {1, 0, 1};
  e.writeOrLinkField_<double>(base, p, 0, "Part2(steel/alu)", EntityType::Cell,
                              AttributeKind::Scalar, v.data(), true, 3);
  e.writeOrLinkField(base, p, 1, "Part2(steel/alu)", EntityType::Cell, AttributeKind::Scalar, 0, 3);
  h5test::Reader r(dir() / "run.h5");
  // One child with an underscore, not a group "Part2(steel" with a dataset below it. The link at
  // step 1 must apply the same replacement to its own name and to its target, or the read through
  // it would fail.
  EXPECT_EQ(r.children("/d3plot_stp0/fields13/cell/scalar"),
            (std::vector<std::string>{"Part2(steel_alu)"}));
  EXPECT_EQ(r.read<double>("/d3plot_stp1/fields13/cell/scalar/Part2(steel_alu)", H5T_NATIVE_DOUBLE),
            v);
}

TEST_F(H5Fields, FieldWithoutStepGroupFails) {
  Exporter e = exporter(kSingle, 9);
  const fs::path base = dir() / "run";
  const Mesh m = beams();
  // Annotating creates the file but no step group, so the failure comes from the missing group and
  // not from a missing file.
  e.annotate(base, 0, runInfo());
  const std::vector<double> v(3, 0.0);
  EXPECT_EQ(errorOf([&] {
              e.writeOrLinkField_<double>(base, m.proxy(), 0, "T", EntityType::Cell,
                                          AttributeKind::Scalar, v.data(), true, 3);
            }),
            "h5:Exporter::writeField: Cannot check existance of fieldid");
  // The link branch reports the same failure instead of silently writing nothing.
  EXPECT_EQ(errorOf([&] {
              e.writeOrLinkField(base, m.proxy(), 0, "T", EntityType::Cell, AttributeKind::Scalar,
                                 0, 3);
            }),
            "h5:Exporter::writeField: Cannot check existance of fieldid");
}

// A name whose existence cannot be tested ("") fails for links as for values,
// and a link that HDF5 refuses to create (".") fails instead of leaving the
// step without the field.
TEST_F(H5Fields, LinksThatCannotBeTestedOrMadeFail) {
  struct Case {
    ExportMode mode;
    const char* name;
    std::string text;
  };
  // The same text is expected from both modes and, at the end of the test, from writing values:
  // the existence test comes before the branches for links and values part.
  const std::string untestable =
      "korvelqd::io::h5::Exporter::writeField_: Cannot determine whether dataset '' already exists";
  const Case cases[] = {
      {kSingle, "", untestable},
      {kPerStep, "", untestable},
      {kSingle, ".", "h5::Exporter::writeOrLinkField_: Soft-Link creation failed"},
      {kPerStep, ".", "h5::Exporter::writeOrLinkField_: External-Link creation failed"},
  };
  const Mesh m = beams();
  const std::vector<double> v = {1, 2, 3};
  // Each case gets a base name of its own, so no file with the results of an earlier case is
  // touched.
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name '") + c.name + "', single file " +
                 std::to_string(c.mode.singleFile()));
    Exporter e = exporter(c.mode, 9);
    const fs::path base = dir() / ("run" + std::to_string(run++));
    // Grid and link come first, so that both steps have their groups and only the odd name is left
    // to fail. In an HDF5 path "." stands for the group itself, so no link can be created under
    // it.
    grids(e, base, m, 0, 1);
    EXPECT_EQ(errorOf([&] {
                e.writeOrLinkField(base, m.proxy(), 1, c.name, EntityType::Cell,
                                   AttributeKind::Scalar, 0, 3);
              }),
              c.text);
  }
  Exporter e = exporter(kSingle, 9);
  const fs::path base = dir() / "values";
  grids(e, base, m, 0, 0);
  EXPECT_EQ(errorOf([&] {
              e.writeOrLinkField_<double>(base, m.proxy(), 0, "", EntityType::Cell,
                                          AttributeKind::Scalar, v.data(), true, 3);
            }),
            untestable);
}

TEST_F(H5Fields, UnknownKindPassesThroughItsError) {
  Exporter e = exporter(kSingle, 9);
  const fs::path base = dir() / "run";
  const Mesh m = beams();
  grids(e, base, m, 0, 0);
  const std::vector<double> v(3, 0.0);
  // 7 lies outside the enumeration. The text of the function that names kinds reaches the caller
  // unchanged, without a prefix of the writer.
  EXPECT_EQ(errorOf([&] {
              e.writeOrLinkField_<double>(base, m.proxy(), 0, "T", EntityType::Cell,
                                          static_cast<AttributeKind>(7), v.data(), true, 3);
            }),
            "attributeName::Unknown attribute");
}

// ---------------------------------------------------------------------------
// Attributes

class H5Attributes : public h5test::ScratchDir {};

TEST_F(H5Attributes, TextsAreFixedLengthAndNeverRewritten) {
  const fs::path file = dir() / "a.h5";
  {
    h5test::h5::File f(H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    const std::vector<std::string> values = {"ab", "abcd"};
    // A list is stored with one element size, that of its longest text: "ab" is filled with blanks
    // to 4 bytes, and the two elements read "ab  abcd" in a row. The size is therefore no measure
    // of the length of a single text.
    Exporter::writeAttribute_(f.get(), "list", values.size(), values.data());
    Exporter::writeAttribute_(f.get(), "one", "first");
    // Writing an existing attribute again is no error, and the first text stays.
    Exporter::writeAttribute_(f.get(), "one", "second value");
    EXPECT_EQ(errorOf([&] { Exporter::writeAttribute_(f.get(), "empty", ""); }),
              "korvelqd::io::h5::TypeTraits::memType:Cannot set size of data type");
    // A list of empty texts has a longest length of 0, and HDF5 has no string type of size 0, so
    // it fails like a single empty text.
    const std::vector<std::string> blanks = {"", ""};
    EXPECT_EQ(errorOf([&] { Exporter::writeAttribute_(f.get(), "blanks", 2, blanks.data()); }),
              "korvelqd::io::h5::TypeTraits::memType:Cannot set size of data type");
  }
  h5test::Reader r(file);
  const auto list = r.text("/", "list");
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.size, 4u);
  EXPECT_EQ(list.bytes, "ab  abcd");
  EXPECT_EQ(r.text("/", "one").bytes, "first");
  // The type is refused before an attribute is made, so the failed write leaves no trace under the
  // name.
  EXPECT_FALSE(r.hasAttribute("/", "empty"));
}

TEST_F(H5Attributes, EmptyAnnotationTextFails) {
  Exporter e(kSingle);
  RunInfo info = runInfo();
  // One empty text among the seven is enough to fail the whole annotation.
  info.user.clear();
  EXPECT_EQ(errorOf([&] { e.annotate(dir() / "run", 0, info); }),
            "korvelqd::io::h5::TypeTraits::memType:Cannot set size of data type");
}

// ---------------------------------------------------------------------------
// Failures of files and grids

class H5Failures : public h5test::ScratchDir {};

// The reason of a failure is read off the library's error stack: the errno
// its file layer names, memory that ran out, else its innermost description.
TEST(H5ErrorReasons, AreTheSystemsWhereTheStackNamesOne) {
  // "system" is empty when the stack names no cause from the system; "library" then falls back to
  // the innermost description, as in the last case.
  struct Case {
    hid_t major, minor;
    std::string description, system, library;
  };
  const Case cases[] = {
      {H5E_IO, H5E_WRITEERROR,
       "file write failed: time = Fri Dec 18 08:00:00 2026, filename = 'a.h5', file descriptor = 3, errno = 28, "
       "error message = 'No space left on device', buf = 0x1, total write size = 8, bytes this sub-write = 8, "
       "bytes actually written = 18446744073709551615, offset = 0",
       "No space left on device", "No space left on device"},
      {H5E_RESOURCE, H5E_NOSPACE, "memory allocation failed for raw data chunk", "Cannot allocate memory",
       "Cannot allocate memory"},
      {H5E_CACHE, H5E_CANTALLOC, "memory allocation failed for on disk image buffer", "Cannot allocate memory",
       "Cannot allocate memory"},
      {H5E_DATASET, H5E_CANTINIT, "unable to initialize storage", "", "unable to initialize storage"}};
  // Memory that ran out is std::bad_alloc, any other failure its message.
  const auto expectFailure = [](bool memory) {
    // What fail() throws depends on the error stack at the time of the call, so the stack must be
    // set up before this helper runs and must not be cleared in between.
    if (memory)
      EXPECT_THROW(korvelqd::io::h5::fail("failed"), std::bad_alloc);
    else
      EXPECT_EQ(errorOf([] { korvelqd::io::h5::fail("failed"); }), "failed");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Entries of an earlier case would otherwise stay below the new ones and decide the reason.
    H5Eclear2(H5E_DEFAULT);
    // Innermost first, as the library pushes them.
    H5Epush2(H5E_DEFAULT, __FILE__, "inner", __LINE__, H5E_ERR_CLS, c.major, c.minor, "%s", c.description.c_str());
    // The outer entry is the same in each case and must not be the one reported: the inner cause
    // is wanted, not "can't write data".
    H5Epush2(H5E_DEFAULT, __FILE__, "outer", __LINE__, H5E_ERR_CLS, H5E_DATASET, H5E_WRITEERROR, "can't write data");
    EXPECT_EQ(korvelqd::io::h5::systemReason(), c.system);
    EXPECT_EQ(korvelqd::io::h5::libraryReason(), c.library);
    const bool memory = c.system == std::strerror(ENOMEM);
    EXPECT_EQ(korvelqd::io::h5::memoryRanOut(), memory);
    expectFailure(memory);
  }
  // A failure the library could not even record: its memory ran out.
  H5Eclear2(H5E_DEFAULT);
  // An empty stack counts as exhausted memory, so fail() throws bad_alloc here too. A caller that
  // clears the stack before asking for the reason would get this answer for any failure.
  EXPECT_EQ(korvelqd::io::h5::libraryReason(), std::strerror(ENOMEM));
  expectFailure(true);
}

TEST_F(H5Failures, FileThatCannotBeCreated) {
  // The file, its temporary when staged, and the system's reason are named;
  // the library prints nothing.
  const fs::path base = dir() / "missing" / "run";
  // Staged and direct writes share the beginning of the message with the final name of the file.
  // Only the staged one adds the temporary, whose name holds the process id, so the text is put
  // together at run time.
  const std::string file = "korvelqd::io::h5::Exporter::openFile_: Operation failed! Cannot create file '" +
                           (dir() / "missing" / "run.h5").string() + "': ";
  const std::string temporary = "Cannot create its temporary '" +
                                (dir() / "missing" / (".run.h5." + std::to_string(::getpid()) + ".tmp")).string() +
                                "': ";
  for (bool staged : {false, true}) {
    SCOPED_TRACE(staged);
    const std::string failed = file + (staged ? temporary : "") + "No such file or directory";
    StagedOutput staging;
    Exporter e(kSingle, staged ? &staging : nullptr);
    // HDF5 prints its error stack to the standard error stream by default; the capture proves that
    // this is switched off for failures the Exporter reports itself.
    testing::internal::CaptureStderr();
    EXPECT_EQ(errorOf([&] { e.annotate(base, 0, runInfo()); }), failed);
    EXPECT_EQ(errorOf([&] { e.writeGrid(base, solids().proxy(), 0, 0.0); }), failed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // A file that is there but is no HDF5 file: the library's reason.
  Exporter e(kSingle);
  // The file is written and closed first: this Exporter then regards it as its own and opens it
  // for adding instead of emptying it, so the replaced content below is really read.
  e.writeGrid(dir() / "run", solids().proxy(), 0, 0.0);
  e.closeFile();
  std::ofstream(dir() / "run.h5", std::ios::trunc) << "not HDF5";
  testing::internal::CaptureStderr();
  const std::string error = errorOf([&] { e.annotate(dir() / "run", 1, runInfo()); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Only the beginning is compared, since the rest is the HDF5 library's own wording; it merely
  // has to be there.
  const std::string head = "korvelqd::io::h5::Exporter::openFile_: Operation failed! Cannot open file '" +
                           (dir() / "run.h5").string() + "': ";
  EXPECT_EQ(error.substr(0, head.size()), head);
  EXPECT_GT(error.size(), head.size()) << error;
}

// A group that cannot be opened or made (a dataset holds its name) fails
// where it is opened, with the text of that group.
TEST_F(H5Failures, GroupsThatCannotBeMadeFailWithTheirOwnText) {
  struct Case {
    const char* blocked;  // path of the dataset in the way
    bool grid;            // the step's grid is written before the dataset
    std::function<void(Exporter&, const fs::path&)> write;
    std::string text;
  };
  const Mesh m = solids();
  const std::vector<double> v(2, 0.0);
  const auto field = [&](Exporter& e, const fs::path& base) {
    e.writeOrLinkField_<double>(base, m.proxy(), 0, "T", EntityType::Cell, AttributeKind::Scalar,
                                v.data(), true, 2);
  };
  const std::string noTest = "h5:Exporter::writeField: Cannot check existance of ";
  // The blocked path moves down level by level: step group, fields group, entity, kind. Each level
  // has its own text, so the message tells where the path is obstructed. Grid, grid link, field
  // and global variable go through different code and are covered separately.
  const Case cases[] = {
      {"/d3plot_stp0", false, [&](Exporter& e, const fs::path& b) { e.writeGrid(b, m.proxy(), 0, 0.0); },
       "korvelqd::io::h5::Exporter:writeGrid: Call 'H5Lexists' failed!"},
      {"/d3plot_stp0", false, [&](Exporter& e, const fs::path& b) { e.linkToGrid_(b, m.proxy(), 0, 1, 0.0); },
       "korvelqd::io::h5::Exporter:softLinkToGrid_ Call 'H5Lexists' failed!"},
      {"/d3plot_stp0/fields33", true, field, noTest + "fieldid"},
      {"/d3plot_stp0/fields33/cell", true, field, noTest + "entity_gid"},
      {"/d3plot_stp0/fields33/cell/scalar", true, field, noTest + "attr_gid"},
      {"/d3plot_stp0/fields33/grid", true,
       [&](Exporter& e, const fs::path& b) {
         e.writeGlobalVars(b, 0, e.globalVarPath(m.proxy(), 0, "KE", AttributeKind::Scalar),
                           AttributeKind::Scalar, v.data(), 1);
       },
       "korvelqd::io::h5::Exporter:writeGlobalVars:Cannot process directory 'grid'."},
      {"/top", false,
       [&](Exporter& e, const fs::path& b) {
         e.writeGlobalVars(b, 0, "/top/KE", AttributeKind::Scalar, v.data(), 1);
       },
       "korvelqd::io::h5::Exporter:writeGlobalVars:Cannot process directory '/top'."},
  };
  const std::vector<std::int64_t> list = {1};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Exporter e = exporter(kSingle, 9);
    const fs::path base = dir() / ("run" + std::to_string(run++));
    // For paths below the step group the grid has to come first, as the dataset could otherwise
    // not be followed by a step with a valid group. Where the step group itself is blocked, the
    // grid must not be written, or its name would already be taken.
    if (c.grid) e.writeGrid(base, m.proxy(), 0, 0.0);
    // A raw list serves as the obstacle because it can be written to any path, and a dataset
    // cannot be opened as a group.
    e.writeRawList(base, c.blocked, list.data(), list.size());
    EXPECT_EQ(errorOf([&] { c.write(e, base); }), c.text);
  }
}

// A cell type without a topology code fails the grid with its text, and the
// file is released as after any failure.
TEST_F(H5Failures, GridWithATypeWithoutCode) {
  Mesh m;
  m.dimMesh = 2;
  // 10 nodes with 3 components, as many as the cell refers to, so the missing topology code is the
  // only thing wrong with the grid.
  m.coordinates.assign(30, 0.0);
  m.cell(ElementType::Tria10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  {
    // The inner scope ends the Exporter before the identifiers are counted; its open file would
    // otherwise be counted as well.
    Exporter e(kSingle);
    EXPECT_EQ(errorOf([&] { e.writeGrid(dir() / "run", m.proxy(), 0, 0.0); }),
              "korvelqd::io::h5::Exporter::vtuType_:: Unknown element type 'Tria10'!");
  }
  EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), 0);
}

TEST_F(H5Failures, GridWrittenTwiceInOneStep) {
  Exporter e(kSingle);
  const fs::path base = dir() / "run";
  e.writeGrid(base, solids().proxy(), 0, 0.0);
  // Unlike fields, which quietly keep their first values, a grid written again in the same step is
  // an error, and the connectivity is the part that meets it first.
  EXPECT_EQ(errorOf([&] { e.writeGrid(base, solids().proxy(), 0, 0.0); }),
            "h5::Exporter::writeConnectivity_: Cannot write connectivity");
}

TEST_F(H5Failures, WorldDimensionOutsideOneToThree) {
  Mesh m = solids();
  m.dimWorld = 4;
  // 12 nodes * 4 components, so the array matches the stated dimension and the dimension itself is
  // what gets refused.
  m.coordinates.resize(48);
  Exporter e(kSingle);
  EXPECT_EQ(errorOf([&] { e.writeGrid(dir() / "run", m.proxy(), 0, 0.0); }),
            "h5::Exporter::writeCoordinates_: Cannot write coords");
}

// A disk that is full while a file is open: the write fails with its own
// text, and the file is released however it is closed, its close reported
// with the system's reason.
// A file left registered with the library crashes the library's shutdown at
// exit, so each way of closing runs in a child process that must exit normally.
// On tmpfs the close reserves its space ahead; ext2 cannot reserve it.
class H5FullDiskDeathTest : public h5test::ScratchDir,
                            public ::testing::WithParamInterface<testsupport::SmallDisk::Kind> {
 protected:
  static constexpr std::size_t kDiskBytes = 1 << 20;

  static std::string closeFailed(const fs::path& base) {
    return "korvelqd::io::h5::Exporter::closeFile: Cannot close file '" + base.string() +
           ".h5': No space left on device";
  }
  // The grid and `count` empty fields: metadata alone, which the library
  // writes when the file is closed.
  static void writeMetadata(Exporter& e, const fs::path& base, const Mesh& m, int count) {
    // The grid creates the step group that the fields need. Each field has 0 values, so its
    // pointer is only there to be valid and the file grows by descriptions alone.
    e.writeGrid(base, m.proxy(), 0, 0.0);
    const double none = 0;
    for (int k = 0; k < count; ++k)
      e.writeOrLinkField_<double>(base, m.proxy(), 0, "E" + std::to_string(k), EntityType::Cell,
                                  AttributeKind::Scalar, &none, true, 0);
  }
  // Runs `scenario` in a child process that must exit normally: the scenario
  // returns what went wrong, and no identifier of the library may be left
  // open. Then empties the disk.
  static void expectReleased(const testsupport::SmallDisk& disk, const std::function<std::string()>& scenario) {
    // The scenario returns before the identifiers are counted, so its Exporter and staging are
    // already destroyed. An Exporter kept outside the scenario would be reported as left open.
    const auto child = [&] {
      std::string wrong = scenario();
      if (const ssize_t open = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL); open != 0)
        wrong += std::to_string(open) + " identifiers left open\n";
      std::cerr << wrong;
      // std::exit runs the exit handlers, the library's shutdown among them, which _exit would
      // skip. The messages go to the error stream first, where the pattern "^$" fails on them and
      // shows them.
      std::exit(wrong.empty() ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "^$");
    // The child's files remain on the disk after it ends; without this the next scenario would
    // start on a full one.
    for (const auto& e : fs::directory_iterator(disk.folder())) fs::remove_all(e.path());
  }
};

// The descriptor open on a file in `folder`, or -1.
int descriptorIn(const fs::path& folder) {
  // Each entry is a link to the open file. One may vanish while the folder is read, as the listing
  // uses a descriptor itself; such an error gives an empty path and is passed over. The first
  // match wins, so only one file in the folder should be open.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).parent_path() == folder && !ec) return std::stoi(e.path().filename());
  }
  return -1;
}

TEST_P(H5FullDiskDeathTest, TheWriteFailsAndTheFileIsStillReleased) {
  const testsupport::SmallDisk disk(dir() / "disk", kDiskBytes, GetParam());
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path base = disk.folder() / "run";
  const Mesh m = solids();
  // 2^17 doubles are 1 MiB, the size of the whole disk, so this field cannot fit even without the
  // filler.
  const std::vector<double> large(1 << 17, 2.0);
  for (const bool closeFirst : {true, false}) {
    SCOPED_TRACE(closeFirst ? "closed" : "dropped");
    expectReleased(disk, [&] {
      std::string wrong;
      Exporter e(kSingle);
      // Written before the disk is filled: the file is open and has much metadata still in memory,
      // so the close has something to write when no room is left.
      writeMetadata(e, base, m, 300);
      disk.fill("filler");
      const std::string write = errorOf([&] {
        e.writeOrLinkField_<double>(base, m.proxy(), 0, "L", EntityType::Cell, AttributeKind::Scalar,
                                    large.data(), true, large.size());
      });
      // The write names the file and the system's reason; wrong texts are collected instead of
      // asserted, because the scenario runs in a child whose only results are its output and exit
      // code.
      if (write != "h5::Exporter::writeField_: Cannot write field data in '" + base.string() +
                       ".h5': No space left on device")
        wrong += "write: " + write + "\n";
      // In the other round the Exporter is destroyed with the file still open. A destructor has no
      // way to report the failure by a return value, so only the release of the file is checked
      // there.
      if (closeFirst) {
        const std::string close = errorOf([&] { e.closeFile(); });
        if (close != closeFailed(base)) wrong += "close: " + close + "\n";
      }
      return wrong;
    });
  }
}

// No memory file can take the close's last writes: no descriptor is free for
// one, or the file's descriptor lies beyond the limit, so that none can
// replace it. The file is released all the same, its close reported.
TEST_P(H5FullDiskDeathTest, TheFileIsReleasedWithoutAMemoryFile) {
  const testsupport::SmallDisk disk(dir() / "disk", kDiskBytes, GetParam());
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path base = disk.folder() / "run";
  const Mesh m = solids();
  const std::vector<double> data(1 << 15, 2.0);
  for (const bool noneFree : {true, false}) {
    SCOPED_TRACE(noneFree ? "no descriptor free" : "the file's descriptor beyond the limit");
    expectReleased(disk, [&] {
      std::string wrong;
      // A free descriptor below the file's.
      std::optional<qdcore::Descriptor> spare(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      Exporter e(kSingle);
      writeMetadata(e, base, m, 100);
      // 2^15 doubles, 256 KiB or a quarter of the disk: this write must succeed, as the failure is
      // to come from the close alone.
      e.writeOrLinkField_<double>(base, m.proxy(), 0, "D", EntityType::Cell, AttributeKind::Scalar, data.data(),
                                  true, data.size());
      // Looked up while the HDF5 file is the only one open on the disk, before the filler is
      // written there.
      const int file = descriptorIn(disk.folder());
      disk.fill("filler");
      // Closed only now, so that its number, below the file's, becomes free. With the limit at the
      // file's own number a new file can still be opened, but it cannot take over the file's
      // number.
      spare.reset();
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      // The limit is one more than the highest number allowed. If the file has number 5, a limit
      // of 6 permits 0 to 5, which the loop below uses up; a limit of 5 leaves the file open but
      // beyond the limit. It applies to the child process alone.
      limit.rlim_cur = static_cast<rlim_t>(noneFree ? file + 1 : file);
      if (file < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) wrong += "cannot limit the descriptors\n";
      std::vector<qdcore::Descriptor> taken;
      // Runs in the first round only and ends when open() finds no number left. The descriptors
      // are kept in the vector, since closing them would free numbers again before closeFile() is
      // called.
      while (noneFree) {
        qdcore::Descriptor d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (d.get() < 0) break;
        taken.push_back(std::move(d));
      }
      const std::string close = errorOf([&] { e.closeFile(); });
      if (close != closeFailed(base)) wrong += "close: " + close + "\n";
      return wrong;
    });
  }
}

// A disk full before the library writes the file's first bytes: a staged
// file is named by its temporary, as every later write is.
TEST_P(H5FullDiskDeathTest, AFileThatCannotBeCreatedIsNamedByItsTemporary) {
  const testsupport::SmallDisk disk(dir() / "disk", kDiskBytes, GetParam());
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path base = disk.folder() / "run";
  expectReleased(disk, [&] {
    StagedOutput staging;
    Exporter e(kSingle, &staging);
    // Filled before the first call that opens the file, so the temporary can get its name but not
    // its first bytes.
    disk.fill("filler");
    const std::string error = errorOf([&] { e.annotate(base, 0, runInfo()); });
    const fs::path* temporary = staging.temporary(base.string() + ".h5");
    // Without this check a missing temporary would be dereferenced; the returned text makes the
    // scenario fail with the error that came instead.
    if (!temporary) return "no temporary: " + error + "\n";
    const std::string expected = "korvelqd::io::h5::Exporter::openFile_: Operation failed! Cannot create file '" +
                                 base.string() + ".h5' in '" + temporary->string() + "': No space left on device";
    return error == expected ? std::string() : "create: " + error + "\n";
  });
}

INSTANTIATE_TEST_SUITE_P(Disks, H5FullDiskDeathTest,
                         ::testing::Values(testsupport::SmallDisk::Kind::Tmpfs, testsupport::SmallDisk::Kind::Ext2),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

class H5LateAllocation : public h5test::ScratchDir {};

// xfs allocates the blocks of a file just written late, and reserves more
// beyond its end while it grows: a file of 19 MB is closed on a disk with
// 40 MB free, whole, as `cp` writes it there.
TEST_F(H5LateAllocation, AFileThatFitsIsClosedOnADiskWithLittleRoomLeft) {
  using testsupport::SmallDisk;
  const SmallDisk disk(dir() / "disk", SmallDisk::kMinXfsBytes, SmallDisk::Kind::Xfs);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  {
    const qdcore::Descriptor filler(::open((disk.folder() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    struct statvfs free {};
    ASSERT_EQ(::fstatvfs(filler.get(), &free), 0);
    const off_t left = off_t{40} << 20;
    // f_bavail counts blocks of f_frsize bytes that an ordinary user may take, so the product is
    // the free room in bytes.
    const auto bytes = static_cast<off_t>(free.f_bavail * free.f_frsize);
    ASSERT_GT(bytes, left);
    // Takes all but 40 MiB at once by reserving blocks, without writing any data.
    ASSERT_EQ(::fallocate(filler.get(), 0, 0, bytes - left), 0) << std::strerror(errno);
  }
  const fs::path base = disk.folder() / "run";
  const Mesh m = solids();
  // 2,400,000 doubles are 19.2 MB, less than half of the room left. The values all differ, so a
  // piece that is missing or misplaced after the close shows in the comparison.
  std::vector<double> values(2'400'000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * static_cast<double>(i);
  Exporter e(kSingle);
  e.writeGrid(base, m.proxy(), 0, 0.0);
  e.writeOrLinkField_<double>(base, m.proxy(), 0, "L", EntityType::Cell, AttributeKind::Scalar, values.data(), true,
                              values.size());
  // The close is called explicitly, as its error would be lost in the destructor; "no error" is
  // the helper's answer when nothing is thrown.
  EXPECT_EQ(errorOf([&] { e.closeFile(); }), "no error");
  const h5test::Reader r(base.string() + ".h5");
  EXPECT_EQ(r.read<double>("/step0/fields33/cell/scalar/L", H5T_NATIVE_DOUBLE), values);
}

// ---------------------------------------------------------------------------
// Open files

class H5OpenFiles : public h5test::ScratchDir {};

// The file of the last operation stays open, with nothing else of the library,
// until another file is needed or closeFile; a file opened again is added to.
TEST_F(H5OpenFiles, OneFileStaysOpenUntilAnotherIsNeededOrItIsClosed) {
  const Mesh m = solids();
  const std::vector<double> t = {1, 2}, ke = {3};
  for (const ExportMode mode : {kSingle, kPerStep}) {
    const bool single = mode.singleFile();
    SCOPED_TRACE(single);
    Exporter e = exporter(mode, 9);
    const fs::path base = dir() / (single ? "one" : "split");
    // One step in the order of a run: annotation, grid or link to the grid of step 0, a field, a
    // global variable. Four different operations thus meet the same open file.
    const auto step = [&](std::uint64_t s) {
      e.annotate(base, s, runInfo());
      if (s == 0)
        e.writeGrid(base, m.proxy(), s, 0.0);
      else
        e.linkToGrid_(base, m.proxy(), s, 0, 0.5);
      e.writeOrLinkField_<double>(base, m.proxy(), s, "T", EntityType::Cell, AttributeKind::Scalar,
                                  t.data(), single, 2);
      e.writeGlobalVars(base, s, e.globalVarPath(m.proxy(), s, "KE", AttributeKind::Scalar),
                        AttributeKind::Scalar, ke.data(), 1);
    };
    step(0);
    EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE), 1);
    step(1);
    // In the mode with a file per step, step 1 needs a second file, and the count of 1 shows that
    // the first was closed for it.
    EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE), 1);
    e.closeFile();
    EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), 0);
    e.closeFile();  // nothing open: nothing happens
    // Written after the close, so the file has to be opened again. The checks below find the
    // earlier field and variable next to this one, which proves that it was not emptied.
    e.writeGlobalVars(base, 1, e.globalVarPath(m.proxy(), 1, "IE", AttributeKind::Scalar),
                      AttributeKind::Scalar, ke.data(), 1);
    e.closeFile();
    EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), 0);

    const std::string stepOne = single ? "/d3plot_stp1" : "/d3plot_stp0";
    h5test::Reader r(single ? dir() / "one.h5" : dir() / "split_d3plot_stp1.h5");
    EXPECT_TRUE(r.exists(stepOne + "/grid33"));
    EXPECT_EQ(r.read<double>(stepOne + "/fields33/cell/scalar/T", H5T_NATIVE_DOUBLE), t);
    EXPECT_EQ(r.read<double>(stepOne + "/fields33/grid/scalar/KE", H5T_NATIVE_DOUBLE), ke);
    EXPECT_EQ(r.read<double>(stepOne + "/fields33/grid/scalar/IE", H5T_NATIVE_DOUBLE), ke);
  }
}

// The pieces of the open file of all steps that the library keeps a record
// of as free; -1 when no single file is open.
hssize_t freeSectionsOfTheOpenFile() {
  // The count must be exactly 1, as the single identifier fetched below would otherwise stand for
  // an arbitrary one of several files. With no buffer given, the last call only returns the number
  // of sections.
  if (H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE) != 1) return -1;
  hid_t file = H5I_INVALID_HID;
  if (H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_FILE, 1, &file) != 1) return -1;
  return H5Fget_free_sections(file, H5FD_MEM_DEFAULT, 0, nullptr);
}

// A file of all steps over many steps: what the library keeps of it in memory
// stays bounded, and every step's data and links are there, across the times
// the file is closed and opened again to bound it.
TEST_F(H5OpenFiles, AFileOfManyStepsKeepsABoundedRecordAndEveryStep) {
  const Mesh m = solids();
  const std::uint64_t steps = 1500;
  // The largest step is 1499, so step names have four digits, which the reading loop below
  // rebuilds by hand.
  Exporter e = exporter(kSingle, steps - 1);
  const fs::path base = dir() / "many";
  const auto cell = EntityType::Cell;
  const auto scalar = AttributeKind::Scalar;
  std::vector<hssize_t> sections;
  for (std::uint64_t s = 0; s < steps; ++s) {
    e.annotate(base, s, runInfo());
    if (s == 0)
      e.writeGrid(base, m.proxy(), s, 0.0);
    else
      e.linkToGrid_(base, m.proxy(), s, 0, 0.5 * static_cast<double>(s));
    const std::vector<double> t(2, static_cast<double>(s));
    e.writeOrLinkField_<double>(base, m.proxy(), s, "T", cell, scalar, t.data(), true, 2);
    // Ids are written at step 0 and linked from each later step, and the answer must be their type
    // each time, even when the file has been reopened since the values were written.
    const std::vector<std::int64_t> ids = {7, 8};
    if (s == 0)
      e.writeOrLinkField_<std::int64_t>(base, m.proxy(), s, "Id", cell, scalar, ids.data(), true, 2);
    else
      EXPECT_EQ(e.writeOrLinkField(base, m.proxy(), s, "Id", cell, scalar, 0, 2), H5T_STD_I64LE) << s;
    // Names enough for the groups' name heaps to grow in every step.
    for (const char* name : {"kinetic energy", "internal energy", "hourglass energy", "total energy", "mass"})
      e.writeGlobalVars(base, s, e.globalVarPath(m.proxy(), s, name, scalar), scalar, t.data(), 1);
    // Taken after each step with the file still open, so the highest value during the run is known
    // and not only the one at the end.
    sections.push_back(freeSectionsOfTheOpenFile());
  }
  ASSERT_EQ(sections.size(), steps);
  // The bound holds for the maximum over 1500 steps: at half the number of steps, a record that
  // grew by one section per step would exceed it.
  EXPECT_LT(*std::max_element(sections.begin(), sections.end()), 750) << *std::max_element(sections.begin(), sections.end());
  e.closeFile();

  h5test::Reader r(dir() / "many.h5");
  EXPECT_TRUE(r.exists("/annotation"));
  for (std::uint64_t s = 0; s < steps; ++s) {
    // Pads to four digits: step 7 has one digit and gets three zeros, "/d3plot_stp0007".
    const std::string step = "/d3plot_stp" + std::string(4 - std::to_string(s).size(), '0') + std::to_string(s);
    ASSERT_EQ(r.read<double>(step + "/fields33/cell/scalar/T", H5T_NATIVE_DOUBLE),
              std::vector<double>(2, static_cast<double>(s)))
        << step;
    ASSERT_EQ(r.read<double>(step + "/fields33/grid/scalar/mass", H5T_NATIVE_DOUBLE),
              std::vector<double>(1, static_cast<double>(s)))
        << step;
    ASSERT_EQ(r.read<std::int64_t>(step + "/fields33/cell/scalar/Id", H5T_NATIVE_INT64),
              (std::vector<std::int64_t>{7, 8}))
        << step;
    if (s > 0) {
      ASSERT_EQ(r.linkType(step + "/grid33"), H5L_TYPE_SOFT) << step;
      ASSERT_EQ(r.linkType(step + "/fields33/cell/scalar/Id"), H5L_TYPE_SOFT) << step;
    }
  }
}

// ---------------------------------------------------------------------------
// Global variables and raw lists

class H5Paths : public h5test::ScratchDir {};

// Runs of variables below one group, broken by other groups, other steps and
// other writes that open groups: each lands below its own path.
TEST_F(H5Paths, EveryVariableLandsBelowItsOwnPath) {
  struct Write {
    std::uint64_t step;
    const char* path;
    const char* stored;  // where it is read back
  };
  // The step chooses the file and the path chooses the group, and the two need not agree:
  // "/s0/a/t" is written at step 1, so with a file per step it goes to the file of step 1.
  // Doubled, missing and trailing slashes must lead to the same group as the tidy path.
  const Write writes[] = {
      {0, "/s0/a/x", "/s0/a/x"}, {0, "/s0/a/y", "/s0/a/y"},   {0, "/s0/b/x", "/s0/b/x"},
      {0, "/s0/a/z", "/s0/a/z"}, {0, "s0//a/w", "/s0/a/w"},   {1, "/s0/a/t", "/s0/a/t"},
      {1, "/s1/a/x", "/s1/a/x"},
      {1, "/s1/a/y", "/s1/a/y"}, {0, "/s0/a/v", "/s0/a/v"},   {0, "/s0/a/u/", "/s0/a/u"},
  };
  const Mesh m = solids();
  const std::vector<double> t = {1, 2};
  for (const ExportMode mode : {kSingle, kPerStep}) {
    SCOPED_TRACE(mode.singleFile());
    Exporter e = exporter(mode, 9);
    const fs::path base = dir() / (mode.singleFile() ? "one" : "split");
    double value = 0;
    for (const Write& w : writes) {
      // The counter is data and label in one: the variables get 1 to 10 in order, and the second
      // loop counts again from 0 to know what each path must hold.
      e.writeGlobalVars(base, w.step, w.path, AttributeKind::Scalar, &++value, 1);
      // Between "/s0/a/x" and "/s0/a/y" other groups are opened, so a group remembered from the
      // first variable must still be right, or be found again, for the second.
      if (value == 1) {  // groups of a field between two variables of one group
        e.writeGrid(base, m.proxy(), 0, 0.0);
        e.writeOrLinkField_<double>(base, m.proxy(), 0, "T", EntityType::Cell,
                                    AttributeKind::Scalar, t.data(), true, 2);
      }
    }
    e.closeFile();
    value = 0;
    for (const Write& w : writes) {
      SCOPED_TRACE(w.path);
      const fs::path file = mode.singleFile()
                                ? dir() / "one.h5"
                                : dir() / ("split_d3plot_stp" + std::to_string(w.step) + ".h5");
      h5test::Reader r(file);
      EXPECT_EQ(r.read<double>(w.stored, H5T_NATIVE_DOUBLE), std::vector<double>{++value});
    }
  }
}

TEST_F(H5Paths, GlobalVariablesShareTheirGroups) {
  Exporter e = exporter(kSingle, 9);
  const fs::path base = dir() / "run";
  const Mesh m = solids();
  // 12 values for 4 entries of the vector kind: the count passed is that of entries, and the three
  // components each follow from the kind.
  const std::vector<double> ke = {1.5}, vel = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_TRUE(e.writeGlobalVars(base, 2, e.globalVarPath(m.proxy(), 2, "KE", AttributeKind::Scalar),
                                AttributeKind::Scalar, ke.data(), 1));
  EXPECT_TRUE(e.writeGlobalVars(base, 2, e.globalVarPath(m.proxy(), 2, "IE", AttributeKind::Scalar),
                                AttributeKind::Scalar, ke.data(), 1));
  EXPECT_TRUE(e.writeGlobalVars(base, 2,
                                e.globalVarPath(m.proxy(), 2, "RBV", AttributeKind::Vector),
                                AttributeKind::Vector, vel.data(), 4));
  // Paths without a group put the dataset directly below the root, with or without the leading
  // slash.
  e.writeGlobalVars(base, 2, "/top", AttributeKind::Scalar, ke.data(), 1);
  e.writeGlobalVars(base, 2, "plain", AttributeKind::Scalar, ke.data(), 1);

  {
    h5test::Reader r(dir() / "run.h5");
    EXPECT_EQ(r.children("/"), (std::vector<std::string>{"d3plot_stp2", "plain", "top"}));
    EXPECT_EQ(r.children("/d3plot_stp2/fields33/grid/scalar"),
              (std::vector<std::string>{"IE", "KE"}));
    const std::string rbv = "/d3plot_stp2/fields33/grid/vector/RBV";
    EXPECT_TRUE(r.storedAs(rbv, H5T_IEEE_F64LE));
    EXPECT_EQ(r.dims(rbv), (std::vector<hsize_t>{12}));
    EXPECT_EQ(r.read<double>(rbv, H5T_NATIVE_DOUBLE), vel);
    EXPECT_EQ(r.read<double>("/top", H5T_NATIVE_DOUBLE), ke);
  }

  // A global variable written twice in a step fails, where a field would keep its first values
  // without an error.
  EXPECT_EQ(errorOf([&] {
              e.writeGlobalVars(base, 2, e.globalVarPath(m.proxy(), 2, "KE", AttributeKind::Scalar),
                                AttributeKind::Scalar, ke.data(), 1);
            }),
            "korvelqd::io::Exporter::writeGlobalVarsForGroup_: Cannot create dataset");
  EXPECT_EQ(errorOf([&] {
              // 4 is outside the enumeration, so the number of components cannot be told and the
              // write is refused.
              e.writeGlobalVars(base, 2, "/a/b", static_cast<AttributeKind>(4), ke.data(), 1);
            }),
            "attributeDim::Unknown attribute");
  // A path without parts leaves no name for the dataset.
  EXPECT_THROW(e.writeGlobalVars(base, 2, "/", AttributeKind::Scalar, ke.data(), 1),
               std::runtime_error);
}

TEST_F(H5Paths, NarbsListsGoToTheFileOfStepZeroOrOfTheGivenStep) {
  Exporter e = exporter(kPerStep, 10);
  const fs::path base = dir() / "run";
  const std::vector<std::int64_t> nusern = {11, 12, 13}, nsrmu = {101, 102};
  // Without a step the list goes to step 0, here to "run_d3plot_stp00.h5", although no step has
  // been written there.
  e.writeRawList(base, "/narbs/NUSERN", nusern.data(), nusern.size());
  e.writeRawList(base, "/narbs/NSRMU", nsrmu.data(), nsrmu.size());
  // With a step, into that step's file, which the step's grid then shares.
  e.writeRawList(base, "/narbs/NUSERN", nusern.data(), nusern.size(), 5);
  const Mesh m = solids();
  e.writeGrid(base, m.proxy(), 5, 0.0);

  {
    h5test::Reader r(dir() / "run_d3plot_stp00.h5");
    EXPECT_EQ(r.children("/"), (std::vector<std::string>{"narbs"}));
    EXPECT_TRUE(r.storedAs("/narbs/NUSERN", H5T_STD_I64LE));
    EXPECT_EQ(r.read<std::int64_t>("/narbs/NUSERN", H5T_NATIVE_LLONG), nusern);
    EXPECT_EQ(r.read<std::int64_t>("/narbs/NSRMU", H5T_NATIVE_LLONG), nsrmu);
  }
  {
    h5test::Reader r(dir() / "run_d3plot_stp05.h5");
    // The list and the step's grid share the file: the second one written did not empty it.
    EXPECT_EQ(r.children("/"), (std::vector<std::string>{"d3plot_stp00", "narbs"}));
    EXPECT_TRUE(r.exists("/d3plot_stp00/grid33"));
    EXPECT_EQ(r.read<std::int64_t>("/narbs/NUSERN", H5T_NATIVE_LLONG), nusern);
  }
  // The file of step 0 is opened again for this call, and the list written there earlier is still
  // found, so the repeated name is refused.
  EXPECT_EQ(errorOf([&] { e.writeRawList(base, "/narbs/NSRMU", nsrmu.data(), nsrmu.size()); }),
            "korvelqd::io::Exporter::writeRawListForGroup_: Cannot create dataset");
}

TEST_F(H5Paths, RawListsAndStepsShareTheSingleFile) {
  Exporter e = exporter(kSingle, 10);
  const fs::path base = dir() / "run";
  const std::vector<std::int64_t> norder = {3, 1, 2};
  // In a single file the lists stand beside the step groups. Step 4, written afterwards, must add
  // to the file that the list created.
  e.writeRawList(base, "/narbs/NORDER", norder.data(), norder.size());
  e.writeGrid(base, solids().proxy(), 4, 0.0);
  h5test::Reader r(dir() / "run.h5");
  EXPECT_EQ(r.children("/"), (std::vector<std::string>{"d3plot_stp04", "narbs"}));
  EXPECT_EQ(r.read<std::int64_t>("/narbs/NORDER", H5T_NATIVE_LLONG), norder);
}

}  // namespace
