/*
 * Checks how discrete-element particle records are read from a root file and how state words are
 * spread over variables. DESLayout builds a header in memory, and DESGeometryParser combines its
 * address with a word offset and a file path to find and check the section. The parsed records
 * then feed DESPersistentState, which holds them as one list per quantity. DESState needs no file:
 * it is sized from a control block and filled particle by particle from raw words. Typed tests
 * repeat the work with 4-byte and 8-byte words.
 */
#include "d3plot/DESGeometry.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "LayoutSlots.h"
#include "TempFile.h"
#include "WordBuffer.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/DESHandler.h"
#include "d3plot/DESState.h"

using d3plot::Word4;
using scratch::errorOf;
using d3plot::Word8;
using testing::ElementsAre;
using testing::StartsWith;
using wordbuf::putInts;
using wordbuf::putName;
using wordbuf::putReals;

namespace {

// A database header with a DES header of the given control blocks (counts
// only: NDEGP, NDEGE, NDESP, NDESE, NGPV, NGEV, NSPV, NSEV; every variable
// gets type word 2 and a name made of its index).
template <class W>
struct DESLayout : LayoutSlots {
  // Writes the block count, then per block its counts, one type word per variable and the names.
  // Each inner list must hold eight counts, because the variable total is read from positions 4 to
  // 7.
  explicit DESLayout(std::initializer_list<std::initializer_list<std::int64_t>> blocks) : LayoutSlots(W::size) {
    std::string data;
    putInts<W>(data, {static_cast<std::int64_t>(blocks.size())});
    for (const auto& counts : blocks) {
      putInts<W>(data, counts);
      const auto* c = counts.begin();
      // NGPV + NGEV + NSPV + NSEV; for {1, 2, 0, 2, 2, 5, 0, 1} that is 8 variables.
      const std::int64_t n = c[4] + c[5] + c[6] + c[7];
      for (std::int64_t k = 0; k < n; ++k) putInts<W>(data, {2});
      for (std::int64_t k = 0; k < n; ++k) {
        const std::string index = std::to_string(k);
        // Pads the name to eight characters: "V0" gets six blanks. The index may have at most
        // seven digits, or the unsigned subtraction wraps.
        putName<W>(data, "V" + index + std::string(7 - index.size(), ' '));
      }
    }
    // 1000000 selects header version 1, whose blocks have just the eight counts written above.
    setDES(W::size, 1000000, data);
  }
};

template <class W>
class DESGeometryWords : public testing::Test {};
using WordTypes = testing::Types<Word4, Word8>;
TYPED_TEST_SUITE(DESGeometryWords, WordTypes);

}  // namespace

// The section starts 70 words into the file. It holds one word, a count of 3, that many further
// words, and then two records of five words each: node, part, radius, mass, inertia.
TYPED_TEST(DESGeometryWords, ReadsParticleRecords) {
  using W = TypeParam;
  const DESLayout<W> layout({{1, 2, 0, 2, 2, 5, 0, 1}});
  std::string root(static_cast<std::size_t>(70 * W::size), '\0');
  putInts<W>(root, {-9, 3, 11, 12, 13});
  putInts<W>(root, {5, -7});
  putReals<W>(root, {0.5, 2.25, 0.125});
  putInts<W>(root, {6, 1000});
  putReals<W>(root, {1.5, 3.0, -4.0});
  putInts<W>(root, {123});  // not part of the section
  testfile::TempFile file(root);

  const DESGeometryParser geometry(70, file.path(), layout.address());
  EXPECT_EQ(geometry.wordSize(), W::size);
  // One leading word and the count, the 3 counted words, then 2 * 5 record words. The trailing 123
  // must not be included.
  EXPECT_EQ(geometry.words(), 2 + 3 + 10);
  const auto records = geometry.data();
  // Asserted rather than expected, since the lines below index both records.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].node, 5);
  EXPECT_EQ(records[0].partId, -7);
  EXPECT_EQ(records[0].radius, 0.5);
  EXPECT_EQ(records[0].mass, 2.25);
  EXPECT_EQ(records[0].inertia, 0.125);
  EXPECT_EQ(records[1].node, 6);
  EXPECT_EQ(records[1].partId, 1000);
  EXPECT_EQ(records[1].inertia, -4.0);

  // Turns the records into one list per quantity, each in record order.
  const DESPersistentState persistent(geometry);
  EXPECT_THAT(persistent.nodes(), ElementsAre(5, 6));
  EXPECT_THAT(persistent.partIds(), ElementsAre(-7, 1000));
  EXPECT_THAT(persistent.radius(), ElementsAre(0.5, 1.5));
  EXPECT_THAT(persistent.mass(), ElementsAre(2.25, 3.0));
  EXPECT_THAT(persistent.inertia(), ElementsAre(0.125, -4.0));
}

