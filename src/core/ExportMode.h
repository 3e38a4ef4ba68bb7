#pragma once
// How the steps of an export are spread over files and XDMF grids.
#include <cstdint>
#include <ostream>

class ExportMode {
 public:
  static const ExportMode Temporal;
  static const ExportMode SingleFile;
  static const ExportMode SingleGrid;
  static const ExportMode FilePerStep;

  constexpr ExportMode() = default;
  constexpr explicit ExportMode(std::uint8_t bits) : bits_(bits) {}

  ExportMode& operator=(std::uint8_t bits) {
    bits_ = bits;
    return *this;
  }
  void clear() { bits_ = 0; }
  constexpr std::uint8_t value() const { return bits_; }

  constexpr ExportMode operator|(ExportMode o) const { return ExportMode(bits_ | o.bits_); }
  constexpr ExportMode operator&(ExportMode o) const { return ExportMode(bits_ & o.bits_); }
  constexpr ExportMode operator^(ExportMode o) const { return ExportMode(bits_ ^ o.bits_); }
  ExportMode& operator|=(ExportMode o) { return *this = *this | o; }
  ExportMode& operator&=(ExportMode o) { return *this = *this & o; }
  ExportMode& operator^=(ExportMode o) { return *this = *this ^ o; }
  constexpr bool operator==(ExportMode o) const { return bits_ == o.bits_; }
  constexpr bool operator!=(ExportMode o) const { return bits_ != o.bits_; }

  constexpr bool temporal() const { return bits_ & 1u; }
  constexpr bool singleFile() const { return bits_ & 2u; }
  constexpr bool singleGrid() const { return bits_ & 4u; }
  constexpr bool filePerStep() const { return bits_ & 8u; }

  // Both flags of one pair: Temporal with SingleGrid, or SingleFile with FilePerStep.
  constexpr bool isContradictory() const {
    return (temporal() && singleGrid()) || (singleFile() && filePerStep());
  }

  // Adds SingleFile when no file choice is made and SingleGrid when no grid
  // choice is made.
  static constexpr ExportMode normalized(ExportMode m) {
    std::uint8_t bits = m.bits_;
    if (!m.singleFile() && !m.filePerStep()) bits |= 2u;
    if (!m.temporal() && !m.singleGrid()) bits |= 4u;
    return ExportMode(bits);
  }

 private:
  std::uint8_t bits_ = 0;
};

inline constexpr ExportMode ExportMode::Temporal{1};
inline constexpr ExportMode ExportMode::SingleFile{2};
inline constexpr ExportMode ExportMode::SingleGrid{4};
inline constexpr ExportMode ExportMode::FilePerStep{8};

// The byte as eight "0"/"1" characters, highest bit first.
std::ostream& operator<<(std::ostream& os, ExportMode mode);
