// The multi-solver block definitions of a root, written by the fixture writer
// in both word sizes, with and without arbitrary numbering in front of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "ScratchFiles.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/Database.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/MultiSolverDataBem.h"
#include "d3plot/MultiSolverDataFemsterNode.h"
#include "d3plot/MultiSolverDataGeneric.h"
#include "d3plot/MultiSolverParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/StateParser.h"
#include "support/D3plotWriter.h"

namespace {

using fixture::D3plotWriter;
using scratch::errorOf;
using testing::ElementsAre;
using testing::HasSubstr;
namespace cw = fixture::cw;

fixture::BemSurface triangleAndQuad() {
  fixture::BemSurface s;
  s.sizePerComponent = 2;
  s.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  s.elements = {{1, 2, 3, 3, 1}, {2, 5, 3, 4, 2}};
  s.codes = {1018, 35};
  return s;
}

// Three nodes, one shell, and the given blocks.
D3plotWriter model(int ws, std::vector<fixture::MultiSolverBlock> blocks, bool narbs) {
  D3plotWriter w(ws);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  w.model.shells = {{{1, 2, 3, 3}, 1}};
  if (narbs) {
    fixture::Narbs n;
    n.nusern = {10, 20, 30};
    n.nusers = {7};
    n.nsrmu = {100};
    w.model.narbs = n;
  }
  w.model.multiSolver = std::move(blocks);
  return w;
}

// The readers that the multi-solver parser needs, in the order the driver builds them.
struct Opened {
  explicit Opened(const std::filesystem::path& root)
      : db(root, d3plot::Database::Stage::Geometry),
        header(db.headerParser()),
        files(db.files()),
        address(db.address()),
        narbs(db.narbs()) {}
  std::unique_ptr<d3plot::MultiSolverParser> parser() const {
    return narbs ? std::make_unique<d3plot::MultiSolverParser>(files, address, narbs->header())
                 : std::make_unique<d3plot::MultiSolverParser>(files, address);
  }
  d3plot::Database db;
  const d3plot::HeaderParser& header;
  const FileHandler& files;
  const AddressHandler& address;
  const NARBSData* narbs;
};

class MultiSolverParserTest : public testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  int ws() const { return std::get<0>(GetParam()); }
  bool narbs() const { return std::get<1>(GetParam()); }
  std::filesystem::path write(const D3plotWriter& w) {
    w.write(root());
    return root();
  }
  std::filesystem::path root() const { return dir.path() / "d3plot"; }
  std::string parseError(const D3plotWriter& w) {
    write(w);
    Opened db(root());
    return errorOf([&] { db.parser(); });
  }
  fixture::TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(WordSizes, MultiSolverParserTest, testing::Combine(testing::Values(4, 8), testing::Bool()),
                         [](const auto& info) {
                           return "W" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_narbs" : "_plain");
                         });

}  // namespace

TEST_P(MultiSolverParserTest, ReadsEveryBlockInFileOrder) {
  write(model(ws(),
              {fixture::emGeneric(9, 12, 5, 12, 0, {900, 1000}), fixture::emBem(triangleAndQuad()),
               fixture::emNode(3, {1, 2, 3}, {1010}), fixture::emGeneric(6, 4, 4, 1, 8, {1019})},
              narbs()));
  Opened db(root());
  ASSERT_TRUE(d3plot::hasMultiSolverData(db.header.header()));
  const auto parser = db.parser();
  ASSERT_EQ(parser->size(), 4u);
  auto it = parser->begin();
  const auto& generic = dynamic_cast<const d3plot::em::MultiSolverDataGeneric&>(**it++);
  EXPECT_EQ(generic.sizePerComponent, 12);
  EXPECT_THAT(generic.ids, ElementsAre(900, 1000));
  const auto& bem = dynamic_cast<const d3plot::em::MultiSolverDataBem&>(**it++);
  EXPECT_EQ(bem.numNodes, 5);
  EXPECT_THAT(bem.nodalCoordinates, ElementsAre(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0));
  EXPECT_THAT(bem.elementConnectivity, ElementsAre(1, 2, 3, 3, 1, 2, 5, 3, 4, 2));
  EXPECT_THAT(bem.ids, ElementsAre(1018, 35));
  EXPECT_EQ(bem.stateSize(), 15u + 2 * 3 + 2);
  const auto& node = dynamic_cast<const d3plot::em::MultiSolverDataFemsterNode&>(**it++);
  EXPECT_THAT(node.node_list, ElementsAre(1, 2, 3));
  const auto& withPoints = dynamic_cast<const d3plot::em::MultiSolverDataGeneric&>(**it++);
  EXPECT_EQ(withPoints.numIntegPoints, 8);
  EXPECT_THAT(withPoints.ids, ElementsAre(1019));
  EXPECT_EQ(it, parser->end());
}