// Either variable part may be empty. Without records the section is 1 + 1 + 2 = 4 words; without
// counted words it is 1 + 1 + 0 + 5 = 7, and the record follows the zero count directly.
TEST(DESGeometry, EmptySectionParts) {
  const DESLayout<Word8> noRecords({{1, 0, 0, 0, 2, 5, 0, 1}});
  std::string root;
  putInts<Word8>(root, {0, 2, 7, 7});
  testfile::TempFile file(root);
  const DESGeometryParser g(0, file.path(), noRecords.address());
  EXPECT_EQ(g.words(), 4);
  EXPECT_TRUE(g.data().empty());
  EXPECT_TRUE(DESPersistentState(g).partIds().empty());

  const DESLayout<Word4> noValues({{1, 1, 0, 0, 2, 5, 0, 1}});
  std::string root4;
  putInts<Word4>(root4, {0, 0, 9, 4});
  putReals<Word4>(root4, {1, 2, 3});
  testfile::TempFile file4(root4, "four");
  const DESGeometryParser g4(0, file4.path(), noValues.address());
  EXPECT_EQ(g4.words(), 7);
  EXPECT_EQ(g4.data()[0].node, 9);
  EXPECT_EQ(g4.data()[0].inertia, 3.0);
}

// The path does not exist, so getting these messages proves that the header is checked before the
// file is opened.
TEST(DESGeometry, UnsupportedHeaders) {
  const std::filesystem::path missing = "/nonexistent/d3plot";
  const auto layout = [](const std::string& word) {
    return ". Discrete-element geometry records of another layout (" + word + ") are not supported";
  };
  // Each case departs from the supported layout in one respect that must be named: two blocks,
  // then NDEGP, NGPV or NGEV with another value.
  struct Case {
    DESLayout<Word4> layout;
    std::string text;
  } cases[] = {
      {DESLayout<Word4>({{1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}}),
       "DESGeometryParser::parse_:More than one control block detected (not supported). Discrete-element "
       "data in other than exactly one control block (NDEDB = 2) are not supported"},
      {DESLayout<Word4>({{2, 0, 0, 0, 2, 5, 0, 0}}),
       "DESGeometryParser::parse_:NPEGP = '2' cannot be handled currently" + layout("NPEGP = 2")},
      {DESLayout<Word4>({{1, 0, 0, 0, 3, 5, 0, 0}}),
       "DESGeometryParser::parse_:NGPV = '3' cannot be handled currently" + layout("NGPV = 3")},
      {DESLayout<Word4>({{1, 0, 0, 0, 2, 6, 0, 0}}),
       "DESGeometryParser::parse_:NGEV = '6' cannot be handled currently" + layout("NGEV = 6")},
      {DESLayout<Word4>({{-1, 0, 0, 0, 0, 0, 0, 0}}),
       "DESGeometryParser::parse_:NPEGP = '-1' cannot be handled currently" + layout("NPEGP = -1")},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { DESGeometryParser(0, missing, c.layout.address()); }), c.text);

  // With no control block at all the refusal comes from the address handler, so the message has
  // another prefix than the cases above.
  const DESLayout<Word4> noBlock({});
  EXPECT_EQ(errorOf([&] { DESGeometryParser(0, missing, noBlock.address()); }),
            "AddressHandler::sizeStateBlock:Only 1 DES State block is currently supported. Discrete-element data "
            "in other than exactly one control block (NDEDB = 0) are not supported");

  // Dropping the handler itself differs from a handler with zero blocks and has its own message.
  DESLayout<Word4> noDES({});
  noDES.des.reset();
  EXPECT_EQ(errorOf([&] { DESGeometryParser(0, missing, noDES.address()); }),
            "DESGeometryParser::parse_:Invalid DESHandler");
}

