// Control words and family files of the real databases against their
// reference values (lasso-python, BSD-3-Clause; ansys example-data, MIT).
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "d3plot/FileHandler.h"
#include "d3plot/Header.h"
#include "d3plot/HeaderParser.h"
#include "support/DataDir.h"

namespace {

using d3plot::Header;

// Control words by the lower-case names of the reference files.
std::map<std::string, std::int64_t> namedWords(const d3plot::HeaderParser& p) {
  const Header& h = p.header();
  std::map<std::string, std::int64_t> m = {
      {"runtime", h.runtime}, {"filetype", h.INUM},   {"source_version", h.sourceVersion},
      {"ndim", h.NDIM},       {"numnp", h.NUMNP},     {"icode", h.ICODE},
      {"nglbv", h.NGLBV},     {"it", h.IT},           {"iu", h.IU},
      {"iv", h.IV},           {"ia", h.IA},           {"nel8", h.NEL8},
      {"nummat8", h.NUMMAT8}, {"numds", h.NUMDS},     {"numst", h.NUMST},
      {"nv3d", h.NV3D},       {"nel2", h.NEL2},       {"nummat2", h.NUMMAT2},
      {"nv1d", h.NV1D},       {"nel4", h.NEL4},       {"nummat4", h.NUMMAT4},
      {"nv2d", h.NV2D},       {"neiph", h.NEIPH},     {"neips", h.NEIPS},
      {"maxint", h.MAXINT},   {"nmsph", h.NMSPH},     {"ngpsph", h.NGPSPH},
      {"narbs", h.NARBS},     {"nelt", h.NELT},       {"nummatt", h.NUMMATT},
      {"nv3dt", h.NV3DT},     {"ioshl1", h.IOSHL[0]}, {"ioshl2", h.IOSHL[1]},
      {"ioshl3", h.IOSHL[2]}, {"ioshl4", h.IOSHL[3]}, {"ialemat", h.IALEMAT},
      {"ncfdv1", h.NCFDV1},   {"ncfdv2", h.NCFDV2},   {"nadapt", h.NADAPT},
      {"nmmat", h.NMMAT},     {"numfluid", h.NUMFLUID}, {"inn", h.INN},
      {"npefg", h.NPEFG},     {"nel48", h.NEL48},     {"idtdt", h.IDTDT},
      {"extra", h.EXTRA},
  };
  // Extra control words; all 0 when the root has none.
  for (std::size_t i = 0; i < d3plot::ExtraHeader::names.size(); ++i) {
    std::string name = d3plot::ExtraHeader::names[i];
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    m[name] = p.extraHeader() ? p.extraHeader()->values[i] : 0;
  }
  return m;
}

TEST(RealDatabases, ControlWordsAsReference) {
  VEXMORA_REQUIRE_DATA();
  const auto databases = testsupport::databaseNames();
  ASSERT_FALSE(databases.empty());
  for (const auto& name : databases) {
    SCOPED_TRACE(name);
    const auto ref = testsupport::reference(name);
    const auto& cw = ref.at("control_words");
    d3plot::HeaderParser p(testsupport::dataRoot(name));
    EXPECT_EQ(p.wordSize(), ref.at("counts").at("wordsize").get<std::int64_t>());

    const auto words = namedWords(p);
    for (const auto& [key, value] : cw.items()) {
      if (key == "title") {
        const std::string title = value.get<std::string>();
        EXPECT_EQ(p.header().title.substr(0, title.size()), title);
        EXPECT_EQ(p.title(), title.substr(0, title.find_last_not_of(' ') + 1));
      } else if (key == "release_version") {
        EXPECT_EQ(p.header().releaseNumber, value.get<std::string>().substr(0, 4));
      } else if (key == "version") {
        EXPECT_EQ(p.header().version, value.get<double>());
      } else {
        ASSERT_TRUE(words.count(key)) << "control word " << key << " not known";
        EXPECT_EQ(words.at(key), value.get<std::int64_t>()) << key;
      }
    }
    EXPECT_EQ(d3plot::hasMultiSolverData(p.header()), ref.at("counts").at("has_multi_solver_data").get<bool>());
  }
}

TEST(RealDatabases, FamilyFilesInStateOrder) {
  VEXMORA_REQUIRE_DATA();
  for (const auto& name : testsupport::databaseNames()) {
    SCOPED_TRACE(name);
    const auto ref = testsupport::reference(name);
    if (!ref.contains("family_files")) continue;
    d3plot::HeaderParser p(testsupport::dataRoot(name));
    FileHandler f(testsupport::dataRoot(name), p.wordSize());
    const auto& files = ref.at("family_files");
    ASSERT_EQ(f.numFiles(), files.size());
    for (std::size_t i = 0; i < f.numFiles(); ++i) {
      EXPECT_EQ(f.file(i).filename().string(), files[i].at("name").get<std::string>());
      EXPECT_EQ(f.fileSize(i), files[i].at("bytes").get<std::uint64_t>());
    }
    EXPECT_GT(f.eofPos2(), f.eofPos1());
    EXPECT_LT(static_cast<std::uint64_t>(f.eofPos2() * p.wordSize()), f.rootFileSize());
  }
}

TEST(RealDatabases, FamilyOrderIsNumeric) {
  VEXMORA_REQUIRE_DATA();
  FileHandler f(testsupport::dataRoot("family-order"), 4);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < f.numFiles(); ++i) names.push_back(f.file(i).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"d3plot", "d3plot01", "d3plot02", "d3plot10", "d3plot11", "d3plot12",
                                             "d3plot22", "d3plot100"}));
}

// No reference file: the values are those of the data folder's description.
TEST(RealDatabases, SphRootHeaderAndFamily) {
  VEXMORA_REQUIRE_DATA();
  const auto root = testsupport::dataRoot("sph-r931");
  d3plot::HeaderParser p(root);
  EXPECT_EQ(p.wordSize(), 4);
  EXPECT_EQ(p.title(), "SPH Unit Test");
  EXPECT_EQ(p.releaseNumber(), "R931");
  EXPECT_EQ(p.header().INUM, 1);
  EXPECT_EQ(d3plot::NUMNP(p.header()), 29);
  EXPECT_EQ(d3plot::NEL4(p.header()), 1);
  EXPECT_EQ(d3plot::NEL8(p.header()), 0);
  EXPECT_EQ(p.header().NMSPH, 25);
  FileHandler f(root, p.wordSize());
  ASSERT_EQ(f.numFiles(), 3u);
  EXPECT_EQ(f.file(1).filename(), "d3plot01");
  EXPECT_EQ(f.file(2).filename(), "d3plot02");
}

}  // namespace
