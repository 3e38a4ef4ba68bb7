// Multi-solver blocks of the electromagnetics solver, decoded from definition
// words in memory and from state words handed over as a record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "ScratchFiles.h"
#include "WordBuffer.h"
#include "d3plot/MultiSolverData.h"
#include "d3plot/MultiSolverDataBem.h"
#include "d3plot/MultiSolverDataFemsterNode.h"
#include "d3plot/MultiSolverDataGeneric.h"

using d3plot::MultiSolverData;
using d3plot::RecordReader;
using d3plot::Word4;
using d3plot::Word8;
using testing::ElementsAre;
using testing::HasSubstr;
using wordbuf::putInts;
using wordbuf::putReals;

namespace {

// Encodes integers at the width of W. The result is a plain byte string, so integer and real
// sections can be joined with + to build a mixed definition.
template <class W>
std::string ints(std::initializer_list<std::int64_t> v) {
  std::string s;
  putInts<W>(s, v);
  return s;
}

// Real-valued counterpart of ints, needed where a definition holds coordinates between its integer
// sections.
template <class W>
std::string reals(std::initializer_list<double> v) {
  std::string s;
  putReals<W>(s, v);
  return s;
}

// Runs the factory on a definition held in memory; the length is passed in words, so the byte
// count is divided by the word size. Callers often pass a temporary string and read the block's
// vectors after it is gone, so a block must not keep pointers into the words.
template <class W>
std::unique_ptr<MultiSolverData> create(std::int64_t id, const std::string& words) {
  return d3plot::CreateEMData()(W::size, d3plot::multiSolverInfoFromFlag(id), words.data(),
                                static_cast<std::int64_t>(words.size()) / W::size);
}

// Used for definitions that must be refused at creation, before any state is read.
template <class W>
std::string createError(std::int64_t id, const std::string& words) {
  return scratch::errorOf([&] { create<W>(id, words); });
}

// The state holds values of the word's own real type, so a test has to pick the state type that
// matches the width it encoded.
template <class W>
using StateOf = d3plot::detail::State_<typename W::Real>;

// `n` state words 1, 2, ..., n.
template <class W>
std::string sequence(std::int64_t n) {
  // Because word k holds the value k, the values of a field show exactly which words it was read
  // from.
  std::string s;
  for (std::int64_t k = 1; k <= n; ++k) putReals<W>(s, {static_cast<double>(k)});
  return s;
}

// Both ends are included. Whole numbers of this size are exact in float and double, so comparing
// for equality is sound.
std::vector<double> range(double first, double last) {
  std::vector<double> v;
  for (double x = first; x <= last; ++x) v.push_back(x);
  return v;
}

// Widens the values to double, so one expected list serves both word sizes.
template <class T>
std::vector<double> values(const d3plot::detail::Field_<T>& f) {
  return std::vector<double>(f.data.begin(), f.data.end());
}

// Reads the block's share of one state made of the words 1..stateSize.
template <class W>
StateOf<W> parse(const MultiSolverData& block) {
  // stateSize counts words, and the record is made exactly that long. Reading too much would run
  // off the end, reading too little leaves a remainder, so a mismatch between stateSize and parse_
  // shows either way.
  const std::string words = sequence<W>(static_cast<std::int64_t>(block.stateSize()));
  RecordReader in(words.data(), static_cast<std::int64_t>(words.size()), "test state");
  StateOf<W> state;
  block.parse_(in, state);
  EXPECT_EQ(in.remaining(), 0) << "the block reads exactly its share";
  return state;
}

// Checks what the blocks' fields have in common, rank 1 and an upper dimension of 3, and takes the
// rest as arguments. The lower dimension goes with the entity: 0 for nodes, 2 for surface elements
// and 3 for solid cells. The data holds components * entities values.
template <class T>
void expectField(const d3plot::detail::Field_<T>& f, const std::string& name, EntityType entity, std::int64_t dimFrom,
                 std::uint64_t components, const std::vector<double>& data) {
  EXPECT_EQ(f.name, name);
  EXPECT_EQ(f.entity, entity) << name;
  EXPECT_EQ(f.dimFrom, dimFrom) << name;
  EXPECT_EQ(f.dimTo, 3) << name;
  EXPECT_EQ(f.rank, 1) << name;
  EXPECT_THAT(f.dims, ElementsAre(components)) << name;
  EXPECT_EQ(values(f), data) << name;
  EXPECT_FALSE(f.link.active()) << name;
}

std::string dump(const MultiSolverData& block) {
  std::ostringstream s;
  block.print(s);
  return s.str();
}

// Each TYPED_TEST of this suite is built twice, with TypeParam as Word4 and as Word8, so the
// expected counts are in words and hold for both widths.
template <class W>
class EMBlocks : public testing::Test {};
using WordTypes = testing::Types<Word4, Word8>;
TYPED_TEST_SUITE(EMBlocks, WordTypes);

}  // namespace