// Counts from the section are checked against the file before anything is sized.
TYPED_TEST(DESGeometryWords, MalformedSectionFailsNamingIt) {
  using W = TypeParam;
  // Five words per record times this count leaves the 64-bit range with 8-byte words; with 4-byte
  // words it is just far more than the file holds.
  const std::int64_t huge = W::size == 4 ? INT32_MAX : INT64_MAX / 2;
  const auto root = [](std::initializer_list<std::int64_t> words) {
    std::string r;
    putInts<W>(r, words);
    return r;
  };
  // In order: count word absent, negative count, huge count, negative NDEGE, second record cut off
  // after one of its five words, huge NDEGE, start past the end of the file, negative start.
  struct Case {
    std::int64_t NDEGE;
    std::string root;
    std::int64_t offset;
    const char* text;
  } cases[] = {
      {0, root({0}), 0, "DESGeometryParser::parse_:File '"},
      {0, root({0, -1}), 0, "DESGeometryParser::parse_:n = '-1' is negative"},
      {0, root({0, huge}), 0, "DESGeometryParser::parse_:"},
      {-1, root({0, 0}), 0, "DESGeometryParser::parse_:NDEGE = '-1' is negative"},
      {2, root({0, 0, 1, 1, 0, 0, 0, 2}), 0, "DESGeometryParser::parse_:File '"},
      {huge, root({0, 0}), 0, "DESGeometryParser::parse_:"},
      {0, root({0, 0}), 5, "DESGeometryParser::parse_:File '"},
      {0, root({0, 0}), -1, "DESGeometryParser::parse_:position = '-1' is negative"},
  };
  for (const auto& c : cases) {
    const DESLayout<W> layout({{1, c.NDEGE, 0, 0, 2, 5, 0, 1}});
    testfile::TempFile file(c.root);
    // Only the start of the text is compared, as the rest depends on the file path and on the word
    // size.
    EXPECT_THAT(errorOf([&] { DESGeometryParser(c.offset, file.path(), layout.address()); }), StartsWith(c.text))
        << c.text;
  }
}

// The block lists 2 + 5 + 0 + 3 = 10 variables, V0 to V9. The state variables are the last three,
// so index 0 is V7 and index 3 is out of range. Blanks in names come back as underscores.
TEST(DESState, TakesTheLastNSEVVariables) {
  const DESLayout<Word4> layout({{1, 0, 0, 2, 2, 5, 0, 3}});
  const DESState state(4, layout.des->controlBlock(0));
  EXPECT_EQ(state.numVarsPerParticle(), 3u);
  EXPECT_EQ(state.numParticles(), 2);
  EXPECT_EQ(state.variableName(0), "V7______");
  EXPECT_EQ(state.variableName(2), "V9______");
  EXPECT_EQ(state.variableType(1), DESFlag_F::REAL);
  EXPECT_THROW(state.variableName(3), std::out_of_range);
  EXPECT_THROW(state.variableType(3), std::out_of_range);
  EXPECT_THROW(state.dataBlock(3), std::out_of_range);
  EXPECT_THROW(state.numValues(3), std::out_of_range);
}

