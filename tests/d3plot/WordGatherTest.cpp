// Gathering the leading words of records into double arrays, with plain and
// with streaming stores, against a plain conversion of every value.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "d3plot/WordGather.h"
#include "d3plot/Words.h"

namespace {

template <class W>
class WordGather : public ::testing::Test {};
using WordTypes = ::testing::Types<d3plot::Word4, d3plot::Word8>;
TYPED_TEST_SUITE(WordGather, WordTypes);

TYPED_TEST(WordGather, EveryShapeAndPlacementGivesThePlainConversion) {
  using Real = typename TypeParam::Real;
  constexpr std::int64_t kRecordWords = 11;
  constexpr std::int64_t kRecords = 41;
  // Record r holds words r * 100 + w; the last record begins with a quiet NaN
  // with payload, a signaling NaN, a -0 and a subnormal.
  std::vector<Real> words(kRecords * kRecordWords);
  for (std::int64_t r = 0; r < kRecords; ++r)
    for (std::int64_t w = 0; w < kRecordWords; ++w) words[r * kRecordWords + w] = static_cast<Real>(r * 100 + w) + Real(0.25);
  Real* last = &words[(kRecords - 1) * kRecordWords];
  std::memset(&last[0], 0xFF, sizeof(Real));
  last[1] = std::numeric_limits<Real>::signaling_NaN();
  last[2] = Real(-0.0);
  last[3] = std::numeric_limits<Real>::denorm_min();
  const char* base = reinterpret_cast<const char*>(words.data());
  // Records in reverse order, as a node map may pick them.
  const auto record = [&](std::int64_t k) { return base + (kRecords - 1 - k) * kRecordWords * TypeParam::size; };

  for (std::int64_t c : {1, 2, 3, 6, 9}) {
    for (std::int64_t count : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{7}, std::int64_t{8}, kRecords}) {
      for (bool stream : {false, true}) {
        for (std::size_t shift : {0, 1}) {  // out on a 16-byte boundary or 8 bytes past it
          SCOPED_TRACE("c " + std::to_string(c) + " count " + std::to_string(count) + (stream ? " streamed" : "") +
                       (shift ? " unaligned" : ""));
          std::vector<double> buf(static_cast<std::size_t>(c * count + 4), -7.0);
          double* out = buf.data() + shift;
          d3plot::gatherWords<TypeParam>(out, count, c, record, stream);
          d3plot::streamFence();
          for (std::int64_t k = 0; k < count; ++k)
            for (std::int64_t j = 0; j < c; ++j) {
              const double expected = static_cast<double>(words[(kRecords - 1 - k) * kRecordWords + j]);
              ASSERT_EQ(std::memcmp(&out[k * c + j], &expected, sizeof(double)), 0) << "record " << k << " word " << j;
            }
          EXPECT_EQ(out[c * count], -7.0) << "nothing written past the end";
          if (shift) {
            EXPECT_EQ(buf[0], -7.0) << "nothing written before the start";
          }
        }
      }
    }
  }
}

}  // namespace
