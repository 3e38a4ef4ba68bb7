#pragma once
// A conversion header that keeps to its layers, for the layer check's own test.
#include "convert/Grids.h"
#include "core/GridProxy.h"
#include "d3plot/State.h"
#include "io/h5/Exporter.h"
#include "io/xdmf/Exporter.h"