// Input is ordered by particle, storage by variable: the words 1.5, 2.5, -3 and 4.5, 5.5, 6 become
// the blocks {1.5, 4.5}, {2.5, 5.5} and {-3, 6}.
TYPED_TEST(DESGeometryWords, StateDistributesParticleWordsOverVariables) {
  using W = TypeParam;
  const DESLayout<W> layout({{1, 0, 0, 2, 2, 5, 0, 3}});
  DESState state(W::size, layout.des->controlBlock(0));
  std::string words;
  putReals<W>(words, {1.5, 2.5});
  putInts<W>(words, {-3});
  putReals<W>(words, {4.5, 5.5});
  putInts<W>(words, {6});
  state.addParticle_(words.data());
  // The second particle starts three words on, one word per state variable.
  state.addParticle_(words.data() + 3 * W::size);
  // NDESE is 2, so a third particle has no room and must be refused.
  EXPECT_THROW(state.addParticle_(words.data()), std::out_of_range);

  EXPECT_EQ(state.wordSize(), W::size);
  EXPECT_EQ(state.numValues(0), 2);
  EXPECT_EQ(d3plot::realWord<W>(state.dataBlock(0), 0), 1.5);
  EXPECT_EQ(d3plot::realWord<W>(state.dataBlock(0), 1), 4.5);
  EXPECT_EQ(d3plot::realWord<W>(state.dataBlock(1), 1), 5.5);
  // The words are kept as they came: this variable has a real type word, yet its integers read
  // back unchanged.
  EXPECT_EQ(d3plot::intWord<W>(state.dataBlock(2), 0), -3);
  EXPECT_EQ(d3plot::intWord<W>(state.dataBlock(2), 1), 6);

  const std::int64_t ids[] = {4, 5};
  const double r[] = {0.1, 0.2};
  // The per-particle lists are set apart from the state words; those not set, here mass and
  // inertia, stay empty.
  state.setPartIds({ids, 2});
  state.setRadius({r, 2});
  EXPECT_THAT(state.partIds(), ElementsAre(4, 5));
  EXPECT_THAT(state.radius(), ElementsAre(0.1, 0.2));
  EXPECT_TRUE(state.mass().empty());
  EXPECT_TRUE(state.inertia().empty());
}

TEST(DESState, CountsOfTheControlBlock) {
  const DESLayout<Word8> empty({{1, 0, 0, 0, 0, 0, 0, 3}});
  const DESState noParticles(8, empty.des->controlBlock(0));
  EXPECT_EQ(noParticles.numVarsPerParticle(), 3u);
  EXPECT_EQ(noParticles.numParticles(), 0);
  EXPECT_EQ(noParticles.numValues(2), 0);

  // A copy whose counts can be changed while its variable list keeps three entries.
  DESControlBlock block = empty.des->controlBlock(0);
  block.NSEV = 0;
  EXPECT_EQ(errorOf([&] { DESState(8, block); }), "DESState::DESState:numVarsPerParticle must be >=1");
  block.NSEV = -1;
  EXPECT_EQ(errorOf([&] { DESState(8, block); }), "DESState::DESState:numVarsPerParticle must be >=1");
  block.NSEV = 3;
  block.NDESE = -1;
  EXPECT_EQ(errorOf([&] { DESState(8, block); }), "DESState::DESState::numParticles must be >= 0");
  // Three variables times this count still fits in 64 bits; times the 8 bytes of a word it does
  // not.
  block.NDESE = INT64_MAX / 4;
  EXPECT_EQ(errorOf([&] { DESState(8, block); }), "DESState::DESState:size exceeds the 64-bit range");
  block.NDESE = 1;
  block.NSEV = 4;  // more state variables than the block lists
  EXPECT_THAT(errorOf([&] { DESState(8, block); }), StartsWith("DESState::DESState:NSEV = '4' exceeds"));
}
