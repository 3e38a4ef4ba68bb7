#pragma once
// What the conversion driver hands to every multi-solver block: the output
// base name, the export mode, the run information and the part map. Copies are
// deep; a default-constructed context holds none of the four.
#include <optional>
#include <string>
#include <utility>

#include "io/core/ExportMode.h"
#include "io/core/PartInfo.h"
#include "io/core/RunInfo.h"

struct ExportContext {
  ExportContext() = default;
  ExportContext(std::string baseName, ExportMode mode, RunInfo runInfo, PartInfo partInfo)
      : baseName(std::move(baseName)),
        mode(mode),
        runInfo(std::move(runInfo)),
        partInfo(std::move(partInfo)) {}

  std::optional<std::string> baseName;
  std::optional<ExportMode> mode;
  std::optional<RunInfo> runInfo;
  std::optional<PartInfo> partInfo;
};
