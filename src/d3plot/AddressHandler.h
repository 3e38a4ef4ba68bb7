#pragma once
// Word counts and word offsets of the sections of a d3plot root, and the
// number of words of one state block, all computed from the control words.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "d3plot/DESHandler.h"
#include "d3plot/Header.h"
#include "d3plot/NARBSHeader.h"

class AddressHandler {
 public:
  // Keeps references to the header and to the header parser's slots of the
  // extra control words and of the DES header (empty when absent).
  AddressHandler(const d3plot::Header& header, const std::unique_ptr<d3plot::ExtraHeader>& extraHeader,
                 const std::unique_ptr<DESHandler>& desHandler);

  const d3plot::Header& header() const { return header_; }
  const std::unique_ptr<d3plot::ExtraHeader>& extraHeader() const { return extraHeader_; }
  const std::unique_ptr<DESHandler>& desHandler() const { return desHandler_; }
  std::int64_t wordSize() const { return header_.wordSize; }

  std::int64_t sizeHeader() const { return 64; }
  std::int64_t sizeExtraHeader() const;
  // Reads the material count from the root when NDIM is 5 or 7.
  std::int64_t sizeMaterialTypes(const std::filesystem::path& root) const;
  std::int64_t sizeFluidMaterial() const;
  std::int64_t sizeNMSPH() const;
  std::int64_t sizeNPEFG() const;
  // Word offset of the node coordinates.
  std::int64_t offsetGridSection(const std::filesystem::path& root) const;

  std::int64_t sizeCoordinates() const;
  std::int64_t sizeNEL8() const;
  std::int64_t sizeConnectivityNEL8() const;
  std::int64_t sizeConnectivityNELT() const;
  std::int64_t sizeConnectivityNEL2() const;
  std::int64_t sizeConnectivityNEL4() const;
  std::int64_t sizeGridSection() const;
  // Words of the arbitrary-numbering section with the given header; 0 when NARBS is 0.
  std::int64_t sizeNARBS(const NARBSHeader& narbsHeader) const;

  std::int64_t sizeTIME() const { return 1; }
  std::int64_t sizeNND() const;
  std::int64_t sizeENN() const;
  std::int64_t sizeTHERMDATA() const;
  // Fails when control words announce state words that no reader locates.
  std::int64_t sizeStateBlock() const;
  // The DES control block of the states; throws unless there is exactly one.
  const DESControlBlock& desStateBlock() const;

 private:
  std::int64_t count_(std::int64_t value, const char* name, const std::string& where) const;
  std::int64_t nel8_(const std::string& where) const;
  std::int64_t connectivity_(std::int64_t count, const char* name, std::int64_t wordsPerElement,
                             const std::string& where) const;
  void requireNoSPH_(const std::string& text) const;
  void requireCountedStateWords_() const;

  const d3plot::Header& header_;
  const std::unique_ptr<d3plot::ExtraHeader>& extraHeader_;
  const std::unique_ptr<DESHandler>& desHandler_;
};

std::ostream& operator<<(std::ostream& os, const AddressHandler& a);