// ---- generic blocks ---------------------------------------------------------------

TYPED_TEST(EMBlocks, GenericCentroidBlockReadsCellFields) {
  using W = TypeParam;
  // The words are size per component, nodes, elements, number of variables and then the codes.
  // This id has no word for integration points, which is why the member stays at -1.
  const auto block = create<W>(9, ints<W>({12, 5, 12, 2, 900, 1000}));
  const auto& g = dynamic_cast<const d3plot::em::MultiSolverDataGeneric&>(*block);
  EXPECT_EQ(g.numIntegPoints, -1);
  EXPECT_EQ(g.numOutputVars(), 2);
  EXPECT_EQ(g.outputVar(1), 1000);
  EXPECT_THROW(g.outputVar(2), std::out_of_range);
  EXPECT_EQ(g.size(), 6);
  // A scalar and a vector over 12 entries take 12 * 1 + 12 * 3 = 48 words.
  EXPECT_EQ(g.stateSize(), 48u);
  EXPECT_EQ(g.info().solverMeshId, 9u);

  const auto state = parse<W>(*block);
  ASSERT_EQ(state.fields.size(), 2u);
  // The size per component, 12, equals the element count and not the 5 nodes, and this is what
  // places the fields on cells. They follow each other in code order, so the vector starts at word
  // 13.
  expectField(*state.fields[0], "LSDYNA_Temperature", EntityType::Cell, 3, 1, range(1, 12));
  expectField(*state.fields[1], "D3PL_Velocity_INS", EntityType::Cell, 3, 3, range(13, 48));
}

TYPED_TEST(EMBlocks, GenericBlockOnNodesWhenSizePerComponentIsTheNodeCount) {
  using W = TypeParam;
  // Shell id with integration points: numIntegPoints is read, fields lie on nodes.
  const auto block = create<W>(8, ints<W>({3, 3, 1, 4, 1, 1018}));
  // The fourth word is the 4 here, so the variable count moves one place to the right. The size
  // per component matches the 3 nodes, and one vector takes 3 * 3 = 9 words.
  EXPECT_EQ(dynamic_cast<const d3plot::em::MultiSolverDataGeneric&>(*block).numIntegPoints, 4);
  EXPECT_EQ(block->size(), 6);
  const auto state = parse<W>(*block);
  ASSERT_EQ(state.fields.size(), 1u);
  expectField(*state.fields[0], "D3PL_Surface_current", EntityType::Node, 0, 3, range(1, 9));
}

TYPED_TEST(EMBlocks, GenericBlockWithoutOutputVariables) {
  using W = TypeParam;
  // The size per component, 7, matches neither nodes nor elements. With no variables there is
  // nothing to place, and the block is accepted with an empty share.
  const auto block = create<W>(6, ints<W>({7, 5, 12, 8, 0}));
  EXPECT_EQ(block->size(), 5);
  EXPECT_EQ(block->stateSize(), 0u);
  EXPECT_TRUE(parse<W>(*block).fields.empty());
}

TYPED_TEST(EMBlocks, GenericBlockPassesOverACodeWithoutName) {
  using W = TypeParam;
  // Code 96 lies in the scalar range but has no name: its two values are passed
  // over with a warning on standard error, nothing on standard output.
  const auto block = create<W>(11, ints<W>({2, 9, 2, 3, 35, 96, 1901}));
  // The unnamed code still counts: 2 + 2 + 2 * 3 = 10. Its range tells how many words to skip, so
  // the next field starts at word 5 and not at word 3.
  EXPECT_EQ(block->stateSize(), 10u);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto state = parse<W>(*block);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "(WW) korvelqd::io::d3plot::lsdyna::extra::Int2Scalar: Unknown flag '96'!\n");
  EXPECT_EQ(out, "");
  ASSERT_EQ(state.fields.size(), 2u);
  expectField(*state.fields[0], "D3PL_Ohm_heating_power_BEM", EntityType::Cell, 3, 1, range(1, 2));
  expectField(*state.fields[1], "LSDYNA_Velocity", EntityType::Cell, 3, 3, range(5, 10));
}

