#pragma once
// Per-point fields and their statistics. The statistics themselves are members
// of d3plot::detail::State_ (State.h).
#include <string>

namespace d3plot::detail {

// Whether `name` is the name of a per-point field: it begins with "GP".
bool isGpName(const std::string& name);

}  // namespace d3plot::detail