TEST_P(MultiSolverParserTest, NoBlocks) {
  D3plotWriter w = model(ws(), {}, narbs());
  w.set(cw::NCFDV1, 67108864);
  write(w);
  Opened db(root());
  EXPECT_TRUE(db.parser()->empty());
}

TEST_P(MultiSolverParserTest, RefusesOtherSolverFamilies) {
  const std::string contact =
      std::string(" is not yet supported! Contact ") + vexmora::config::supportAddress + " for more information.";
  const struct {
    std::int64_t flag;
    const char* family;
  } cases[] = {{0, "CFD"}, {4, "RADFLOW"}, {15, "PFEM"}, {17, "STOCHASTIC"}, {18, "CESE"}, {33, "MECH_SURFACE"}};
  for (const auto& c : cases) {
    // An EM block first: the first block of another family ends the reading.
    const auto w = model(ws(), {fixture::emGeneric(9, 1, 1, 1, 0, {}), {c.flag, {1, 2, 3}}}, narbs());
    EXPECT_EQ(parseError(w), "d3plot::MultiSolverParser::parseForFlag_: Flag '" + std::string(c.family) +
                                 "'" + contact + " Results of the " + c.family +
                                 " solver (solver mesh id = " + std::to_string(c.flag) +
                                 ") are not supported");
  }
}

TEST_P(MultiSolverParserTest, RefusesFlagsOutsideTheTable) {
  // In 4-byte words a flag word with all bits set is -1.
  for (std::int64_t flag : {std::int64_t{35}, std::int64_t{-1}, std::int64_t{0xffffffff}}) {
    if (ws() == 8 && flag == 0xffffffff) continue;
    EXPECT_EQ(parseError(model(ws(), {{flag, {}}}, narbs())), "d3plot::getMeshIdFromInt::Cannot determine lsdyna flag");
  }
}

TEST_P(MultiSolverParserTest, RefusesBlocksThatDoNotFitTheRoot) {
  // More blocks announced than written: the next flag word is the end-of-file marker.
  D3plotWriter more = model(ws(), {fixture::emGeneric(9, 1, 1, 1, 0, {900})}, narbs());
  more.set(cw::NCFDV2, 2);
  EXPECT_EQ(parseError(more), "d3plot::getMeshIdFromInt::Cannot determine lsdyna flag");

  // A count that does not fit the root's words at all allocates nothing.
  D3plotWriter huge = model(ws(), {fixture::emGeneric(9, 1, 1, 1, 0, {900})}, narbs());
  huge.set(cw::NCFDV2, 1000000000);
  EXPECT_THAT(parseError(huge), HasSubstr("1000000000 multi-solver blocks (NCFDV2) from word"));

  D3plotWriter negative = model(ws(), {}, narbs());
  negative.set(cw::NCFDV1, 67108864);
  negative.set(cw::NCFDV2, -1);
  EXPECT_EQ(parseError(negative), "vector::reserve");

  // A definition whose counts run past the end of the root.
  fixture::MultiSolverBlock cut = fixture::emNode(3, {}, {});
  cut.definition = {3, 100000};
  EXPECT_THAT(parseError(model(ws(), {cut}, narbs())),
              HasSubstr("The definition of block EM_FEMSTER_NODE reaches past the end of the root file"));
}

// A root extended by a hole of 3.5 GiB after its states: each block is read
// as its counts size it, in an address space far smaller than the rest of the
// root. Between the blocks `stop` is asked, and ends the read.
TEST_P(MultiSolverParserTest, AHoleAfterTheBlocksIsNotRead) {
  write(model(ws(), {fixture::emBem(triangleAndQuad()), fixture::emNode(3, {1, 2, 3}, {1010})}, narbs()));
  std::filesystem::resize_file(root(), std::filesystem::file_size(root()) + (std::uintmax_t{7} << 29));
  Opened db(root());
  EXPECT_EXIT(scratch::reportInSmallAddressSpace([&] {
                const auto parser = db.parser();
                const auto& bem = dynamic_cast<const d3plot::em::MultiSolverDataBem&>(**parser->begin());
                return std::to_string(parser->size()) + " blocks, surface of " + std::to_string(bem.numNodes) +
                       " nodes";
              }),
              testing::ExitedWithCode(0), "^2 blocks, surface of 5 nodes\n$");

  const d3plot::StopCheck stop = [] { throw std::runtime_error("stopped"); };
  EXPECT_EQ(errorOf([&] {
              if (db.narbs)
                d3plot::MultiSolverParser(db.files, db.address, db.narbs->header(), stop);
              else
                d3plot::MultiSolverParser(db.files, db.address, stop);
            }),
            "stopped");
}

