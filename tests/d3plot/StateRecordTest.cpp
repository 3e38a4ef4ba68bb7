/*
 * Pins down how a bounds-checked reader turns raw record bytes into words, and how fields and
 * states are filled, moved, widened to double and printed. The reader cases pack known values into
 * a byte buffer, read through it and compare both the values and the position, because a refused
 * read must leave the position where it was. The field case fills its data through that same
 * reader, while the state cases start from hand-made fields. The cases share just the small
 * builders at the top, so they can run in any order.
 */
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "d3plot/DESHandler.h"
#include "d3plot/DESState.h"
#include "d3plot/State.h"
#include "HandMadeState.h"
#include "ScratchFiles.h"

using d3plot::RecordReader;
using d3plot::detail::Field_;
using d3plot::detail::State_;
using handmade::makeField;

namespace {

// Gives the memory image of the values in the host's byte order, so T has to be trivially
// copyable. Three floats become 12 bytes.
template <class T>
std::vector<char> bytesOf(const std::vector<T>& v) {
  std::vector<char> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Adds one variable per value (v0, v1, ...), which keeps the length of the list equal to NSEV.
DESControlBlock desBlock(std::int64_t particles, std::int64_t values) {
  DESControlBlock b;
  b.NDESE = particles;
  b.NSEV = values;
  for (std::int64_t i = 0; i < values; ++i) b.variables.emplace_back(1, "v" + std::to_string(i));
  return b;
}

}  // namespace

TEST(RecordReader, ReadsInOrderAndRefusesToRunPastTheEnd) {
  const std::vector<char> bytes = bytesOf(std::vector<float>{1.f, 2.f, 3.f});
  RecordReader in(bytes.data(), static_cast<std::int64_t>(bytes.size()), "state 4 in file 'x/d3plot03'");
  float two[2] = {};
  in.read(two, 2);
  EXPECT_EQ(two[1], 2.f);
  EXPECT_EQ(in.remaining(), 4);
  // The first read took 8 of the 12 bytes. Two more floats need 8 and only 4 are left, so the
  // whole request is refused instead of being filled halfway.
  const std::string err = scratch::errorOf([&] { in.read(two, 2); });
  EXPECT_NE(err.find("state 4 in file 'x/d3plot03'"), std::string::npos) << err;
  EXPECT_EQ(in.position(), 8) << "a refused read moves nothing";
}

// Holds no state; it exists so that the same body runs for both word widths.
template <class W>
class RecordWords : public testing::Test {};
using WordTypes = testing::Types<d3plot::Word4, d3plot::Word8>;
TYPED_TEST_SUITE(RecordWords, WordTypes);

TYPED_TEST(RecordWords, ReadsWordRunsAndChecksThemBeforeAllocating) {
  using W = TypeParam;
  using Int = typename W::Int;
  using Real = typename W::Real;
  // Four integers and then two reals make six words, so every expected offset below is a multiple
  // of W::size.
  std::vector<char> bytes = bytesOf(std::vector<Int>{7, -3, 4, 5});
  const std::vector<char> reals = bytesOf(std::vector<Real>{1.5, -2.25});
  bytes.insert(bytes.end(), reals.begin(), reals.end());
  RecordReader in(bytes.data(), static_cast<std::int64_t>(bytes.size()), "block X");
  EXPECT_EQ(in.integer<W>(), 7);
  EXPECT_EQ(in.integers<W>(1, 3), (std::vector<std::int64_t>{-3, 4, 5}));
  EXPECT_EQ(in.position(), 4 * W::size);
  // More entries than words left, a count whose byte size overflows, a negative count.
  EXPECT_EQ(scratch::errorOf([&] { in.reals<W>(1, 3); }),
            "d3plot::RecordReader: block X ends inside its data: 1 x " + std::to_string(3 * W::size) +
                " bytes needed at byte " + std::to_string(4 * W::size) + " of " + std::to_string(6 * W::size));
  // 2^61 groups of 4 are 2^63 values, one more than a signed 64-bit integer holds. A plain product
  // would wrap and could slip past the bounds check.
  EXPECT_THROW(in.integers<W>(std::int64_t{1} << 61, 4), std::runtime_error);
  // std::length_error is a logic_error, so a caller that catches only std::runtime_error does not
  // see this one.
  EXPECT_THROW(in.integers<W>(-1), std::length_error);
  EXPECT_EQ(in.position(), 4 * W::size) << "a refused read moves nothing";
  EXPECT_EQ(in.reals<W>(2), (std::vector<double>{1.5, -2.25}));
  EXPECT_EQ(in.remaining(), 0);
}

TEST(RecordReader, AnOverrunTextNamesWhatTheOwnerWants) {
  const std::vector<char> bytes(12);
  // The owner's text gets the reader before it moves, plus the request as count and bytes per
  // unit: take(9) arrives as 9 of 1, one group of two 8-byte words as 1 of 16.
  const auto text = [](const RecordReader& r, std::int64_t count, std::int64_t unit) {
    return r.where() + " at " + std::to_string(r.position()) + ": " + std::to_string(count) + " of " +
           std::to_string(unit) + ", " + std::to_string(r.remaining()) + " left";
  };
  RecordReader in(bytes.data(), 12, "def", text);
  in.skip(4);
  EXPECT_EQ(scratch::errorOf([&] { in.take(9); }), "def at 4: 9 of 1, 8 left");
  EXPECT_EQ(scratch::errorOf([&] { in.integers<d3plot::Word8>(1, 2); }), "def at 4: 1 of 16, 8 left");
  // Byte 4 is not a multiple of 8, so the reader cannot count on aligned words.
  EXPECT_EQ(in.integer<d3plot::Word8>(), 0);
}

TEST(FieldRecord, ReadSetsShapeAndCopiesWords) {
  const std::vector<double> words{1.5, -2.0, 3.25, 4.0, 5.0, 6.0, 7.0};
  const auto bytes = bytesOf(words);
  RecordReader in(bytes.data(), static_cast<std::int64_t>(bytes.size()), "r");
  Field_<double> f;
  // Two rows of three components take six of the seven words. dims keeps only the components, so
  // the row count has to be derived from data.size() / 3.
  Field_<double>::read_(in, f, 2, 3);
  EXPECT_EQ(f.rank, 1);
  EXPECT_EQ(f.dims, std::vector<std::uint64_t>{3});
  EXPECT_EQ(f.data, (std::vector<double>{1.5, -2.0, 3.25, 4.0, 5.0, 6.0}));
  Field_<double> empty;
  // With no rows the shape is still set and nothing is consumed, which leaves the seventh word (8
  // bytes) for the next check.
  Field_<double>::read_(in, empty, 0, 6);
  EXPECT_EQ(empty.dims, std::vector<std::uint64_t>{6});
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(in.remaining(), 8);
  Field_<double> tooLong;
  EXPECT_THROW(Field_<double>::read_(in, tooLong, 2, 1), std::runtime_error);
}

TEST(StateRecord, AddFieldMovesTheFieldIn) {
  State_<float> s;
  auto f = makeField<float>(EntityType::Node, "Temperature", 0, 1, {1.f, 2.f});
  s.addField_(std::move(f));
  ASSERT_EQ(s.fields.size(), 1u);
  EXPECT_EQ(s.fields.back()->name, "Temperature");
  EXPECT_EQ(s.fields.back()->data, (std::vector<float>{1.f, 2.f}));
  // Reading f after the move is deliberate: the name, data and dims must have left the source, not
  // been copied.
  EXPECT_TRUE(f.name.empty());
  EXPECT_TRUE(f.data.empty());
  EXPECT_TRUE(f.dims.empty());
}

TEST(StateRecord, ToDoubleWidensExactlyAndKeepsLinksAndDesData) {
  State_<float> s;
  s.time = 0.1f;
  s.globalVars = {1.1f, -3.3f};
  auto linked = makeField<float>(EntityType::Cell, "NEL4_DELETION_TABLE", 2, 1, {0.7f, 1e-30f});
  linked.link.to(5);
  s.addField_(std::move(linked));
  s.addField_(makeField<float>(EntityType::Node, "Velocity", 0, 3, {}));
  s.desState = std::make_unique<DESState>(4, desBlock(2, 1));
  // Kept before the conversion to show that the very same object changes owner.
  const DESState* des = s.desState.get();

  State_<double> d = d3plot::detail::toDouble(s);
  // 0.1f widened is not the double 0.1, so expected values are cast from float literals.
  EXPECT_EQ(d.time, static_cast<double>(0.1f));
  EXPECT_EQ(d.globalVars, (std::vector<double>{static_cast<double>(1.1f), static_cast<double>(-3.3f)}));
  ASSERT_EQ(d.fields.size(), 2u);
  const auto& f0 = *d.fields[0];
  EXPECT_EQ(f0.entity, EntityType::Cell);
  EXPECT_EQ(f0.name, "NEL4_DELETION_TABLE");
  EXPECT_EQ(f0.dimFrom, 2);
  EXPECT_EQ(f0.dimTo, 3);
  EXPECT_EQ(f0.dims, std::vector<std::uint64_t>{1});
  EXPECT_EQ(f0.data, (std::vector<double>{static_cast<double>(0.7f), static_cast<double>(1e-30f)}));
  ASSERT_TRUE(f0.link.active());
  EXPECT_EQ(f0.link.target(), 5u);
  EXPECT_FALSE(d.fields[1]->link.active());
  EXPECT_EQ(d.desState.get(), des);
  // The conversion changes its source: the DES data moves out, while the fields stay.
  EXPECT_EQ(s.desState, nullptr);
  EXPECT_EQ(s.fields.size(), 2u) << "the source keeps its fields";
}

TEST(StateRecord, PrintsAFieldInEightLines) {
  // Six values of three components print as a size of 6; the values themselves are not printed.
  auto f = makeField<double>(EntityType::Node, "DeformedState", 0, 3, std::vector<double>(6, 0.0));
  std::ostringstream a;
  a << f;
  EXPECT_EQ(a.str(),
            "field.entity      = Point\n"
            "field.name        = DeformedState\n"
            "field.dimFrom     = 0\n"
            "field.dimTo       = 3\n"
            "field.rank        = 1\n"
            "field.dims        = 3  \n"
            "field.data.size() = 6\n"
            "link              = (NULL)\n");
  f.link.to(2);
  std::ostringstream b;
  b << f;
  EXPECT_NE(b.str().find("link              = 2\n"), std::string::npos);
}
