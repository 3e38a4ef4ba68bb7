// The d3plot fixture writer checked against hand-counted word positions and against
// a real LS-DYNA database.
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/D3plotWriter.h"
#include "support/DataDir.h"

namespace {

using fixture::D3plotWriter;
using fixture::Family;
using fixture::State;
namespace cw = fixture::cw;

// Plain little-endian decoding, kept independent of the writer.
struct View {
  const std::vector<unsigned char>& b;
  int ws;
  std::int64_t words() const { return static_cast<std::int64_t>(b.size()) / ws; }
  std::int64_t i(std::int64_t w) const {
    if (ws == 4) {
      std::int32_t v;
      std::memcpy(&v, &b[static_cast<std::size_t>(w * 4)], 4);
      return v;
    }
    std::int64_t v;
    std::memcpy(&v, &b[static_cast<std::size_t>(w * 8)], 8);
    return v;
  }
  double r(std::int64_t w) const {
    if (ws == 4) {
      float v;
      std::memcpy(&v, &b[static_cast<std::size_t>(w * 4)], 4);
      return v;
    }
    double v;
    std::memcpy(&v, &b[static_cast<std::size_t>(w * 8)], 8);
    return v;
  }
  std::string text(std::int64_t w, std::size_t n) const {
    return std::string(reinterpret_cast<const char*>(&b[static_cast<std::size_t>(w * ws)]), n);
  }
  std::vector<std::int64_t> markers() const {
    std::vector<std::int64_t> m;
    for (std::int64_t w = 0; w < words(); ++w)
      if (r(w) == -999999.0) m.push_back(w);
    return m;
  }
};

// Two nodes, one beam: the smallest model with a geometry.
D3plotWriter tinyBeam(int ws) {
  D3plotWriter w(ws);
  w.header.title = "tiny";
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}};
  w.model.beams = {{1, 2, 2, 0, 0, 1}};
  w.model.titles.header("header title");
  return w;
}

class FixtureWriterTest : public ::testing::TestWithParam<int> {};

TEST_P(FixtureWriterTest, RootHasControlWordsGeometryMarkersAndPadding) {
  const int ws = GetParam();
  Family f = tinyBeam(ws).build();
  ASSERT_EQ(f.bytes.size(), 1u);
  View v{f.bytes[0], ws};

  EXPECT_EQ(v.text(0, 4), "tiny");
  EXPECT_EQ(v.text(0, 10 * ws), "tiny" + std::string(10 * ws - 4, ' '));
  EXPECT_EQ(v.i(cw::INUM), 1);
  EXPECT_EQ(v.text(cw::RELEASE, 4), "R712");
  if (ws == 8) {
    EXPECT_EQ(v.i(cw::RELEASE) >> 32, 0);
  }
  EXPECT_EQ(v.r(cw::VERSION), 960.0);
  EXPECT_EQ(v.i(cw::NDIM), 4);
  EXPECT_EQ(v.i(cw::NUMNP), 2);
  EXPECT_EQ(v.i(cw::NEL2), 1);
  EXPECT_EQ(v.i(cw::NUMMAT2), 1);
  EXPECT_EQ(v.i(cw::EXTRA), 0);

  // 64 control words, 6 coordinates, one beam of 6 words, then the first marker.
  EXPECT_EQ(f.gridOffset, 64);
  EXPECT_EQ(v.r(67), 1.0);
  EXPECT_EQ(v.i(70), 1);
  EXPECT_EQ(v.i(75), 1);
  const std::int64_t eof1 = 76, eof2 = eof1 + 2 + 72 / ws;  // identifier + 72 text bytes
  EXPECT_EQ(v.markers(), (std::vector<std::int64_t>{eof1, eof2}));
  EXPECT_EQ(f.eofPos1, eof1);
  EXPECT_EQ(f.eofPos2, eof2);
  EXPECT_EQ(v.i(eof1 + 1), 90000);
  EXPECT_EQ(v.text(eof1 + 2, 72), "header title" + std::string(60, ' '));

  EXPECT_EQ(v.words(), 512);
  for (std::int64_t k = eof2 + 1; k < v.words(); ++k) ASSERT_EQ(v.i(k), 0) << k;
}

