#pragma once
// One state of a d3plot database in memory: time, global values, named result
// fields and the DES particle data. Readers fill a state of the database's own
// precision; a single-precision state is widened before it leaves the reader.
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "d3plot/DESState.h"
#include "d3plot/RecordReader.h"
#include "core/EntityType.h"
#include "core/Link.h"

namespace d3plot::detail {

template <class T>
struct Field_ {
  EntityType entity = EntityType::Node;
  std::string name;
  std::int64_t dimFrom = 0;  // 0 nodes, 1 beams, 2 shells, 3 solids and thick shells
  std::int64_t dimTo = 0;
  std::int64_t rank = 0;
  std::vector<std::uint64_t> dims;  // components per entity
  std::vector<T> data;              // entity-major
  Link<std::uint64_t> link;         // step that holds the same values

  // Sets rank 1 and dims {components}, then copies count x components words of
  // T from the record into data. A record that ends early throws.
  static void read_(RecordReader& in, Field_& field, std::uint64_t count, std::uint64_t components);
};

template <class T>
struct State_ {
  State_() = default;
  State_(State_&&) noexcept = default;
  State_& operator=(State_&&) noexcept = default;
  State_(const State_&) = delete;
  State_& operator=(const State_&) = delete;

  T time = 0;
  std::vector<T> globalVars;
  std::vector<std::shared_ptr<Field_<T>>> fields;
  std::shared_ptr<DESState> desState;  // shared by the states of the meshes of one record

  // Moves `field` into a new shared field appended to `fields`; `field` is left empty.
  void addField_(Field_<T>&& field);

  // Gauss-point statistics (GpStatistics.cpp; double precision only). The
  // per-point fields "GP<n>_<base>" grouped by (dimFrom, dimTo, base), each
  // group in field order.
  using GpKey = std::tuple<std::int64_t, std::int64_t, std::string>;
  using GpGroups = std::map<GpKey, std::vector<Field_<T>*>>;
  static GpGroups baseGpName_(State_& state);
  // Appends "AVR_<base>" per group.
  static void averageGpFields_(State_& state, const GpGroups& groups);
  // Appends "AVR_", then "MIN_", then "MAX_" fields, each in group order.
  static void minMaxGpFields_(State_& state);
  // Removes the per-point fields, keeping the order of the others.
  static void eraseGpFields(State_& state);
};

// Makes room for `n` values in `data` without writing them. Large arrays get
// fresh memory advised for huge pages and mapped in one call: touching them page
// by page for the first time costs more than filling them. For T = double and
// char (value arrays of the state reader and its record buffer).
template <class T>
void reserveData(std::vector<T>& data, std::size_t n);
// reserveData, then `data` holds n values (new ones 0) for the caller to overwrite.
template <class T>
void resizeData(std::vector<T>& data, std::size_t n) {
  reserveData(data, n);
  data.resize(n);
}

using Field = Field_<double>;
using State = State_<double>;

// The double-precision copy of a single-precision state. The DES data move to
// the result; the source keeps its own fields.
State_<double> toDouble(State_<float>& state);

// Eight lines describing the field.
std::ostream& operator<<(std::ostream& os, const Field_<double>& field);

extern template struct Field_<float>;
extern template struct Field_<double>;
extern template struct State_<float>;
extern template struct State_<double>;

}  // namespace d3plot::detail
