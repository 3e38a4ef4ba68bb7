#pragma once
// A vocabulary header that includes the HDF5 library, for the layer check's own test.
#include <string>

#include "core/ExportMode.h"
#include <hdf5.h>