TYPED_TEST(EMBlocks, GenericDump) {
  using W = TypeParam;
  // The dump shows the absent integration points as -1, and parsedWords is the number of
  // definition words consumed, the same as size().
  const auto block = create<W>(9, ints<W>({12, 5, 12, 2, 900, 1000}));
  EXPECT_EQ(dump(*block),
            "\nMultiSolverInfo:\n---------------------\n\tfamily      : EM\n"
            "\tsolverMeshId: EM_FEMSTER_SOLID_CENTROID\n\n"
            "sizePerComponent = 12\nnumNodes         = 5\nnumElements      = 12\nnumIntegPoints   = -1\n"
            "numOutputVars    = 2\nids              = \n\tLSDYNA_Temperature \n\tD3PL_Velocity_INS \n"
            "parsedWords      = 6\n");
}

// ---- node blocks ------------------------------------------------------------------

TYPED_TEST(EMBlocks, NodeBlockWithNodeList) {
  using W = TypeParam;
  // The words are node count, list length, the list itself, number of variables and codes.
  const auto block = create<W>(23, ints<W>({2, 4, 11, 12, 13, 14, 2, 1010, 33}));
  const auto& n = dynamic_cast<const d3plot::em::MultiSolverDataFemsterNode&>(*block);
  EXPECT_THAT(n.node_list, ElementsAre(11, 12, 13, 14));
  // Two leading words, four list entries, the variable count and two codes make 9.
  EXPECT_EQ(n.size(), 2 + 7);
  // The state is sized by the node count 2 and not by the four listed nodes: 6 words for the
  // vector and 2 for the scalar.
  EXPECT_EQ(n.stateSize(), 2u * 3 + 2u);
  const auto state = parse<W>(*block);
  ASSERT_EQ(state.fields.size(), 2u);
  expectField(*state.fields[0], "D3PL_Magnetic_field_FEM", EntityType::Node, 0, 3, range(1, 6));
  expectField(*state.fields[1], "D3PL_Electrical_conductivity", EntityType::Node, 0, 1, range(7, 8));
  // Everything up to the first blank line is the common heading, which the generic dump test
  // already covers; only the block's own part is compared.
  EXPECT_EQ(dump(n).substr(dump(n).find("\n\n") + 2),
            "numNodes         = 2\nnode_list_size   = 4\nnode_list        = 11 12 13 14 \n"
            "numOutputVars    = 2\nids              = \n\tD3PL_Magnetic_field_FEM \n\tD3PL_Electrical_conductivity \n"
            "parsedWords      = 9\n");
}

TYPED_TEST(EMBlocks, NodeBlockWithoutNodeListHasNoStateData) {
  using W = TypeParam;
  // With 5 nodes the two variables would take 5 * 3 + 5 = 20 words, but a list length of 0 means
  // the state holds nothing for this block. The codes are still read, so the definition keeps its
  // full size.
  const auto block = create<W>(23, ints<W>({5, 0, 2, 1010, 33}));
  EXPECT_EQ(block->size(), 2 + 3);
  EXPECT_EQ(block->stateSize(), 0u);
  EXPECT_TRUE(parse<W>(*block).fields.empty()) << "a block without state words reads nothing";
}

// ---- factory and refusals ---------------------------------------------------------------

