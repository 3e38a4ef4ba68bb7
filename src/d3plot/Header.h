#pragma once
// The 64 control words at the start of a d3plot root, the 64 extra control
// words that follow them when EXTRA is not 0, and the values derived from them.
#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace d3plot {

struct Header {
  // Sizes the title for the word size; everything else starts at 0.
  explicit Header(std::int64_t wordSize);

  std::int64_t wordSize;
  std::string title;          // words 0 to 9 as raw characters (10 x wordSize), may hold NULs
  std::int64_t runtime = 0;   // seconds since 1970-01-01 00:00 UTC
  std::int64_t INUM = 0;      // file type
  std::int64_t sourceVersion = 0;
  std::string releaseNumber;  // first four characters of word 13, may hold NULs
  double version = 0.0;

  // Words 15 to 63.
  std::int64_t NDIM = 0;
  std::int64_t NUMNP = 0;
  std::int64_t ICODE = 0;
  std::int64_t NGLBV = 0;
  std::int64_t IT = 0;
  std::int64_t IU = 0;
  std::int64_t IV = 0;
  std::int64_t IA = 0;
  std::int64_t NEL8 = 0;
  std::int64_t NUMMAT8 = 0;
  std::int64_t NUMDS = 0;
  std::int64_t NUMST = 0;
  std::int64_t NV3D = 0;
  std::int64_t NEL2 = 0;
  std::int64_t NUMMAT2 = 0;
  std::int64_t NV1D = 0;
  std::int64_t NEL4 = 0;
  std::int64_t NUMMAT4 = 0;
  std::int64_t NV2D = 0;
  std::int64_t NEIPH = 0;
  std::int64_t NEIPS = 0;
  std::int64_t MAXINT = 0;
  std::int64_t NMSPH = 0;
  std::int64_t NGPSPH = 0;
  std::int64_t NARBS = 0;
  std::int64_t NELT = 0;
  std::int64_t NUMMATT = 0;
  std::int64_t NV3DT = 0;
  std::array<std::int64_t, 4> IOSHL{};
  std::int64_t IALEMAT = 0;
  std::int64_t NCFDV1 = 0;
  std::int64_t NCFDV2 = 0;
  std::int64_t NADAPT = 0;
  std::int64_t NMMAT = 0;
  std::int64_t NUMFLUID = 0;
  std::int64_t INN = 0;
  std::int64_t NPEFG = 0;
  std::int64_t NEL48 = 0;
  std::int64_t IDTDT = 0;
  std::int64_t EXTRA = 0;
  std::array<std::int64_t, 6> WORDS{};  // words 58 to 63

  // Sets control word `index` (15 to 63) to `value`; other indices throw std::out_of_range.
  void setWord(std::int64_t index, std::int64_t value);
};

// The extra control words, in file order.
struct ExtraHeader {
  static constexpr std::int64_t size = 64;
  static constexpr std::int64_t numNamed = 18;
  static const std::array<const char*, numNamed> names;

  std::array<std::int64_t, size> values{};

  std::int64_t NEL20() const { return values[0]; }
  std::int64_t NT3D() const { return values[1]; }
  std::int64_t NEL27() const { return values[2]; }
  std::int64_t NEIPB() const { return values[3]; }
  std::int64_t NEL21P() const { return values[4]; }
  std::int64_t NEL15T() const { return values[5]; }
  std::int64_t SOLENG() const { return values[6]; }
  std::int64_t NEL20T() const { return values[7]; }
  std::int64_t NEL40P() const { return values[8]; }
  std::int64_t NEL64() const { return values[9]; }
  std::int64_t QUADR() const { return values[10]; }
  std::int64_t CUBIC() const { return values[11]; }
  std::int64_t TSHENG() const { return values[12]; }
  std::int64_t NBRANCH() const { return values[13]; }
  std::int64_t PENOUT() const { return values[14]; }
  std::int64_t ENGOUT() const { return values[15]; }
  std::int64_t BEMENG() const { return values[16]; }
  std::int64_t KINENG() const { return values[17]; }
};

std::ostream& operator<<(std::ostream& os, const Header& h);
std::ostream& operator<<(std::ostream& os, const ExtraHeader& e);

// Selects the element class of d3plot::ISTRN.
struct Shells {};
struct ThickShells {};

// Derived values.
std::int64_t NUMNP(const Header& h);
std::int64_t NEL8(const Header& h);  // |NEL8|
std::int64_t NELT(const Header& h);
std::int64_t NEL2(const Header& h);
std::int64_t NEL4(const Header& h);
std::int64_t NV3DT(const Header& h);
std::int64_t NCFDV2(const Header& h);
std::int64_t dim(const Header& h);  // 2 when NDIM is 2, else 3
bool MATTYP(const Header& h);       // NDIM is 5 or 7
bool hasMultiSolverData(const Header& h);
std::int64_t MDLOPT(const Header& h);  // deletion option coded into MAXINT: 0, 1 or 2
std::int64_t MAXINT(const Header& h);  // integration points with the deletion option removed
bool IOSHL(const Header& h, std::int64_t i);  // IOSHL[i] is 1000, i in 0..3
bool IOSOL(const Header& h, std::int64_t i);  // IOSHL[i] is 999 or 1000, i in 0..1
std::int64_t NV3D(const Header& h);
std::int64_t ISTRN(const Header& h, Shells);
std::int64_t ISTRN(const Header& h, ThickShells);
// 0 without extra control words; fails with them, naming NEIPB when `extra` is given.
std::int64_t NEIPB(const Header& h, const ExtraHeader* extra = nullptr);
std::int64_t NUMRBS(const Header& h);
// The parts the control words allow for: NMMAT, or NUMMAT8 + NUMMAT2 + NUMMAT4
// + NUMMATT where that is more (negative words count as 0).
std::int64_t declaredParts(const Header& h);
std::string precision(const Header& h);
std::string creationDate(const Header& h);
std::string releaseNumber(const Header& h);

}  // namespace d3plot
