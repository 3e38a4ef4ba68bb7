#pragma once
// Staged output moved into place and kept at once, as a run commits it when
// its report goes through.
#include "core/StagedOutput.h"

namespace testsupport {

inline void commit(StagedOutput& output) {
  output.place();
  output.keep();
}

}  // namespace testsupport