TYPED_TEST(EMBlocks, FactoryChoosesByIdAndRefusesOthers) {
  using W = TypeParam;
  // Seven zeros are a complete definition of an empty surface. The cast is only compared with
  // null, since the block is destroyed at the end of the statement.
  EXPECT_NE(dynamic_cast<const d3plot::em::MultiSolverDataBem*>(create<W>(14, ints<W>({0, 0, 0, 0, 0, 0, 0})).get()),
            nullptr);
  // A complete generic definition without variables, so that the refusals below come from the id
  // and not from the words.
  const std::string words = ints<W>({1, 1, 1, 1, 0});
  EXPECT_EQ(createError<W>(12, words),
            "CreateEMData::createAir_: Not yet implemented! Electromagnetic results on "
            "the air mesh (solver mesh id = 12) are not supported");
  EXPECT_EQ(createError<W>(13, words),
            "CreateEMData::createAirNode_: Not yet implemented! Electromagnetic results "
            "on the nodes of the air mesh (solver mesh id = 13) are not supported");
  // Ids without a case of their own share one message; 12 and 13 above have separate ones that
  // name the air mesh.
  for (std::int64_t id : {0, 5, 15, 20, 21, 22, 34})
    EXPECT_EQ(createError<W>(id, words),
              "d3plot::CreateEMData: Flag '" + std::to_string(id) +
                  "' is unknown in this context. Electromagnetic results of this kind (solver mesh id = " +
                  std::to_string(id) + ") are not supported");
}

TYPED_TEST(EMBlocks, RefusesCodesThatAreNeitherScalarNorVector) {
  using W = TypeParam;
  // In 4-byte words a code word with all bits set is -1.
  const std::int64_t allBits = W::size == 4 ? std::int64_t{0xffffffff} : -1;
  // These codes lie outside both ranges, so the number of components is unknown and the share
  // can't be sized. That is why they are refused at creation, while an unnamed code inside a range
  // is accepted.
  for (std::int64_t code : {std::int64_t{2000}, std::int64_t{5000}, allBits}) {
    // The message quotes the code as read back from the word: 0xffffffff in a 4-byte word becomes
    // -1.
    const std::string held = std::to_string(W::size == 4 ? std::int64_t{std::int32_t(code)} : code);
    // The bad code comes second, after a valid 900, so checking the first one alone would not be
    // enough.
    EXPECT_THAT(createError<W>(9, ints<W>({4, 4, 4, 2, 900, code})),
                HasSubstr("Output variable code '" + held + "' of block EM_FEMSTER_SOLID_CENTROID"));
    EXPECT_THAT(createError<W>(23, ints<W>({4, 1, 1, 1, code})), HasSubstr("'" + held + "'"));
    EXPECT_THAT(createError<W>(14, ints<W>({0, 0, 0, 0, 0, 0, 1, code})), HasSubstr("'" + held + "'"));
  }
}

TYPED_TEST(EMBlocks, RefusesNegativeCounts) {
  using W = TypeParam;
  // Negative counts of list entries end in the text of a failed vector reserve, or in the node
  // block's own message for its list. The last two rows have well-formed lists but a negative size
  // per component or node count, which would give a negative share, and are reported by name. In
  // the row ending in 1, -2 the two edge counts sum to -1, so the edge list gets a negative
  // length.
  const struct {
    std::int64_t id;
    std::string words;
    std::string error;
  } cases[] = {
      {9, ints<W>({4, 4, 4, -1}), "vector::reserve"},
      {6, ints<W>({4, 4, 4, 1, -2}), "vector::reserve"},
      {23, ints<W>({4, -3, 1}), "CreateEMData::createFemsterNode_: Cannot read nodelist yet(data->nodelist=-3)"},
      {23, ints<W>({4, 0, -1}), "vector::reserve"},
      {14, ints<W>({0, -1, 0, 0, 0, 0}), "vector::reserve"},
      {14, ints<W>({0, 0, -1, 0, 0, 0}), "vector::reserve"},
      {14, ints<W>({0, 0, 0, 0, 0, 2, -1, 0}), "vector::reserve"},
      {14, ints<W>({0, 0, 0, 0, 0, 2, 0, 2, 1, -2}), "vector::reserve"},
      {14, ints<W>({0, 0, 0, 0, 0, 0, -1}), "vector::reserve"},
      {9, ints<W>({-4, 4, 4, 1, 900}),
       "d3plot::CreateEMData: block EM_FEMSTER_SOLID_CENTROID:sizePerComponent = '-4' is negative"},
      {23, ints<W>({-4, 1, 7, 1, 900}), "d3plot::CreateEMData: block EM_FEMSTER_NODE:numNodes = '-4' is negative"},
  };
  for (const auto& c : cases) EXPECT_EQ(createError<W>(c.id, c.words), c.error) << c.id;
}