TEST_P(FixtureWriterTest, ExtraWordsDesHeaderNarbsAndTet10ShiftTheSections) {
  const int ws = GetParam();
  D3plotWriter w(ws);
  w.model.nodes.assign(4, {0, 0, 0});
  w.model.solids = {{{1, 2, 3, 4, 4, 4, 4, 4}, 1}};
  w.model.tet10 = {{3, 4}};
  fixture::Narbs n;
  n.nusern = {11, 12, 13, 14};
  n.nuserh = {21};
  n.nsrmu = {100, 200};
  w.model.narbs = n;
  w.setExtra(1, 5);
  w.model.des = fixture::Des::single({{1, 7, 0.5, 2.0, 3.0}}, {{2, "RAD"}});
  w.insert(fixture::Spot::BeforeFirstMarker, {7, 8.5});

  EXPECT_EQ(w.controlInt(cw::EXTRA), 64);
  EXPECT_EQ(w.controlInt(cw::NEL8), -1);
  EXPECT_EQ(w.controlInt(cw::NARBS), 16 + 4 + 1 + 3 * 2);
  EXPECT_EQ(w.controlInt(cw::NMMAT), 2);
  EXPECT_EQ(w.controlInt(cw::NPEFG), 1000000);

  Family f = w.build();
  View v{f.bytes[0], ws};
  EXPECT_EQ(v.i(64 + 1), 5);
  // DES header: NDEDB, 8 counts, 8 variables with a type word and 8 name words each.
  const std::int64_t des = 128, desWords = 1 + 8 + 9 * 8;
  EXPECT_EQ(v.i(des), 1);
  EXPECT_EQ(v.i(des + 1 + 7), 1);               // NSEV
  EXPECT_EQ(v.i(des + 9 + 7), 2);               // type word of the state variable
  EXPECT_EQ(v.i(des + 9 + 8 + 7 * 8), 'R');     // its name, one character per word
  EXPECT_EQ(v.i(des + 9 + 8 + 7 * 8 + 3), ' ');
  EXPECT_EQ(f.gridOffset, des + desWords);
  const std::int64_t narbs = f.gridOffset + 12 + 9;
  EXPECT_EQ(f.narbsOffset, narbs);
  EXPECT_LT(v.i(narbs), 0);                     // NSORT < 0: 16-word header
  EXPECT_EQ(v.i(narbs + 5), 4);                 // NSORTD
  EXPECT_EQ(v.i(narbs + 15), 2);                // NMMAT
  EXPECT_EQ(v.i(narbs + 16), 11);
  EXPECT_EQ(v.i(narbs + 20), 21);
  EXPECT_EQ(v.i(narbs + 21), 1);                // NORDER defaults to 1..n
  EXPECT_EQ(v.i(narbs + 23), 100);              // NSRMU
  const std::int64_t tet = narbs + w.controlInt(cw::NARBS);
  EXPECT_EQ(v.i(tet), 3);
  EXPECT_EQ(v.i(tet + 1), 4);
  // DES geometry: first value, n = 0, one record.
  EXPECT_EQ(v.i(tet + 3), 0);
  EXPECT_EQ(v.i(tet + 4), 1);
  EXPECT_EQ(v.i(tet + 5), 7);
  EXPECT_EQ(v.r(tet + 8), 3.0);
  EXPECT_EQ(v.i(tet + 9), 7);
  EXPECT_EQ(v.r(tet + 10), 8.5);
  EXPECT_EQ(f.eofPos1, tet + 11);
  EXPECT_EQ(f.eofPos2, f.eofPos1 + 1);          // no title records
}

