/*
 * Pins the values, texts and failures of the small types that describe a grid and its export: flag
 * sets, kinds, element tables, padded numbers, links and part lists. The tests share no state, and
 * each builds the values it needs. Printing goes through a helper that returns the streamed text,
 * and failures are mostly compared by their full message, so a changed wording breaks a test as a
 * changed value does.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ErrorText.h"
#include "support/Printed.h"
#include "core/AttributeKind.h"
#include "core/ElementType.h"
#include "core/EntityType.h"
#include "core/ExportMode.h"
#include "core/GridProxy.h"
#include "core/Link.h"
#include "core/PartInfo.h"
#include "core/ZeroPaddedNumber.h"

namespace {

using testsupport::errorOf;
using testsupport::printed;

// Two pairs of flags exclude each other: 1 (temporal) with 4 (single grid), and 2 (single file)
// with 8 (file per step). So 5 = 1 + 4 and 10 = 2 + 8 are contradictory, while 9 = 1 + 8 and 6 = 2
// + 4 are not.
TEST(ExportMode, FlagsContradictionsAndPrinting) {
  struct Case {
    std::uint8_t bits;
    bool contradictory;
    const char* text;
  };
  for (const Case& c : {Case{0, false, "00000000"}, Case{9, false, "00001001"},
                        Case{6, false, "00000110"}, Case{5, true, "00000101"},
                        Case{10, true, "00001010"}, Case{15, true, "00001111"}}) {
    const ExportMode m(c.bits);
    EXPECT_EQ(m.isContradictory(), c.contradictory) << int(c.bits);
    EXPECT_EQ(printed(m), c.text);
    EXPECT_EQ(m.temporal(), bool(c.bits & 1));
    EXPECT_EQ(m.singleFile(), bool(c.bits & 2));
    EXPECT_EQ(m.singleGrid(), bool(c.bits & 4));
    EXPECT_EQ(m.filePerStep(), bool(c.bits & 8));
  }
  // The text shows all eight bits, highest first, including a bit that none of the four queries
  // tests.
  EXPECT_EQ(printed(ExportMode(0x80)), "10000000");
}

TEST(ExportMode, SetOperationsLeaveOperandsUnchanged) {
  const ExportMode a = ExportMode::Temporal;
  const ExportMode b = ExportMode::Temporal | ExportMode::FilePerStep;
  EXPECT_EQ((a | ExportMode::FilePerStep).value(), 9);
  EXPECT_EQ(a.value(), 1);
  EXPECT_EQ((b & ExportMode::FilePerStep).value(), 8);
  // The exclusive or toggles: b is 9 and holds Temporal, so 9 ^ 1 leaves 8.
  EXPECT_EQ((b ^ ExportMode::Temporal).value(), 8);
  ExportMode m = b;
  // Assigning a raw byte replaces the whole set; the earlier flags of b do not stay.
  m = std::uint8_t{4};
  EXPECT_EQ(m, ExportMode::SingleGrid);
  m.clear();
  EXPECT_EQ(m.value(), 0);
}

// From each excluding pair a missing choice is filled in: 4 if neither 1 nor 4 is set, 2 if
// neither 2 nor 8 is. So 0 becomes 6 and 8 becomes 12. Nothing is taken away: the contradictory 5
// stays contradictory as 7, and 16 is kept.
TEST(ExportMode, NormalizedAddsOnlyMissingChoices) {
  struct Case {
    std::uint8_t in, out;
  };
  for (const Case& c : {Case{0, 2 | 4}, Case{1, 1 | 2}, Case{8, 8 | 4}, Case{9, 9},
                        Case{2, 2 | 4}, Case{4, 4 | 2}, Case{5, 5 | 2}, Case{16, 16 | 2 | 4}})
    EXPECT_EQ(ExportMode::normalized(ExportMode(c.in)).value(), c.out) << int(c.in);
}

TEST(AttributeKind, DimsNamesAndUnknownKinds) {
  const std::vector<std::pair<AttributeKind, std::pair<std::uint64_t, const char*>>> cases = {
      {AttributeKind::Scalar, {1, "scalar"}},
      {AttributeKind::Vector, {3, "vector"}},
      {AttributeKind::Tensor6, {6, "tensor6"}},
      {AttributeKind::Tensor, {9, "tensor"}}};
  for (const auto& [kind, expected] : cases) {
    EXPECT_EQ(attributeDim(kind), expected.first);
    EXPECT_EQ(attributeName(kind), expected.second);
    EXPECT_EQ(printed(kind), expected.second);
    EXPECT_EQ(attributeKindOf(expected.first), kind);
  }
  // The lookup from a component count is the inverse of attributeDim for 1, 3, 6 and 9. Other
  // counts give an empty result instead of an exception.
  for (const std::uint64_t components : {0, 2, 4, 5, 7, 8, 10, 12})
    EXPECT_EQ(attributeKindOf(components), std::nullopt) << components;
  // The value 4 is none of the kinds. Printing it fails with the text of attributeName, since the
  // printer gets its word there.
  const auto bad = static_cast<AttributeKind>(4);
  EXPECT_EQ(errorOf([&] { attributeDim(bad); }), "attributeDim::Unknown attribute");
  EXPECT_EQ(errorOf([&] { attributeName(bad); }), "attributeName::Unknown attribute");
  EXPECT_EQ(errorOf([&] { printed(bad); }), "attributeName::Unknown attribute");
}

TEST(ZeroPaddedNumber, PlainAndPaddedText) {
  // Until a maximum is set, numbers are written without padding and negative ones are allowed.
  ZeroPaddedNumber n;
  EXPECT_EQ(n.prefix(), "step");
  EXPECT_EQ(n.toString(std::uint64_t{7}), "7");
  EXPECT_EQ(n.toString(std::int32_t{-3}), "-3");
  EXPECT_EQ(n.toString(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");

  n.setPrefix("d3plot_stp");
  EXPECT_EQ(n.prefix(), "d3plot_stp");

  // The width is the digit count of the maximum: 120 has three digits, so 7 becomes "007". A
  // longer number such as 1000 throws and is not cut or widened.
  n.setMaxDigitsFor(120);
  EXPECT_EQ(n.toString(std::uint64_t{7}), "007");
  EXPECT_EQ(n.toString(std::int32_t{7}), "007");
  EXPECT_EQ(n.toString(std::uint64_t{120}), "120");
  EXPECT_EQ(n.toString(std::uint64_t{0}), "000");
  EXPECT_EQ(errorOf([&] { n.toString(std::uint64_t{1000}); }),
            "The no. of digits exceeds maxDigits_");
  // The sign is checked before the digit count.
  EXPECT_THROW(n.toString(std::int32_t{-3}), std::domain_error);
  EXPECT_EQ(errorOf([&] { n.toString(std::int32_t{-3}); }), "Negative numbers are not allowed");
  // -30000 breaks both rules, having five digits for a width of three, and must still fail as a
  // domain_error.
  EXPECT_THROW(n.toString(std::int32_t{-30000}), std::domain_error);

  // A maximum of 0 means a width of one digit, not a return to unpadded text, so 10 is refused.
  n.setMaxDigitsFor(0);
  EXPECT_EQ(n.toString(std::uint64_t{0}), "0");
  EXPECT_THROW(n.toString(std::uint64_t{10}), std::runtime_error);

  // The largest 64-bit value has 20 digits, the widest padding that can be asked for.
  n.setMaxDigitsFor(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(n.toString(std::uint64_t{5}), "00000000000000000005");
}

TEST(ElementType, TablesCoverEveryType) {
  using namespace qdcore::grid;
  struct Row {
    ElementType type;
    const char* name;
    std::int64_t nodes, shape, order;
  };
  // Rows stand in the order of the enumerators. The shape numbers run from 0 for a point to 7 for
  // pyramids and are shared by the types of one shape, whatever their order.
  const std::vector<Row> rows = {
      {ElementType::Point, "Point", 1, 0, 0},        {ElementType::Segment2, "Segment2", 2, 1, 1},
      {ElementType::Segment3, "Segment3", 3, 1, 2},  {ElementType::Segment4, "Segment4", 4, 1, 3},
      {ElementType::Tria3, "Tria3", 3, 2, 1},        {ElementType::Tria6, "Tria6", 6, 2, 2},
      {ElementType::Tria10, "Tria10", 10, 2, 3},     {ElementType::Quad4, "Quad4", 4, 3, 1},
      {ElementType::Quad8, "Quad8", 8, 3, 2},        {ElementType::Quad9, "Quad9", 9, 3, 2},
      {ElementType::Quad16, "Quad16", 16, 3, 3},     {ElementType::Tetra4, "Tetra4", 4, 4, 1},
      {ElementType::Tetra10, "Tetra10", 10, 4, 2},   {ElementType::Hexa8, "Hexa8", 8, 5, 1},
      {ElementType::Hexa20, "Hexa20", 20, 5, 2},     {ElementType::Prism6, "Prism6", 6, 6, 1},
      {ElementType::Prism15, "Prism15", 15, 6, 2},   {ElementType::Pyramid5, "Pyramid5", 5, 7, 1},
      {ElementType::Pyramid13, "Pyramid13", 13, 7, 2}};
  // A type added without a row here stops the test at once.
  ASSERT_EQ(rows.size(), numElementTypes);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // The enumerator's number is also its row, so a type inserted in the middle would shift the
    // numbers of those behind it.
    EXPECT_EQ(static_cast<std::size_t>(r.type), i);
    EXPECT_EQ(printed(r.type), r.name);
    EXPECT_EQ(numElementNodes(r.type), r.nodes) << r.name;
    EXPECT_EQ(elementShape(r.type), r.shape) << r.name;
    EXPECT_EQ(elementApproxOrder(r.type), r.order) << r.name;
  }
}

TEST(ElementType, UnknownTypeRejectedByEveryLookup) {
  using namespace qdcore::grid;
  // 19 is the first number after the known types 0 to 18. All lookups give the same message, which
  // names the printer whichever function was called.
  for (std::uint64_t value : {std::uint64_t{19}, std::uint64_t{1000}}) {
    const auto t = static_cast<ElementType>(value);
    const std::string msg =
        "qdcore::grid::operator<<:'" + std::to_string(value) + "' Unknown element type!";
    std::ostringstream os;
    EXPECT_EQ(errorOf([&] { os << t; }), msg);
    // The type is checked before anything is written, so a refused type leaves no partial text in
    // the stream.
    EXPECT_EQ(os.str(), "");
    EXPECT_EQ(errorOf([&] { numElementNodes(t); }), msg);
    EXPECT_EQ(errorOf([&] { elementShape(t); }), msg);
    EXPECT_EQ(errorOf([&] { elementApproxOrder(t); }), msg);
  }
}

// Here an unknown value prints a word and does not throw, unlike AttributeKind and ElementType. A
// Node prints as "Point".
TEST(EntityType, Printer) {
  EXPECT_EQ(printed(EntityType::Node), "Point");
  EXPECT_EQ(printed(EntityType::Cell), "Cell");
  EXPECT_EQ(printed(static_cast<EntityType>(2)), "Unknown");
}

TEST(GridProxy, QueriesWalkMixedCells) {
  using qdcore::grid::ElementType;
  const std::vector<ElementType> types = {ElementType::Tetra4, ElementType::Hexa8,
                                          ElementType::Prism6};
  // There is one address more than there are entities: entity i owns the connectivity from
  // addresses[i] up to addresses[i + 1]. The hexahedron has 4 to 12, which is eight nodes, and the
  // last address is the total size.
  const std::vector<std::uint64_t> addresses = {0, 4, 12, 18};
  std::vector<std::uint64_t> conn(18);
  // Each value is 100 plus its position, so hexa[0] = 104 proves a start at position 4.
  for (std::size_t i = 0; i < conn.size(); ++i) conn[i] = 100 + i;
  const std::vector<double> coords = {0, 1, 2, 3, 4, 5};
  const GridProxy p{3, 3, 3, 2, coords.data(), types.data(), addresses.data(), conn.data()};

  EXPECT_FALSE(korvel::grid::proxy::isEmpty(p));
  EXPECT_EQ(korvel::grid::proxy::elementType(1, p), ElementType::Hexa8);
  const auto hexa = korvel::grid::proxy::entityNodes(1, p);
  EXPECT_EQ(hexa.size(), 8u);
  EXPECT_EQ(hexa[0], 104u);
  // The ranges point into the connectivity array itself, so the end of one entity is the start of
  // the next.
  EXPECT_EQ(hexa.begin(), korvel::grid::proxy::entityNodes(0, p).end());
  EXPECT_EQ(korvel::grid::proxy::entityNodes(2, p).end(), conn.data() + 18);
  EXPECT_EQ(korvel::grid::proxy::connectivitySize(p), 18u);
  EXPECT_EQ(korvel::grid::proxy::approxOrder(p), 1);
  const auto node1 = korvel::grid::proxy::nodeCoordinates(1, p);
  EXPECT_EQ(std::vector<double>(node1.begin(), node1.end()), (std::vector<double>{3, 4, 5}));

  // Orders 1 and 2 in one grid have no common answer, so the query throws. The missing coordinates
  // must not matter to it.
  const std::vector<ElementType> mixed = {ElementType::Tetra4, ElementType::Tetra10};
  const GridProxy q{3, 3, 2, 0, nullptr, mixed.data(), addresses.data(), conn.data()};
  EXPECT_EQ(errorOf([&] { korvel::grid::proxy::approxOrder(q); }),
            "korvel::grid::proxy::approxOrder: Different approx. orders detected!");

  // All pointers are null here, so each query has to look at the counts before it reads an array.
  const GridProxy empty{};
  EXPECT_TRUE(korvel::grid::proxy::isEmpty(empty));
  EXPECT_EQ(korvel::grid::proxy::approxOrder(empty), 0);
  EXPECT_EQ(korvel::grid::proxy::connectivitySize(empty), 0u);
}

TEST(Link, StatesAndErrors) {
  Link<std::uint64_t> link;
  EXPECT_FALSE(link.active());
  EXPECT_EQ(errorOf([&] { link.target(); }), "Link::target(): Link is not active!");
  // Resetting a link that has no target is allowed.
  link.reset();
  EXPECT_FALSE(link.active());
  // 0 is a valid target, so the active state cannot be derived from the target's value.
  link.to(0);
  EXPECT_TRUE(link.active());
  EXPECT_EQ(link.target(), 0u);
  // A second target is refused and the first one stays; reset has to come in between.
  EXPECT_EQ(errorOf([&] { link.to(7); }), "Link::to()::Target exists. Call reset() first.");
  EXPECT_EQ(link.target(), 0u);
  link.reset();
  EXPECT_THROW(link.target(), std::runtime_error);
  link.to(7);
  EXPECT_EQ(link.target(), 7u);
  const Link<std::uint64_t> copy = link;
  EXPECT_TRUE(copy.active());
  EXPECT_EQ(copy.target(), 7u);
}

TEST(PartInfo, KeepsFirstEntryAndDumpsInKeyOrder) {
  PartInfo info;
  info.insert(2, "Part2", 102);
  info.insert(1, "Part1(Steel)", 101);
  // The key 2 is taken, so this entry is dropped without an error: the size stays 3 and the id
  // stays 102.
  info.insert(2, "Other", 999);
  info.insert(3, "Big", -1);
  EXPECT_EQ(info.size(), 3u);
  EXPECT_EQ(info.partId(2), 102);
  EXPECT_THROW(info.partId(5), std::out_of_range);
  // The dump writes part ids as unsigned 64-bit numbers, so -1 appears as 2^64 - 1.
  EXPECT_EQ(printed(info),
            "Part-Info: \n"
            "  -- Internal part id: 1, Name: Part1(Steel), Part id: 101\n"
            "  -- Internal part id: 2, Name: Part2, Part id: 102\n"
            "  -- Internal part id: 3, Name: Big, Part id: 18446744073709551615\n");
}

}  // namespace
