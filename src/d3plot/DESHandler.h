#pragma once
// Discrete-element (DES) particle header of the root: NPEFG decoded into
// version, sub-version and airbag count, and the control blocks with their
// particle counts and typed, named variables.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "d3plot/ParserBase.h"

// Data form of a DES variable (units digit of its type word).
enum class DESFlag_F : std::uint8_t {
  INTEGER = 1,
  REAL = 2,
  COMPLEX = 3,
  INTEGER_ARRAY = 5,
  REAL_ARRAY = 6,
  COMPLEX_ARRAY = 7,
  COMBINED = 8,
  NOT_SET = 255,
};

// Kind of a DES variable (tens digit of its type word).
enum class DESFlag_T : std::uint8_t {
  SCALAR = 0,
  GLOBAL_VECTOR = 1,
  GLOBAL_TENSOR = 3,
  LOCAL_VECTOR = 5,
  LOCAL_TENSOR = 7,
  ARRAY_DATA = 8,
  NOT_SET = 255,
};

std::ostream& operator<<(std::ostream& os, DESFlag_F f);
std::ostream& operator<<(std::ostream& os, DESFlag_T t);
std::string to_string(DESFlag_F f);
std::string to_string(DESFlag_T t);

// One variable of a control block, decoded from the decimal digits of its
// type word. A type word of 0 has no digits and throws std::out_of_range.
class DESVariable {
 public:
  DESVariable(std::int64_t code, std::string name);

  std::int64_t code() const { return code_; }
  DESFlag_F F() const { return F_; }
  DESFlag_T T() const { return T_; }
  std::int64_t C() const { return C_; }            // -1 below 3 digits
  std::int64_t GGG() const { return GGG_; }        // -1 below 4 digits
  std::int64_t UNUSED() const { return UNUSED_; }  // -1 below 7 digits
  const std::string& name() const { return name_; }

 private:
  std::int64_t code_;
  DESFlag_F F_ = DESFlag_F::NOT_SET;
  DESFlag_T T_ = DESFlag_T::NOT_SET;
  std::int64_t C_ = -1;
  std::int64_t GGG_ = -1;
  std::int64_t UNUSED_ = -1;
  std::string name_;
};

std::ostream& operator<<(std::ostream& os, const DESVariable& v);

// One control block; the last NSEV variables are those of a particle in a state.
struct DESControlBlock {
  std::int64_t NDEGP = -1;
  std::int64_t NDEGE = -1;  // particle records of the DES geometry
  std::int64_t NDESP = -1;
  std::int64_t NDESE = -1;  // particles in every state
  std::int64_t NGPV = -1;
  std::int64_t NGEV = -1;
  std::int64_t NSPV = -1;
  std::int64_t NSEV = -1;   // values per particle and state
  std::int64_t BDID = -1;   // version 2 only
  std::vector<DESVariable> variables;
};

std::ostream& operator<<(std::ostream& os, const DESControlBlock& b);

class DESHandler : public d3plot::ParserBase {
 public:
  // Reads the header data from the current position of `in`; afterwards the
  // stream stands after their last word. `source` names the stream's file in
  // read errors.
  DESHandler(std::int64_t wordSize, std::int64_t NPEFG, std::istream& in, const std::string& source = {});

  // Words of the whole DES header data.
  std::int64_t sizeNPEFG() const { return words_; }
  std::size_t numControlBlocks() const { return blocks_.size(); }
  const DESControlBlock& controlBlock(std::size_t i) const { return blocks_.at(i); }
  // `text`, then that only one control block is supported, with their count.
  std::string blocksUnsupported(const std::string& text) const;

  std::int64_t NPEFG() const { return NPEFG_; }
  std::int64_t VERSION() const { return VERSION_; }
  std::int64_t NPARTGAS() const { return NPARTGAS_; }
  std::int64_t SUBVER() const { return SUBVER_; }

 private:
  std::int64_t readBlocks_(std::istream& in, const std::string& source);
  template <class W>
  std::int64_t readBlocksAs_(std::istream& in, const std::string& source);

  std::int64_t words_ = 0;
  std::int64_t NPEFG_;
  std::int64_t VERSION_;
  std::int64_t NPARTGAS_ = 0;
  std::int64_t SUBVER_ = 0;
  std::vector<DESControlBlock> blocks_;
};

std::ostream& operator<<(std::ostream& os, const DESHandler& h);
