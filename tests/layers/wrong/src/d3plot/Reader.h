#pragma once
// A reader header that includes a writer, for the layer check's own test.
#include <vector>

#include "BuildConfig.h"
#include "core/GridProxy.h"
#include "d3plot/State.h"
#include "io/h5/Exporter.h"
