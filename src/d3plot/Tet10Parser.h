#pragma once
// Nodes 9 and 10 of every solid of a database with 10-node tetrahedra
// (NEL8 < 0), stored behind the geometry and the arbitrary numbering.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "d3plot/ParserBase.h"

class AddressHandler;
class NARBSData;

namespace d3plot {

class Tet10Parser : public ParserBase {
 public:
  // `narbs` is the arbitrary-numbering section when the database has one.
  Tet10Parser(const std::filesystem::path& root, const AddressHandler& addressHandler, const NARBSData* narbs);

  // Two node numbers per solid, in solid order.
  const std::vector<std::int64_t>& extraNodes() const { return extraNodes_; }

 private:
  void initialize_(const std::filesystem::path& root, const AddressHandler& addressHandler, const NARBSData* narbs);

  std::vector<std::int64_t> extraNodes_;
};

}  // namespace d3plot