TYPED_TEST(EMBlocks, RefusesDefinitionsPastTheEndOfTheRoot) {
  using W = TypeParam;
  // A count from the file has to be compared with the words that remain before memory is set aside
  // for it. The product also needs 64 bits: 5 * 0x7fffffff is far beyond a 32-bit integer.
  const struct {
    std::int64_t id;
    std::string words;
  } cases[] = {
      {9, ints<W>({4, 4, 4})},                     // numOutputVars missing
      {9, ints<W>({4, 4, 4, 3, 900, 900})},        // one code missing
      {6, ints<W>({4, 4, 4, 1, 1000000000})},      // a count that would allocate
      {23, ints<W>({4, 5, 1, 2, 3})},              // node list cut short
      {14, ints<W>({0, 3, 0, 0, 0, 0, 1, 2, 3})},  // coordinates missing
      {14, ints<W>({0, 0, 0x7fffffff, 0, 0, 0})},  // 5E words cannot be there
      {14, ints<W>({0, 0, 0, 0, 0, 4, 0})},        // node-domain section missing
  };
  for (const auto& c : cases)
    EXPECT_THAT(createError<W>(c.id, c.words), HasSubstr("reaches past the end of the root file")) << c.id;
}

// ---- boundary-element blocks ---------------------------------------------------------

namespace {

// N = 4 nodes, one quadrilateral of part 3, the given flag word, then `tail`
// (the flag's sections and the output variables).
template <class W>
std::string bemDefinition(std::int64_t sizePerComponent, std::int64_t flag, const std::string& tail) {
  // The layout is six leading words, 4 user node numbers, 4 * 3 coordinates and 5 words for the
  // element: four node positions counted from 1, then the part. That makes 27 words before the
  // tail. The size per component is a parameter because it decides between cell and node fields.
  return ints<W>({sizePerComponent, 4, 1, 2, 1, flag, 101, 102, 103, 104}) +
         reals<W>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5}) + ints<W>({1, 2, 3, 4, 3}) + tail;
}

}  // namespace

TYPED_TEST(EMBlocks, BoundaryElementBlockOnCells) {
  using W = TypeParam;
  const auto block = create<W>(14, bemDefinition<W>(1, 0, ints<W>({2, 1018, 35})));
  const auto& b = dynamic_cast<const d3plot::em::MultiSolverDataBem&>(*block);
  EXPECT_THAT(b.userNodeNumbers, ElementsAre(101, 102, 103, 104));
  EXPECT_THAT(b.nodalCoordinates, ElementsAre(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5));
  EXPECT_THAT(b.elementConnectivity, ElementsAre(1, 2, 3, 4, 3));
  // 27 words, the variable count and two codes.
  EXPECT_EQ(b.size(), 30);
  // The displacement of the 4 nodes comes first and takes 12 words although no code asks for it;
  // the vector and the scalar on one element add 3 + 1.
  EXPECT_EQ(b.stateSize(), 16u);
  const auto state = parse<W>(*block);
  ASSERT_EQ(state.fields.size(), 3u);
  expectField(*state.fields[0], "D3PL_Surface_Displacement", EntityType::Node, 0, 3, range(1, 12));
  expectField(*state.fields[1], "D3PL_Surface_current", EntityType::Cell, 2, 3, range(13, 15));
  expectField(*state.fields[2], "D3PL_Ohm_heating_power_BEM", EntityType::Cell, 2, 1, range(16, 16));
}

TYPED_TEST(EMBlocks, BoundaryElementBlockOnNodes) {
  using W = TypeParam;
  // The only change is a size per component of 4, which equals the node count. Both variables move
  // to the nodes, and the state grows to 12 + 12 + 4 = 28 words.
  const auto block = create<W>(14, bemDefinition<W>(4, 0, ints<W>({2, 1018, 35})));
  const auto state = parse<W>(*block);
  ASSERT_EQ(state.fields.size(), 3u);
  expectField(*state.fields[1], "D3PL_Surface_current", EntityType::Node, 0, 3, range(13, 24));
  expectField(*state.fields[2], "D3PL_Ohm_heating_power_BEM", EntityType::Node, 0, 1, range(25, 28));
}

TYPED_TEST(EMBlocks, BoundaryElementFlagKeepsThreeBits) {
  using W = TypeParam;
  // 9 is 1001 in binary; the fourth bit is dropped and 001 remains. That bit brings no section
  // with it, so the definition is 27 words plus the variable count.
  const auto block = create<W>(14, bemDefinition<W>(1, 9, ints<W>({0})));
  const auto& b = dynamic_cast<const d3plot::em::MultiSolverDataBem&>(*block);
  EXPECT_EQ(b.bemFlag.to_ulong(), 1u);
  EXPECT_EQ(b.size(), 28);
  EXPECT_EQ(b.stateSize(), 12u);
  EXPECT_THAT(dump(b), HasSubstr("\nbemFlag                      = 001\n"));
}

