#pragma once
// An application header that keeps to its layers, for the layer check's own test.
#include "apps/Settings.h"
#include "convert/Model.h"
#include "core/RunInfo.h"
