#pragma once
// The arbitrary-numbering lists of a database in the HDF5 output.
#include <cstdint>

class NARBSData;
namespace korvelqd::io::xdmf {
class Exporter;
}

namespace app {

// Writes every non-empty array of `narbs` to "/narbs/<name>" of the exporter's
// file of `step`: the first step that goes out, so that the lists land in a
// file the documents refer to. Arrays written before a failing one stay.
void writeNumberingLists(const NARBSData& narbs, korvelqd::io::xdmf::Exporter& exporter,
                         std::uint64_t step = 0);

}  // namespace app
