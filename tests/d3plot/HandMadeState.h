#pragma once
// Fields and states built by hand.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "d3plot/State.h"

namespace handmade {

using d3plot::detail::Field;
using d3plot::detail::State;

template <class T>
d3plot::detail::Field_<T> makeField(EntityType entity, const std::string& name, std::int64_t dimFrom,
                                    std::uint64_t components, std::vector<T> data) {
  d3plot::detail::Field_<T> f;
  f.entity = entity;
  f.name = name;
  f.dimFrom = dimFrom;
  f.dimTo = 3;
  f.rank = 1;
  f.dims = {components};
  f.data = std::move(data);
  return f;
}

inline Field cells(std::int64_t dimFrom, const std::string& name, std::uint64_t components, std::vector<double> data) {
  return makeField<double>(EntityType::Cell, name, dimFrom, components, std::move(data));
}

inline Field nodes(const std::string& name, std::uint64_t components, std::vector<double> data) {
  return makeField<double>(EntityType::Node, name, 0, components, std::move(data));
}

inline State state(std::vector<Field> fields) {
  State s;
  for (auto& f : fields) s.addField_(std::move(f));
  return s;
}

inline std::vector<std::string> names(const State& s) {
  std::vector<std::string> out;
  for (const auto& f : s.fields) out.push_back(f->name);
  return out;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Values equal, NaN matching NaN.
inline void expectValues(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(actual[i])) << "position " << i << ": " << actual[i];
    else
      EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "position " << i;
  }
}

}  // namespace handmade