TEST_P(FixtureWriterTest, StatesGoToFamilyFilesWithEndMarkerAndPadding) {
  const int ws = GetParam();
  D3plotWriter w = tinyBeam(ws);
  State s;
  s.globals.assign(13, 0.25);
  s.displacements = {{0, 0, 0}, {1, 0, 0}};
  s.temperatures = {3.0, 3.0};    // temperature and flux: IT 2
  s.heatFlux = {{3, 3, 3}, {3, 3, 3}};
  s.massScaling = {1, 1};         // IT + 10
  s.beams = {fixture::beamResult({1, 2, 3, 4, 5, 6}, {{10, 11, 12, 13, 14}, {20, 21, 22, 23, 24}})};
  s.beamDeletion = {1.0};
  w.states = {s, s, s};
  w.states[1].time = 1.5;
  w.states[2].time = 2.5;

  EXPECT_EQ(w.controlInt(cw::NGLBV), 13);
  EXPECT_EQ(w.controlInt(cw::IT), 12);
  EXPECT_EQ(w.controlInt(cw::IU), 1);
  EXPECT_EQ(w.controlInt(cw::IV), 0);
  EXPECT_EQ(w.controlInt(cw::NV1D), 16);
  EXPECT_EQ(w.controlInt(cw::MAXINT), -10003);

  Family f = w.build();
  const std::int64_t stateWords = 1 + 13 + 6 + 8 + 2 + 16 + 1;
  EXPECT_EQ(f.stateWords, stateWords);
  ASSERT_EQ(f.bytes.size(), 2u);
  EXPECT_EQ(f.statesPerFile, (std::vector<std::int64_t>{0, 3}));
  EXPECT_EQ(View({f.bytes[0], ws}).markers().size(), 2u);
  View v{f.bytes[1], ws};
  EXPECT_EQ(v.words(), 512);
  EXPECT_EQ(v.markers(), (std::vector<std::int64_t>{3 * stateWords}));
  EXPECT_EQ(v.r(stateWords), 1.5);
  EXPECT_EQ(v.r(stateWords + 1), 0.25);
  const std::int64_t beam = stateWords + 1 + 13 + 6 + 8 + 2;
  EXPECT_EQ(v.r(beam), 1.0);
  EXPECT_EQ(v.r(beam + 6), 10.0);   // axial stress leads each point
  EXPECT_EQ(v.r(beam + 15), 24.0);
  EXPECT_EQ(v.r(beam + 16), 1.0);   // deletion word
}

TEST_P(FixtureWriterTest, FamilySplitAndRootStates) {
  const int ws = GetParam();
  D3plotWriter w = tinyBeam(ws);
  State s;
  s.globals.assign(99, 0.0);  // 100 words per state
  for (int k = 0; k < 6; ++k) {
    s.time = k;
    s.newFile = k == 5;
    w.states.push_back(s);
  }
  w.family.maxFileWords = 250;  // two states and the end word fit, three do not
  Family f = w.build();
  EXPECT_EQ(f.statesPerFile, (std::vector<std::int64_t>{0, 2, 2, 1, 1}));
  View third{f.bytes[3], ws};
  EXPECT_EQ(third.r(0), 4.0);
  EXPECT_EQ(third.markers(), (std::vector<std::int64_t>{100}));

  w.family.maxFileWords = 0;
  w.family.statesInRoot = true;
  w.family.endMarkers = false;
  w.family.pad = false;
  f = w.build();
  EXPECT_EQ(f.statesPerFile, (std::vector<std::int64_t>{5, 1}));
  EXPECT_EQ(f.firstStateWord[0], f.eofPos2 + 1);
  View root{f.bytes[0], ws};
  EXPECT_EQ(root.words(), f.eofPos2 + 1 + 5 * 100);
  EXPECT_EQ(root.r(f.eofPos2 + 1 + 100), 1.0);
  EXPECT_EQ(View({f.bytes[1], ws}).words(), 100);
}

TEST_P(FixtureWriterTest, OverridesChangeWordsButNotTheLayout) {
  const int ws = GetParam();
  D3plotWriter w = tinyBeam(ws);
  w.set(cw::NUMNP, 3);
  w.set(cw::VERSION, 12.0);
  w.set(cw::RELEASE, fixture::Word::chars("x$"));
  w.family.rootMarkers = 1;
  Family f = w.build();
  View v{f.bytes[0], ws};
  EXPECT_EQ(v.i(cw::NUMNP), 3);
  EXPECT_EQ(v.r(cw::VERSION), 12.0);
  EXPECT_EQ(v.text(cw::RELEASE, 4), std::string("x$\0\0", 4));
  EXPECT_EQ(v.markers(), (std::vector<std::int64_t>{76}));
}

