#pragma once
// What the conversion driver hands to the output of the multi-solver blocks
// (the boundary-element surface writer): the output base name, the export
// mode, the run information and the part map, and where the run stages its
// output files. Copies are deep but for the staging, which is shared; a
// default-constructed context holds none of the four and writes in place.
#include <optional>
#include <string>
#include <utility>

#include "core/ExportMode.h"
#include "core/PartInfo.h"
#include "core/RunInfo.h"
#include "core/StagedOutput.h"

struct ExportContext {
  ExportContext() = default;
  ExportContext(std::string baseName, ExportMode mode, RunInfo runInfo, PartInfo partInfo,
                StagedOutput* output = nullptr)
      : baseName(std::move(baseName)),
        mode(mode),
        runInfo(std::move(runInfo)),
        partInfo(std::move(partInfo)),
        output(output) {}

  std::optional<std::string> baseName;
  std::optional<ExportMode> mode;
  std::optional<RunInfo> runInfo;
  std::optional<PartInfo> partInfo;
  StagedOutput* output = nullptr;  // not owned; outlives every block that writes through it
};
