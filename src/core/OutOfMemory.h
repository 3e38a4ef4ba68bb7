#pragma once
// Memory that runs out ends the run with an error that names the step of the
// run it ran out in, rather than with the bare text of std::bad_alloc.
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace qdcore {

// The error of memory that ran out while the run was `step` ("reading the geometry").
inline std::runtime_error outOfMemory(const std::string& step) {
  return std::runtime_error("Out of memory while " + step);
}

// Runs `work` and gives its result. Memory that runs out in it becomes the
// error that names `step`: a text, or a callable that makes the text, only
// then. The error of an inner step passes unchanged.
template <class Step, class Work>
decltype(auto) inStep(const Step& step, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    // What the step held is freed by now.
    if constexpr (std::is_invocable_v<const Step&>)
      throw outOfMemory(step());
    else
      throw outOfMemory(step);
  }
}

}  // namespace qdcore
