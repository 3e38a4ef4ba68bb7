#include "d3plot/GpStatistics.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "d3plot/State.h"

// Plain IEEE arithmetic: a NaN at a position makes the average NaN; the running
// minimum and maximum start from the first point and only take a later value
// that compares less (greater), so a NaN of the first point stays.

namespace d3plot::detail {

namespace {

template <class T>
const std::string& baseOf(const typename State_<T>::GpKey& key) {
  return std::get<2>(key);
}

// A field with the shape of `first`, named `name`, with an inactive link.
template <class T>
Field_<T> derivedField(const Field_<T>& first, const std::string& name) {
  Field_<T> f;
  f.entity = first.entity;
  f.name = name;
  f.dimFrom = first.dimFrom;
  f.dimTo = first.dimTo;
  f.rank = first.rank;
  f.dims = first.dims;
  return f;
}

// The members of a group are summed value by value; they must agree in shape.
template <class T>
void checkGroup(const typename State_<T>::GpKey& key, const std::vector<Field_<T>*>& group) {
  const Field_<T>& first = *group.front();
  for (const Field_<T>* f : group) {
    if (f->entity != first.entity || f->dims != first.dims || f->data.size() != first.data.size())
      throw std::runtime_error("d3plot::detail::State_::minMaxGpFields_: '" + f->name + "' differs in shape from '" +
                               first.name + "' (group '" + baseOf<T>(key) + "'). Cannot proceed!");
  }
}

// Starts from the first point and keeps, at each position, the value that `better` prefers.
template <class T, class Better>
Field_<T> extremeField(const std::vector<Field_<T>*>& group, const std::string& name, Better better) {
  Field_<T> f = derivedField(*group.front(), name);
  f.data = group.front()->data;
  T* out = f.data.data();
  const std::size_t n = f.data.size();
  for (std::size_t g = 1; g < group.size(); ++g) {
    const T* in = group[g]->data.data();
    for (std::size_t i = 0; i < n; ++i)
      if (better(in[i], out[i])) out[i] = in[i];
  }
  return f;
}

}  // namespace

bool isGpName(const std::string& name) { return name.size() >= 2 && name.compare(0, 2, "GP") == 0; }

template <class T>
typename State_<T>::GpGroups State_<T>::baseGpName_(State_& state) {
  GpGroups groups;
  for (const auto& field : state.fields) {
    if (!isGpName(field->name)) continue;
    const std::size_t sep = field->name.find('_', 2);
    if (sep == std::string::npos)
      throw std::runtime_error("d3plot::detail:State_::baseGpName_: '_' not found. Cannot proceed!");
    groups[GpKey{field->dimFrom, field->dimTo, field->name.substr(sep + 1)}].push_back(field.get());
  }
  return groups;
}

template <class T>
void State_<T>::averageGpFields_(State_& state, const GpGroups& groups) {
  for (const auto& [key, group] : groups) {
    checkGroup<T>(key, group);
    Field_<T> f = derivedField(*group.front(), "AVR_" + baseOf<T>(key));
    const std::size_t n = group.front()->data.size();
    f.data.assign(n, T(0));
    T* sum = f.data.data();
    for (const Field_<T>* member : group) {
      const T* in = member->data.data();
      for (std::size_t i = 0; i < n; ++i) sum[i] += in[i];
    }
    const auto points = static_cast<T>(group.size());
    for (std::size_t i = 0; i < n; ++i) sum[i] /= points;
    state.addField_(std::move(f));
  }
}

template <class T>
void State_<T>::minMaxGpFields_(State_& state) {
  const GpGroups groups = baseGpName_(state);
  for (const auto& [key, group] : groups) checkGroup<T>(key, group);
  averageGpFields_(state, groups);
  for (const auto& [key, group] : groups)
    state.addField_(extremeField(group, "MIN_" + baseOf<T>(key), [](T a, T b) { return a < b; }));
  for (const auto& [key, group] : groups)
    state.addField_(extremeField(group, "MAX_" + baseOf<T>(key), [](T a, T b) { return a > b; }));
}

template <class T>
void State_<T>::eraseGpFields(State_& state) {
  auto& fields = state.fields;
  fields.erase(std::remove_if(fields.begin(), fields.end(), [](const auto& f) { return isGpName(f->name); }),
               fields.end());
}

template State_<double>::GpGroups State_<double>::baseGpName_(State_&);
template void State_<double>::averageGpFields_(State_&, const GpGroups&);
template void State_<double>::minMaxGpFields_(State_&);
template void State_<double>::eraseGpFields(State_&);

}  // namespace d3plot::detail
