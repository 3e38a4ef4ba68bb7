#pragma once
// Geometry section of the root: the node coordinates and the connectivity
// records of solids, thick shells, beams and shells, kept as stored (node
// numbers from 1, material number last).
#include <cstdint>
#include <vector>

#include "d3plot/ParserBase.h"

namespace d3plot {
class InputFile;
struct Header;
}  // namespace d3plot
class FileHandler;
class AddressHandler;

class GridParser : public d3plot::ParserBase {
 public:
  // Reads the coordinates and each connectivity block in large reads through
  // one small buffer, decoding as it goes; node numbers outside 1 to NUMNP
  // are errors.
  GridParser(const FileHandler& fileHandler, const AddressHandler& addressHandler);

  std::int64_t numAllNodes() const;
  const std::vector<double>& coordinates() const { return coordinates_; }  // dim per node
  const std::vector<std::int64_t>& connectivityNEL8() const { return connectivityNEL8_; }  // 9 per solid
  const std::vector<std::int64_t>& connectivityNELT() const { return connectivityNELT_; }  // 9 per thick shell
  const std::vector<std::int64_t>& connectivityNEL2() const { return connectivityNEL2_; }  // 6 per beam
  const std::vector<std::int64_t>& connectivityNEL4() const { return connectivityNEL4_; }  // 5 per shell

 private:
  void initialize_(const FileHandler& fileHandler, const AddressHandler& addressHandler);
  template <class W>
  void readCoordinates_(const d3plot::InputFile& root, const d3plot::Header& header, std::int64_t start,
                        std::int64_t count);
  template <class W>
  void readConnectivities_(const d3plot::InputFile& root, const AddressHandler& addressHandler,
                           std::int64_t start);

  std::int64_t dim_;
  std::vector<double> coordinates_;
  std::vector<std::int64_t> connectivityNEL8_;
  std::vector<std::int64_t> connectivityNELT_;
  std::vector<std::int64_t> connectivityNEL2_;
  std::vector<std::int64_t> connectivityNEL4_;
};