TEST_P(FixtureWriterTest, WritesFamilyFilesAndPatchesWords) {
  const int ws = GetParam();
  D3plotWriter w = tinyBeam(ws);
  w.states.assign(2, State{});
  w.states[1].newFile = true;
  fixture::TempDir dir;
  Family f = w.write(dir.path() / "d3plot");
  ASSERT_EQ(f.files.size(), 3u);
  EXPECT_EQ(f.files[1].filename(), "d3plot01");
  EXPECT_EQ(f.files[2].filename(), "d3plot02");
  EXPECT_EQ(std::filesystem::file_size(f.files[2]), 512u * ws);
  fixture::overwriteWord(f.files[0], ws, cw::INUM, 7);
  std::ifstream in(f.files[0], std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(View({bytes, ws}).i(cw::INUM), 7);
}

TEST_P(FixtureWriterTest, ThermalWordsAreBlocksOfAllNodes) {
  // IT 13: three temperatures of every node, then the heat flux of every node,
  // then one mass-scaling word per node, then the velocities.
  const int ws = GetParam();
  D3plotWriter w = tinyBeam(ws);
  State s;
  s.globals = {0.5};
  s.temperatures = {10, 11, 12, 20, 21, 22};
  s.heatFlux = {{13, 14, 15}, {23, 24, 25}};
  s.massScaling = {16, 26};
  s.velocities = {{17, 18, 19}, {27, 28, 29}};
  w.states = {s};
  EXPECT_EQ(w.controlInt(cw::IT), 13);
  const Family f = w.build();
  ASSERT_EQ(f.stateWords, 1 + 1 + 6 + 6 + 2 + 6);
  View v{f.bytes[1], ws};
  const std::vector<double> expected = {10, 11, 12, 20, 21, 22, 13, 14, 15,
                                        23, 24, 25, 16, 26, 17, 18, 19, 27};
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(v.r(2 + std::int64_t(k)), expected[k]) << k;

  s.temperatures = {10, 20};
  s.massScaling.clear();
  w.states = {s};
  EXPECT_EQ(w.controlInt(cw::IT), 2);
  s.heatFlux.clear();
  w.states = {s};
  EXPECT_EQ(w.controlInt(cw::IT), 1);
}

TEST_P(FixtureWriterTest, MalformedStatesAreRefused) {
  D3plotWriter w = tinyBeam(GetParam());
  State s;
  s.displacements = {{0, 0, 0}};
  w.states = {s};
  EXPECT_THROW(w.build(), std::invalid_argument);
  s.displacements.clear();
  s.temperatures = {1, 2, 3, 4, 5, 6};  // 3 per node without heat flux
  w.states = {s};
  EXPECT_THROW(w.build(), std::invalid_argument);
  s.temperatures = {1, 2};
  s.heatFlux = {{1, 2, 3}};  // heat flux of one node of two
  w.states = {s};
  EXPECT_THROW(w.build(), std::invalid_argument);
  s.temperatures.clear();
  s.heatFlux.clear();
  State a, b;
  b.globals = {1.0};
  w.states = {a, b};
  EXPECT_THROW(w.build(), std::invalid_argument);
  b.raw = std::vector<fixture::Word>{1.0, 2};  // raw states are not checked
  w.states = {a, b};
  EXPECT_NO_THROW(w.build());
}

INSTANTIATE_TEST_SUITE_P(WordSizes, FixtureWriterTest, ::testing::Values(4, 8));

std::vector<unsigned char> fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Header words of a reference database that the writer takes as given.
void takeHeader(D3plotWriter& w, const nlohmann::json& c) {
  w.header.title = c["title"].get<std::string>();
  w.header.runtime = c["runtime"];
  w.header.sourceVersion = c["source_version"];
  w.header.release = c["release_version"].get<std::string>();
  w.header.version = c["version"];
}

// The control words the writer derives, compared with the reference's.
void expectControlWords(const D3plotWriter& w, const nlohmann::json& c) {
  const std::map<std::string, int> names = {
      {"ndim", cw::NDIM},     {"numnp", cw::NUMNP},     {"icode", cw::ICODE},     {"nglbv", cw::NGLBV},
      {"it", cw::IT},         {"iu", cw::IU},           {"iv", cw::IV},           {"ia", cw::IA},
      {"nel8", cw::NEL8},     {"nummat8", cw::NUMMAT8}, {"nv3d", cw::NV3D},       {"nel2", cw::NEL2},
      {"nummat2", cw::NUMMAT2}, {"nv1d", cw::NV1D},     {"nel4", cw::NEL4},       {"nummat4", cw::NUMMAT4},
      {"nv2d", cw::NV2D},     {"maxint", cw::MAXINT},   {"narbs", cw::NARBS},     {"nelt", cw::NELT},
      {"nv3dt", cw::NV3DT},   {"ioshl1", cw::IOSHL0},   {"ioshl2", cw::IOSHL1},   {"ioshl3", cw::IOSHL2},
      {"ioshl4", cw::IOSHL3}, {"nmmat", cw::NMMAT},     {"inn", cw::INN},         {"npefg", cw::NPEFG},
      {"extra", cw::EXTRA},   {"filetype", cw::INUM},   {"neiph", cw::NEIPH},     {"neips", cw::NEIPS}};
  for (const auto& [name, index] : names) EXPECT_EQ(w.controlInt(index), c[name].get<std::int64_t>()) << name;
}

std::filesystem::path familyFile(const std::string& db, const std::string& name) {
  return testsupport::dataRoot(db).parent_path() / name;
}

// A writer with the header words of the reference, and with the control words
// named in `given` taken from it as they are.
D3plotWriter referenceWriter(const nlohmann::json& c, std::initializer_list<std::pair<const char*, int>> given) {
  D3plotWriter w(4);
  takeHeader(w, c);
  for (const auto& [name, index] : given) w.set(index, c[name].get<std::int64_t>());
  return w;
}

// The root and d3plot01 of `f` against those of the reference database `db`:
// sizes and marker positions. `f` holds as many files as the reference.
void expectFilesLineUp(const Family& f, const std::string& db, const nlohmann::json& ref) {
  const auto real = fileBytes(testsupport::dataRoot(db));
  EXPECT_EQ(f.bytes[0].size(), real.size());
  EXPECT_EQ(View({f.bytes[0], 4}).markers(), View({real, 4}).markers());
  ASSERT_EQ(f.bytes.size(), ref["family_files"].size());
  const auto real01 = fileBytes(familyFile(db, "d3plot01"));
  EXPECT_EQ(f.bytes[1].size(), real01.size());
  EXPECT_EQ(View({f.bytes[1], 4}).markers(), View({real01, 4}).markers());
}

// beam-ip (lasso-python test data, BSD-3-Clause): one beam with four integration
// points, arbitrary numbering, part titles, states in d3plot01.
TEST(FixtureWriterRealData, BeamIpRootIsReproducedWordForWord) {
  VEXMORA_REQUIRE_DATA();
  const auto ref = testsupport::reference("beam-ip");
  const auto& c = ref["control_words"];
  D3plotWriter w(4);
  takeHeader(w, c);
  w.set(cw::NV2D, c["nv2d"].get<std::int64_t>());
  w.set(cw::NV3DT, c["nv3dt"].get<std::int64_t>());
  w.set(cw::IOSHL2, c["ioshl3"].get<std::int64_t>());
  w.set(cw::IOSHL3, c["ioshl4"].get<std::int64_t>());

  const auto& st = ref["static"];
  w.model.nodes = {st["node_coordinates"]["first"].get<std::array<double, 3>>(),
                   st["node_coordinates"]["last"].get<std::array<double, 3>>()};
  const auto beam = st["element_beam_node_indexes"]["first"].get<std::vector<std::int64_t>>();
  w.model.beams = {{beam[0] + 1, beam[1] + 1, beam[2] + 1, beam[3] + 1, beam[4] + 1, 1}};
  fixture::Narbs n;
  n.longHeader = false;
  n.nusern = {1, 2};
  n.nuserb = {1};
  n.nsrmu = {ref["parts"]["part_titles_ids"][0].get<std::int64_t>()};
  n.headerWords = {{0, 2413}, {1, 2415}, {2, 2415}, {3, 2416}, {4, 2416}};  // LS-DYNA's pointers
  w.model.narbs = n;
  w.model.titles.parts({{n.nsrmu[0], ref["parts"]["part_titles"][0]}});
  w.model.titles.header("");

  State s;
  s.globals.assign(13, 0.0);
  s.displacements = {w.model.nodes[0], w.model.nodes[1]};
  s.beams = {fixture::beamResult({}, std::vector<fixture::BeamPoint>(4))};
  s.beamDeletion = {1.0};
  w.states.assign(ref["n_states"].get<std::size_t>(), s);
  expectControlWords(w, c);

  fixture::TempDir dir;
  Family f = w.write(dir.path() / "d3plot");
  const auto real = fileBytes(testsupport::dataRoot("beam-ip"));
  EXPECT_EQ(View({f.bytes[0], 4}).markers(), View({real, 4}).markers());
  EXPECT_EQ(f.bytes[0], real);

  const auto real01 = fileBytes(familyFile("beam-ip", "d3plot01"));
  ASSERT_EQ(f.bytes.size(), 2u);
  EXPECT_EQ(f.bytes[1].size(), real01.size());
  EXPECT_EQ(View({f.bytes[1], 4}).markers(), View({real01, 4}).markers());
}

// solids-shells-gp (lasso-python test data, BSD-3-Clause): extra control words,
// 16-word numbering header, mass scaling (IT 10), 8-point solids, 5-layer shells,
// element deletion words, four titled parts, one state per family file.
TEST(FixtureWriterRealData, SolidsShellsGpSectionsAndStatesLineUp) {
  VEXMORA_REQUIRE_DATA();
  const auto ref = testsupport::reference("solids-shells-gp");
  const auto& c = ref["control_words"];
  // Words that follow from no data of this model: no beams, no thick shells, history counts.
  D3plotWriter w = referenceWriter(
      c, {{"nv1d", cw::NV1D}, {"nv3dt", cw::NV3DT}, {"inn", cw::INN}, {"neiph", cw::NEIPH}, {"neips", cw::NEIPS}});
  w.setExtra(3, c["neipb"].get<std::int64_t>());
  w.shellPoints = 5;

  const auto numnp = c["numnp"].get<std::size_t>();
  w.model.nodes.assign(numnp, {0, 0, 0});
  for (std::int64_t k = 0; k < 16; ++k) {
    w.model.solids.push_back({{1, 2, 3, 4, 5, 6, 7, 8}, 1 + k % 2});
    w.model.shells.push_back({{1, 2, 3, 4}, 3 + k % 2});
  }
  fixture::Narbs n;
  n.nusern.assign(numnp, 1);
  n.nuserh.assign(16, 1);
  n.nusers.assign(16, 1);
  n.nsrmu = ref["parts"]["part_ids"].get<std::vector<std::int64_t>>();
  w.model.narbs = n;
  std::vector<fixture::TitleEntry> parts;
  for (std::size_t k = 0; k < n.nsrmu.size(); ++k)
    parts.push_back({n.nsrmu[k], ref["parts"]["part_titles"][k].get<std::string>()});
  w.model.titles.parts(parts);
  w.model.titles.header("50 percent rund");

  State s;
  s.globals.assign(c["nglbv"].get<std::size_t>(), 0.0);
  s.displacements.assign(numnp, {0, 0, 0});
  s.massScaling.assign(numnp, 0.0);
  s.velocities = s.accelerations = s.displacements;
  s.solids.assign(16, std::vector<double>(c["nv3d"].get<std::size_t>(), 0.0));
  s.shells.assign(16, std::vector<double>(c["nv2d"].get<std::size_t>(), 0.0));
  s.solidDeletion.assign(16, 1.0);
  s.shellDeletion.assign(16, 1.0);
  w.states.assign(ref["n_states"].get<std::size_t>(), s);
  w.family.maxFileWords = 3072;
  expectControlWords(w, c);

  expectFilesLineUp(w.build(), "solids-shells-gp", ref);
}

// thermal-shells (lasso-python test data, BSD-3-Clause): shells whose states
// carry no shell results (NV2D 0, every IOSHL flag 999), node temperatures,
// one global value, 23 states in d3plot01.
TEST(FixtureWriterRealData, ThermalShellsWithoutShellResultsLineUp) {
  VEXMORA_REQUIRE_DATA();
  const auto ref = testsupport::reference("thermal-shells");
  const auto& c = ref["control_words"];
  // Words that follow from no data of this model: no solids, thick shells or beams.
  D3plotWriter w = referenceWriter(
      c, {{"nv3d", cw::NV3D}, {"nv3dt", cw::NV3DT}, {"nv1d", cw::NV1D}, {"inn", cw::INN}, {"neiph", cw::NEIPH}});
  w.shellPoints = c["maxint"].get<std::int64_t>();

  const auto numnp = c["numnp"].get<std::size_t>();
  const auto nel4 = c["nel4"].get<std::size_t>();
  w.model.nodes.assign(numnp, {0, 0, 0});
  w.model.shells.assign(nel4, {{1, 2, 3, 4}, 1});
  fixture::Narbs n;
  n.nusern.assign(numnp, 1);
  n.nusers.assign(nel4, 1);
  n.nsrmu = ref["parts"]["part_ids"].get<std::vector<std::int64_t>>();
  w.model.narbs = n;
  w.model.titles.header("");
  w.model.titles.parts({{n.nsrmu[0], ref["parts"]["part_titles"][0].get<std::string>()}});

  State s;
  s.globals.assign(c["nglbv"].get<std::size_t>(), 0.0);
  s.temperatures.assign(numnp, 0.0);
  s.velocities.assign(numnp, {0, 0, 0});
  w.states.assign(ref["n_states"].get<std::size_t>(), s);
  expectControlWords(w, c);

  expectFilesLineUp(w.build(), "thermal-shells", ref);
}

}  // namespace