TYPED_TEST(EMBlocks, BoundaryElementEdgeAndNodeDomainSections) {
  using W = TypeParam;
  // Edges: D = 1, G = 2 with 1 and 2 edges; node domains: 5 words, count, 4 words.
  const auto block = create<W>(
      14, bemDefinition<W>(1, 6, ints<W>({1, 2, 7, 8, 9, 1, 2, 21, 22, 23, 1, 2, 3, 4, 1, 2, 5, 6, 7, 8, 1, 1018})));
  const auto& b = dynamic_cast<const d3plot::em::MultiSolverDataBem&>(*block);
  // The edge section reads D = 1 and G = 2, then 3 words for the edge, one count per domain, and a
  // list whose length is the sum of these counts, 1 + 2 = 3.
  EXPECT_THAT(b.nodeEdgeConnectivity, ElementsAre(7, 8, 9));
  EXPECT_THAT(b.numEdgesPerDomain, ElementsAre(1, 2));
  EXPECT_THAT(b.edgeDomainList, ElementsAre(21, 22, 23));
  EXPECT_THAT(b.nodeElementConnectivity, ElementsAre(1, 2, 3, 4, 1));
  EXPECT_EQ(b.numNodeDomains, 2);
  EXPECT_THAT(b.nodeDomainArray, ElementsAre(5, 6, 7, 8));
  EXPECT_THAT(b.ids, ElementsAre(1018));
  // The leading 7 is the six fixed words plus the variable count. The two brackets are the edge
  // and the node-domain section, each 10 words long, for 49 in total.
  EXPECT_EQ(b.size(), 7 + 4 + 12 + 5 + 1 + (2 + 3 + 2 + 3) + (5 + 1 + 4));
  const std::string sections =
      "Boundary-element edge and node-domain sections (bemFlag = 6) are not supported";
  // The definition can be read and dumped, but the share of the state can't be computed with these
  // sections, so the caller gets an error instead of a wrong size.
  EXPECT_EQ(scratch::errorOf([&] { b.stateSize(); }),
            "MultiSolverDataBem::stateSize(): Not fully implemented! " + sections);
  EXPECT_THAT(dump(b), HasSubstr("numEdges                     = 1\nnumEdgeDomains               = 2\n"
                                 "dim(nodeEdgeConnectivity)    = 3\ndim(numEdgesPerDomain)       = 2\n"
                                 "dim(edgeDomainList)          = 3\ndim(nodeElementConnectivity) = 5\n"
                                 "numNodeDomains               = 2\ndim(nodeDomainArray)         = 4\n"));

  // The helper parse() can't be used here, as it asks for stateSize(). Twelve words are the
  // displacement of the four nodes.
  const std::string words = sequence<W>(12);
  RecordReader in(words.data(), static_cast<std::int64_t>(words.size()), "test state");
  StateOf<W> state;
  EXPECT_EQ(scratch::errorOf([&] { b.parse_(in, state); }),
            std::string("korvelqd::io::d3plot::MultiSolverDataBem::parse_:\nCase bemFlag[1] == true not "
                        "implemented yet!\nContact ") +
                vexmora::config::supportAddress + ". " + sections);
}

