// The recycling of value arrays between states: a released field's array is
// handed out again, a field still referenced keeps its own.
#include <cstddef>
#include <memory>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "d3plot/ValuePool.h"

using d3plot::detail::Field_;
using d3plot::detail::ValuePool;

namespace {

// A field sharing the pool's array of n values 0, 1, 2, ...
std::shared_ptr<Field_<double>> countingField(ValuePool& pool, std::size_t n) {
  Field_<double> f;
  f.name = "F";
  // The fill comes after take(), as a reused array may still hold older values; the shared pointer
  // gives the array back to the pool when its last reference goes.
  f.data = pool.take(n);
  std::iota(f.data.begin(), f.data.end(), 0.0);
  return pool.share(std::move(f));
}

}  // namespace

TEST(ValuePool, ReleasedArraysOfAboutTheSizeAreTakenAgain) {
  struct Case {
    std::size_t released, wanted;
    bool reused;
  };
  // An array is reused when it is large enough and the request is at least half of it: 500 of 1000
  // is taken, 499 is not, and 1001 needs more room than there is.
  const Case cases[] = {
      {1000, 1000, true},  {1000, 600, true},  {1000, 500, true},
      {1000, 499, false},  {1000, 1001, false}, {1000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.released) + " -> " + std::to_string(c.wanted));
    const auto pool = std::make_shared<ValuePool>();
    auto field = countingField(*pool, c.released);
    // Kept for comparing addresses alone: after the reset the field is gone and the array belongs
    // to the pool or its next taker.
    const double* array = field->data.data();
    EXPECT_EQ(pool->size(), 0u);
    field.reset();
    EXPECT_EQ(pool->size(), 1u);
    const std::vector<double> taken = pool->take(c.wanted);
    EXPECT_EQ(taken.size(), c.wanted);
    EXPECT_EQ(taken.data() == array, c.reused);
    EXPECT_EQ(pool->size(), c.reused ? 0u : 1u);
  }
}

TEST(ValuePool, TheBestFittingArrayIsTakenAndGrowingZeroesTheNewValues) {
  const auto pool = std::make_shared<ValuePool>();
  auto big = countingField(*pool, 4000);
  auto small = countingField(*pool, 2000);
  const double* smallArray = small->data.data();
  small->data.resize(10);  // a consumer shrank it; its room stays
  big.reset();
  small.reset();
  // Both arrays would qualify, 2000 being half of 4000, so the tighter one must win. Its first 10
  // values survived the shrinking and come back as they were, while indexes 10 to 1999 are grown
  // anew as zeros.
  const std::vector<double> taken = pool->take(2000);
  ASSERT_EQ(taken.data(), smallArray);
  EXPECT_EQ(taken[9], 9.0);
  EXPECT_EQ(taken[10], 0.0);
  EXPECT_EQ(taken[1999], 0.0);
  EXPECT_EQ(pool->size(), 1u);
}

TEST(ValuePool, FieldsStillReferencedKeepTheirValues) {
  const auto pool = std::make_shared<ValuePool>();
  const auto kept = countingField(*pool, 300);
  auto copy = kept;  // a second reference released: the field lives on
  copy.reset();
  EXPECT_EQ(pool->size(), 0u);
  std::vector<double> other = pool->take(300);
  EXPECT_NE(other.data(), kept->data.data());
  std::fill(other.begin(), other.end(), -1.0);
  for (std::size_t i = 0; i < kept->data.size(); ++i) ASSERT_EQ(kept->data[i], static_cast<double>(i));
}

TEST(ValuePool, FieldsOutliveTheirPool) {
  auto pool = std::make_shared<ValuePool>();
  auto field = countingField(*pool, 100);
  // The field must not depend on the pool being alive: its values stay readable, and its release
  // finds no pool to return them to.
  pool.reset();
  EXPECT_EQ(field->data[99], 99.0);
  field.reset();  // frees its values itself
}

TEST(ValuePool, TrimFreesWhatWasNotTakenAgain) {
  const auto pool = std::make_shared<ValuePool>();
  auto a = countingField(*pool, 100);
  auto b = countingField(*pool, 5000);
  a.reset();
  b.reset();
  EXPECT_EQ(pool->size(), 2u);
  pool->trim();
  EXPECT_EQ(pool->size(), 0u);
  // trimmed pools still take back what their fields release
  auto c = countingField(*pool, 100);
  c.reset();
  EXPECT_EQ(pool->size(), 1u);
}

TEST(ValuePool, APoolNotOwnedBySharedPointerSharesPlainFields) {
  // A pool on the stack has no shared owner, so the released array is not handed back and the pool
  // stays empty.
  ValuePool pool;
  auto field = countingField(pool, 50);
  field.reset();
  EXPECT_EQ(pool.size(), 0u);
}
