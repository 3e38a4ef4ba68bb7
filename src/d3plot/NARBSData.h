#pragma once
// The arbitrary-numbering (NARBS) section of the root: user numbers of nodes,
// solids, beams, shells and thick shells, and the three arrays over the parts
// (NSRMU turns internal part numbers into part ids).
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

#include "d3plot/NARBSHeader.h"
#include "d3plot/ParserBase.h"

namespace d3plot {
class InputFile;
}
class AddressHandler;

class NARBSData : public d3plot::ParserBase {
 public:
  // Reads the section that follows the geometry of `root`.
  NARBSData(const std::filesystem::path& root, const AddressHandler& address);

  const NARBSHeader& header() const { return header_; }
  const std::vector<std::int64_t>& NUSERN() const { return NUSERN_; }
  const std::vector<std::int64_t>& NUSERH() const { return NUSERH_; }
  const std::vector<std::int64_t>& NUSERB() const { return NUSERB_; }
  const std::vector<std::int64_t>& NUSERS() const { return NUSERS_; }
  const std::vector<std::int64_t>& NUSERT() const { return NUSERT_; }
  const std::vector<std::int64_t>& NORDER() const { return NORDER_; }
  const std::vector<std::int64_t>& NSRMU() const { return NSRMU_; }
  const std::vector<std::int64_t>& NSRMP() const { return NSRMP_; }

  // Length of the section in words.
  std::int64_t size() const { return header_.totalWords; }

 private:
  template <class W>
  void readHeader_(const d3plot::InputFile& root, std::int64_t start, std::int64_t controlNMMAT);
  template <class W>
  void readArrays_(const d3plot::InputFile& root, std::int64_t start);

  NARBSHeader header_;
  std::vector<std::int64_t> NUSERN_;
  std::vector<std::int64_t> NUSERH_;
  std::vector<std::int64_t> NUSERB_;
  std::vector<std::int64_t> NUSERS_;
  std::vector<std::int64_t> NUSERT_;
  std::vector<std::int64_t> NORDER_;
  std::vector<std::int64_t> NSRMU_;
  std::vector<std::int64_t> NSRMP_;
};

std::ostream& operator<<(std::ostream& os, const NARBSData& n);