TEST_P(FixtureWriterTest, MultiSolverDefinitionsFollowTheGeometryAndTheirSharesTheDeletionWords) {
  const int ws = GetParam();
  D3plotWriter w = tinyBeam(ws);
  fixture::BemSurface s;
  s.sizePerComponent = 1;
  s.nodes = {{0.5, 1.5, 2.5}};
  s.elements = {{1, 1, 1, 1, 4}};
  s.codes = {1018};
  w.model.multiSolver = {fixture::emGeneric(6, 2, 3, 4, 5, {900}), fixture::emBem(s)};
  State st;
  st.time = 1.0;
  st.beamDeletion = {1.0};
  st.multiSolver = {{7, 8}, {9, 10, 11, 12, 13, 14}};
  w.states = {st};
  EXPECT_EQ(w.controlInt(cw::NCFDV1), 67108864);
  EXPECT_EQ(w.controlInt(cw::NCFDV2), 2);

  Family f = w.build();
  View v{f.bytes[0], ws};
  // After 64 control words, 6 coordinates and one beam of 6 words.
  const std::int64_t first = 76;
  EXPECT_EQ(v.i(first), 6);
  const std::vector<std::int64_t> generic = {2, 3, 4, 5, 1, 900};  // numIntegPoints 5, one code
  for (std::size_t k = 0; k < generic.size(); ++k) EXPECT_EQ(v.i(first + 1 + std::int64_t(k)), generic[k]) << k;
  const std::int64_t second = first + 7;
  EXPECT_EQ(v.i(second), 14);
  EXPECT_EQ(v.i(second + 1 + 1), 1);          // numNodes
  EXPECT_EQ(v.i(second + 1 + 6), 1);          // user node number
  EXPECT_EQ(v.r(second + 1 + 7), 0.5);        // x of the node
  EXPECT_EQ(v.r(second + 1 + 9), 2.5);
  EXPECT_EQ(v.i(second + 1 + 14), 4);         // internal part number of the element
  EXPECT_EQ(v.i(second + 1 + 15), 1);         // numOutputVars
  EXPECT_EQ(v.i(second + 1 + 16), 1018);
  EXPECT_EQ(f.eofPos1, second + 1 + 17);

  // State: time, the beam's deletion word, then the two shares.
  ASSERT_EQ(f.stateWords, 1 + 1 + 2 + 6);
  View s1{f.bytes[1], ws};
  EXPECT_EQ(s1.r(1), 1.0);
  EXPECT_EQ(s1.r(2), 7.0);
  EXPECT_EQ(s1.r(4), 9.0);
  EXPECT_EQ(s1.r(9), 14.0);
}