TEST_P(MultiSolverParserTest, Dump) {
  write(model(ws(), {fixture::emGeneric(10, 1, 1, 1, 0, {33}), fixture::emNode(2, {}, {})}, narbs()));
  Opened db(root());
  const auto parser = db.parser();
  std::ostringstream expected;
  expected << "No. of multi solver blocks: 2\n";
  for (const auto& block : *parser) block->print(expected) << '\n';
  std::ostringstream s;
  s << *parser;
  EXPECT_EQ(s.str(), expected.str());
  EXPECT_THAT(s.str(), HasSubstr("\tsolverMeshId: EM_FEMSTER_TSHELL_CENTROID\n"));
  EXPECT_THAT(s.str(), HasSubstr("\tsolverMeshId: EM_FEMSTER_NODE\n"));
}

TEST(MultiSolverParser, NeedsTheArbitraryNumberingHeaderWhenTheRootHasOne) {
  fixture::TempDir dir;
  model(8, {fixture::emGeneric(9, 1, 1, 1, 0, {})}, true).write(dir.path() / "d3plot");
  Opened db(dir.path() / "d3plot");
  EXPECT_THAT(errorOf([&] { d3plot::MultiSolverParser(db.files, db.address); }),
              HasSubstr("d3plot::MultiSolverParser::MultiSolverParser:NARBS = '"));
}

TEST_P(MultiSolverParserTest, EveryStateHoldsTheShareOfEveryBlock) {
  // Nodal data, the shares of a generic, a node and a surface block, in two family files.
  D3plotWriter w = model(ws(),
                         {fixture::emGeneric(9, 2, 5, 2, 0, {900, 1000}), fixture::emNode(2, {4, 5}, {33}),
                          fixture::emBem(triangleAndQuad())},
                         narbs());
  const auto words = [](int s, int first, int n) {
    std::vector<double> v;
    for (int k = 0; k < n; ++k) v.push_back(s * 100.0 + first + k);
    return v;
  };
  for (int s = 0; s < 3; ++s) {
    fixture::State st;
    st.time = s + 1.0;
    st.globals.assign(6, 0.0);
    st.displacements = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    st.multiSolver = {words(s, 0, 8), words(s, 10, 2), words(s, 20, 23)};
    st.newFile = s == 2;
    w.states.push_back(st);
  }
  write(w);
  Opened db(root());
  std::unique_ptr<d3plot::MultiSolverParser> parser = db.parser();
  const d3plot::StateParser states(db.files, db.address, &parser);
  EXPECT_EQ(states.stateWords(), db.address.sizeStateBlock() + 8 + 2 + 23);
  ASSERT_EQ(states.maxNumStates(), 4) << "three states and the end-marker slot of the last file";

  std::vector<std::int64_t> nodes = {1, 2, 3};
  const NodeMapView view{nodes.data(), nodes.size(), nodes.size()};
  for (int s : {0, 1, 2}) {
    const d3plot::detail::State state = states.readState(states.locate(s), view);
    std::vector<std::string> names;
    for (const auto& f : state.fields) names.push_back(f->name);
    ASSERT_THAT(names,
                ElementsAre("DeformedState", "LSDYNA_Temperature", "D3PL_Velocity_INS", "D3PL_Electrical_conductivity",
                            "D3PL_Surface_Displacement", "D3PL_Surface_current", "D3PL_Ohm_heating_power_BEM"));
    EXPECT_EQ(state.fields[1]->data, words(s, 0, 2));
    EXPECT_EQ(state.fields[2]->data, words(s, 2, 6));
    EXPECT_EQ(state.fields[3]->data, words(s, 10, 2));
    EXPECT_EQ(state.fields[4]->data, words(s, 20, 15));
    EXPECT_EQ(state.fields[5]->data, words(s, 35, 6));
    EXPECT_EQ(state.fields[6]->data, words(s, 41, 2));
  }
}

TEST_P(MultiSolverParserTest, StatesOfASurfaceWithEdgeOrNodeDomainSectionsCannotBeRead) {
  fixture::BemSurface s = triangleAndQuad();
  s.bemFlag = 2;
  s.edges = {{1, 2, 1}};
  s.edgeDomains = {{1}};
  write(model(ws(), {fixture::emBem(s)}, narbs()));
  Opened db(root());
  std::unique_ptr<d3plot::MultiSolverParser> parser = db.parser();
  EXPECT_EQ(parser->size(), 1u);
  EXPECT_EQ(errorOf([&] { d3plot::StateParser(db.files, db.address, &parser); }),
            "MultiSolverDataBem::stateSize(): Not fully implemented! Boundary-element edge and node-domain "
            "sections "
            "(bemFlag = 2) are not supported");
}

