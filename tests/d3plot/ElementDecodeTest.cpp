#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "d3plot/ElementResults.h"
#include "d3plot/Words.h"

namespace {

template <class W>
class ElementDecode : public ::testing::Test {};
using WordTypes = ::testing::Types<d3plot::Word4, d3plot::Word8>;
TYPED_TEST_SUITE(ElementDecode, WordTypes);

// Element e, word w of an element-major block: a value unique to its place.
double wordValue(std::int64_t e, std::int64_t w) { return static_cast<double>(e * 100 + w) + 0.5; }

template <class W>
std::string elementWords(std::int64_t count, std::int64_t wordsPerElement) {
  std::string buf(static_cast<std::size_t>(count * wordsPerElement * W::size), '\0');
  for (std::int64_t e = 0; e < count; ++e)
    for (std::int64_t w = 0; w < wordsPerElement; ++w) {
      const auto v = static_cast<typename W::Real>(wordValue(e, w));
      std::memcpy(&buf[static_cast<std::size_t>((e * wordsPerElement + w) * W::size)], &v, sizeof v);
    }
  return buf;
}

// Decodes `count` elements in pieces of `piece` elements, as a reader does
// that reads a large block in parts, and checks every value of every quantity.
template <class W>
void decodeAndCheck(const std::vector<std::int64_t>& comps, std::int64_t count, std::int64_t piece) {
  using Real = typename W::Real;
  std::int64_t perElement = 0;
  for (auto c : comps) perElement += c;
  const std::string words = elementWords<W>(count, perElement);
  std::vector<std::vector<double>> out(comps.size());
  std::vector<double*> dest;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    out[i].assign(static_cast<std::size_t>(comps[i] * count), -1.0);
    dest.push_back(out[i].data());
  }
  for (std::int64_t first = 0; first < count; first += piece) {
    const std::int64_t n = std::min(piece, count - first);
    d3plot::detail::decodeElementWords<W>(words.data() + first * perElement * W::size, n, perElement, comps.data(),
                                          comps.size(), dest.data(), first, count);
  }
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    for (std::int64_t e = 0; e < count; ++e)
      for (std::int64_t c = 0; c < comps[i]; ++c)
        ASSERT_EQ(out[i][static_cast<std::size_t>(e * comps[i] + c)],
                  static_cast<double>(static_cast<Real>(wordValue(e, offset + c))))
            << "quantity " << i << " element " << e << " component " << c;
    offset += comps[i];
  }
}

TYPED_TEST(ElementDecode, QuantitiesOfEveryWidthLandElementMajor) {
  // 0-component quantities (switched-off solid stress) take no word
  decodeAndCheck<TypeParam>({0, 1, 6}, 5, 5);
  decodeAndCheck<TypeParam>({6, 1, 6, 1, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 6, 6, 1}, 7, 3);
  decodeAndCheck<TypeParam>({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 4, 1);
  decodeAndCheck<TypeParam>({3, 9, 2}, 6, 4);
}

TYPED_TEST(ElementDecode, LargeBlocksAcrossManyTiles) {
  // far more elements than fit one cache tile, decoded in uneven pieces;
  // arrays this large are written with streaming stores
  decodeAndCheck<TypeParam>({6, 1, 6, 1, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 20011, 6007);
  decodeAndCheck<TypeParam>({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 9001,
                            9001);
  decodeAndCheck<TypeParam>({1, 6, 3}, 200001, 200001);
}

TYPED_TEST(ElementDecode, BitPatternsWidenLikeAPlainConversion) {
  using Real = typename TypeParam::Real;
  // a NaN payload, a negative zero and the smallest subnormal equal the plain
  // conversion to double bit for bit
  Real values[3];
  std::memset(&values[0], 0xFF, sizeof(Real));
  values[1] = Real(-0.0);
  values[2] = std::numeric_limits<Real>::denorm_min();
  std::string words(reinterpret_cast<const char*>(values), sizeof values);
  const std::int64_t comps[3] = {1, 1, 1};
  std::vector<double> wide(3);
  double* dest[3] = {&wide[0], &wide[1], &wide[2]};
  d3plot::detail::decodeElementWords<TypeParam>(words.data(), 1, 3, comps, 3, dest, 0, 1);
  for (int i = 0; i < 3; ++i) {
    const double expected = static_cast<double>(values[i]);
    EXPECT_EQ(std::memcmp(&wide[i], &expected, sizeof(double)), 0) << i;
  }
}

TYPED_TEST(ElementDecode, ReadElementFieldsTakesTheBlockFromTheRecord) {
  using Real = typename TypeParam::Real;
  const std::string words = elementWords<TypeParam>(3, 8) + elementWords<TypeParam>(1, 2);  // block, then 2 more words
  d3plot::RecordReader in(words.data(), static_cast<std::int64_t>(words.size()), "test record");
  d3plot::detail::ValuePool pool;
  std::vector<d3plot::detail::Field_<double>> fields(3);
  const std::uint64_t comps[3] = {6, 0, 2};
  d3plot::detail::readElementFields<TypeParam>(in, fields.data(), 3, comps, 3, pool);
  EXPECT_EQ(in.position(), 3 * 8 * TypeParam::size);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fields[i].rank, 1);
    EXPECT_EQ(fields[i].dims, std::vector<std::uint64_t>{comps[i]});
    EXPECT_EQ(fields[i].data.size(), 3 * comps[i]);
  }
  EXPECT_EQ(fields[0].data[6], static_cast<double>(static_cast<Real>(wordValue(1, 0))));
  EXPECT_EQ(fields[2].data[5], static_cast<double>(static_cast<Real>(wordValue(2, 7))));

  // the two words left cannot hold one more element of 3 words: nothing is sized or taken
  std::vector<d3plot::detail::Field_<double>> more(1);
  const std::uint64_t three[1] = {3};
  EXPECT_THROW(d3plot::detail::readElementFields<TypeParam>(in, more.data(), 1, three, 1, pool), std::runtime_error);
  EXPECT_TRUE(more[0].data.empty());
  EXPECT_EQ(in.remaining(), 2 * TypeParam::size);

  // no fields: nothing is read
  d3plot::detail::readElementFields<TypeParam>(in, more.data(), 5, three, 0, pool);
  EXPECT_EQ(in.remaining(), 2 * TypeParam::size);
}

}  // namespace
