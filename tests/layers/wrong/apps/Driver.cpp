// An application source that reaches past the conversion into the reader and
// a writer, for the layer check's own test.
#include <CLI/CLI.hpp>

#include "BuildConfig.h"
#include "apps/Driver.h"
#include "ascii/StateHook.h"
#include "convert/ExportLoop.h"
#include "core/StagedOutput.h"
#include "d3plot/StateParser.h"
#include "io/xdmf/Exporter.h"
#include "web/Monitor.h"