namespace {

// The root with a hole of `hole` bytes at byte `at`: what followed stands
// after the hole.
void insertHole(const std::filesystem::path& root, const std::vector<unsigned char>& bytes, std::int64_t at,
                std::int64_t hole) {
  std::ofstream out(root, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), at);
  out.seekp(static_cast<std::streamoff>(at + hole));
  out.write(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::streamsize>(bytes.size()) - at);
  ASSERT_TRUE(out.good());
}

// `text` as a regular expression that matches it alone, with "@" matching a
// byte range: where a hole begins within a piece, the file system's blocks
// decide which piece is the first without data.
std::string exactly(const std::string& text) {
  std::string re = "^";
  for (char ch : text) {
    if (ch == '@') {
      re += "[0-9]+ to [0-9]+";
      continue;
    }
    if (std::string(".[]{}()\\*+?^$|").find(ch) != std::string::npos) re += '\\';
    re += ch;
  }
  return re + "\n$";
}

}  // namespace

// One block whose definition words are followed by a hole of 3.5 GiB, then
// the rest of the root; its counts reach into the hole. A list is read piece
// by piece, each piece checked before the next: a piece in the hole, or a
// value out of range, refuses the block at once, in an address space far
// smaller than the counts ask for.
TEST_P(MultiSolverParserTest, ListsReachingIntoAHoleAreRefusedAtTheirFirstPieceInTheHole) {
  const std::int64_t hole = std::int64_t{7} << 29;
  const std::int64_t holeWords = hole / ws();
  const std::string bem = "block EM_FEMSTER_BEM";
  struct Case {
    const char* what;
    std::int64_t flag;
    std::vector<fixture::Word> definition;
    std::string error;  // "%" stands for the root's path, "@" for the bytes of the piece in the hole
  };
  const Case cases[] = {
      {"surface nodes in the hole", 14, {1, holeWords / 4, 0, 0, 1, 0},
       "d3plot::CreateEMData: The definition of " + bem + " lies in a hole of the root file '%' (the list of " +
           std::to_string(holeWords / 4) + " x 1 words from word 6 of the definition holds no data in bytes @)"},
      {"a bad element before the hole", 14,
       {1, 4, holeWords / 5, 0, 1, 0, 101, 102, 103, 104, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0,
        1, 2, 3, 4, 1, 1, 2, 9, 9, 1},
       "d3plot::em::MultiSolverDataBem::MultiSolverDataBem:Element 2 of the boundary-element surface names node 9, "
       "the surface has 4 nodes (" + bem + " of the root file '%')"},
      {"node list in the hole", 23, {3, holeWords / 2},
       "d3plot::CreateEMData: The definition of block EM_FEMSTER_NODE lies in a hole of the root file '%' (the "
       "list of " + std::to_string(holeWords / 2) + " x 1 words from word 2 of the definition holds no data in "
       "bytes @)"},
      {"a bad code before the hole", 9, {12, 5, 12, holeWords / 2, 35, 2000},
       "d3plot::CreateEMData: Output variable code '2000' of block EM_FEMSTER_SOLID_CENTROID is neither a scalar "
       "(0 to 999) nor a vector (1000 to 1999)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fixture::Family written = model(ws(), {{c.flag, c.definition}}, narbs()).write(root());
    // The definition ends at the first end-of-file marker.
    const std::int64_t at = written.eofPos1 * ws();
    insertHole(root(), written.bytes[0], at, hole);
    std::string expected = c.error;
    if (expected.find('%') != std::string::npos) expected.replace(expected.find('%'), 1, root().string());
    Opened db(root());
    EXPECT_EXIT(scratch::reportInSmallAddressSpace([&] {
                  const scratch::Deadline deadline(20);
                  return std::to_string(db.parser()->size()) + " blocks";
                }),
                testing::ExitedWithCode(0), exactly(expected));
  }
}

// Zeros that the file holds as data are no hole: a surface whose coordinates
// are all 0 over several pieces reads whole.
TEST_P(MultiSolverParserTest, ListsOfWrittenZerosOverSeveralPiecesAreRead) {
  fixture::BemSurface s;
  s.nodes.assign(100000, {0, 0, 0});
  s.elements = {{1, 2, 100000, 100000, 1}};
  write(model(ws(), {fixture::emBem(s)}, narbs()));
  Opened db(root());
  const auto parser = db.parser();
  const auto& bem = dynamic_cast<const d3plot::em::MultiSolverDataBem&>(**parser->begin());
  EXPECT_EQ(bem.userNodeNumbers.size(), 100000u);
  EXPECT_EQ(bem.userNodeNumbers.back(), 100000);
  EXPECT_EQ(bem.nodalCoordinates, std::vector<double>(300000, 0.0));
  EXPECT_THAT(bem.elementConnectivity, ElementsAre(1, 2, 100000, 100000, 1));
}