TYPED_TEST(EMBlocks, EmptyBoundaryElementSurface) {
  using W = TypeParam;
  const auto block = create<W>(14, ints<W>({0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(block->size(), 7);
  EXPECT_EQ(block->stateSize(), 0u);
  const auto state = parse<W>(*block);
  // The displacement field is present even for a surface without nodes; it is simply empty.
  ASSERT_EQ(state.fields.size(), 1u);
  expectField(*state.fields[0], "D3PL_Surface_Displacement", EntityType::Node, 0, 3, {});
}

TYPED_TEST(EMBlocks, BoundaryElementNodePositionsMustLieOnTheSurface) {
  using W = TypeParam;
  // Node positions count from 1, so 0 is as wrong as 5 on a surface with 4 nodes. The element's
  // third and fourth positions are replaced, and the check runs at creation, before the positions
  // can be used as indices.
  for (std::int64_t node : {0, 5, -1}) {
    const std::string words = ints<W>({1, 4, 1, 2, 1, 0, 101, 102, 103, 104}) +
                              reals<W>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) + ints<W>({1, 2, node, node, 3, 0});
    EXPECT_THAT(createError<W>(14, words), HasSubstr("Element 1 of the boundary-element surface names node " +
                                                     std::to_string(node) + ", the surface has 4 nodes"));
  }
}

TYPED_TEST(EMBlocks, BoundaryElementCodeWithoutNameEndsTheState) {
  using W = TypeParam;
  // The share is 12 + 1 + 1 + 1 = 15 words. Unlike a generic block, which skips the unnamed code
  // with a warning, this one stops at 96, so the field for 900 is not read.
  const auto block = create<W>(14, bemDefinition<W>(1, 0, ints<W>({3, 35, 96, 900})));
  const std::string words = sequence<W>(static_cast<std::int64_t>(block->stateSize()));
  RecordReader in(words.data(), static_cast<std::int64_t>(words.size()), "test state");
  StateOf<W> state;
  EXPECT_EQ(
      scratch::errorOf([&] { block->parse_(in, state); }),
      "korvelqd::io::d3plot::lsdyna::extra::Int2Scalar: Unknown flag '96'! Electromagnetic results of an "
      "unknown kind (code = 96) are not supported");
  // Fields are added to the state as they are read, and an error doesn't take them back. A caller
  // that catches it holds a partly filled state.
  EXPECT_EQ(state.fields.size(), 2u) << "the displacement and the first code's field stay";
  // Printing looks up the names of the codes too, so the dump of such a block fails as well,
  // although its creation succeeded.
  EXPECT_EQ(scratch::errorOf([&] { dump(*block); }),
            "korvelqd::io::d3plot::lsdyna::extra::Int2Scalar: Unknown flag '96'!");
}

TEST(EMBlocksDump, BoundaryElementDump) {
  using W = Word8;
  // The flag is printed as three binary digits, and the arrays only by their lengths. There is no
  // parsedWords line, unlike in the generic and node dumps.
  const auto block = create<W>(14, bemDefinition<W>(1, 0, ints<W>({2, 1018, 35})));
  EXPECT_EQ(dump(*block),
            "\nMultiSolverInfo:\n---------------------\n\tfamily      : EM\n\tsolverMeshId: EM_FEMSTER_BEM\n\n"
            "sizePerComponent             = 1\n"
            "numNodes                     = 4\n"
            "numElements                  = 1\n"
            "numIntegPoints               = 2\n"
            "numBemParts                  = 1\n"
            "bemFlag                      = 000\n"
            "dim(userNodeNumbers)         = 4\n"
            "dim(nodalCoordinates)        = 12\n"
            "dim(elementConnectivity)     = 5\n"
            "numOutputVars                = 2\n"
            "ids                          = \n\tD3PL_Surface_current \n\tD3PL_Ohm_heating_power_BEM \n");
}

TYPED_TEST(EMBlocks, AShareShorterThanTheBlockNeedsIsAnError) {
  using W = TypeParam;
  // One block of each kind, with shares of 48, 2 * 3 = 6 and 12 + 3 = 15 words.
  const std::unique_ptr<MultiSolverData> blocks[] = {
      create<W>(9, ints<W>({12, 5, 12, 2, 900, 1000})),
      create<W>(23, ints<W>({2, 1, 7, 1, 1010})),
      create<W>(14, bemDefinition<W>(1, 0, ints<W>({1, 1018}))),
  };
  for (const auto& block : blocks) {
    // Leaves out the last word, so the shortage only shows in the last field: the blocks get 47, 5
    // and 14 words.
    const std::string words = sequence<W>(static_cast<std::int64_t>(block->stateSize()) - 1);
    RecordReader in(words.data(), static_cast<std::int64_t>(words.size()), "state 3 in file 'd3plot02'");
    StateOf<W> state;
    // The label given to the reader has to appear in the error, since it is what tells the user
    // which state and file are cut short.
    EXPECT_THAT(scratch::errorOf([&] { block->parse_(in, state); }), HasSubstr("state 3 in file 'd3plot02'"))
        << block->info().solverMeshId;
  }
}
