/*
 * Stores control words by number and derives from them the quantities the format only implies.
 * setWord routes a word to its member through tables of member pointers, and the printout walks
 * the same tables. The free functions decode values in which sign, range or flag words carry extra
 * meaning, so callers should prefer them to the raw members. Derivations such as NV3D and ISTRN
 * use checked arithmetic, turning an overflow from odd input into an error.
 */
#include "d3plot/Header.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "BuildConfig.h"
#include "core/StringUtil.h"
#include "d3plot/Unsupported.h"

namespace d3plot {

namespace {

// Control words 15 to 57 in file order; IOSHL (43 to 46) is handled apart.
using Field = std::int64_t Header::*;
// The place in the table is the word number minus 15: word 23 is entry 8, NEL8. The name table
// below must list the same order, since the printout pairs the two by index.
constexpr Field kWords15to42[] = {
    &Header::NDIM,    &Header::NUMNP,   &Header::ICODE,  &Header::NGLBV,  &Header::IT,
    &Header::IU,      &Header::IV,      &Header::IA,     &Header::NEL8,   &Header::NUMMAT8,
    &Header::NUMDS,   &Header::NUMST,   &Header::NV3D,   &Header::NEL2,   &Header::NUMMAT2,
    &Header::NV1D,    &Header::NEL4,    &Header::NUMMAT4, &Header::NV2D,  &Header::NEIPH,
    &Header::NEIPS,   &Header::MAXINT,  &Header::NMSPH,  &Header::NGPSPH, &Header::NARBS,
    &Header::NELT,    &Header::NUMMATT, &Header::NV3DT};
constexpr Field kWords47to57[] = {&Header::IALEMAT, &Header::NCFDV1,   &Header::NCFDV2, &Header::NADAPT,
                                  &Header::NMMAT,   &Header::NUMFLUID, &Header::INN,    &Header::NPEFG,
                                  &Header::NEL48,   &Header::IDTDT,    &Header::EXTRA};
constexpr const char* kNames15to42[] = {
    "NDIM",  "NUMNP",  "ICODE", "NGLBV", "IT",    "IU",      "IV",      "IA",   "NEL8",  "NUMMAT8",
    "NUMDS", "NUMST",  "NV3D",  "NEL2",  "NUMMAT2", "NV1D",  "NEL4",    "NUMMAT4", "NV2D", "NEIPH",
    "NEIPS", "MAXINT", "NMSPH", "NGPSPH", "NARBS", "NELT",   "NUMMATT", "NV3DT"};
constexpr const char* kNames47to57[] = {"IALEMAT", "NCFDV1", "NCFDV2", "NADAPT", "NMMAT", "NUMFLUID",
                                        "INN",     "NPEFG",  "NEL48",  "IDTDT",  "EXTRA"};
// These catch a dropped or added entry, but two swapped entries still compile and would mislabel
// or misplace words.
static_assert(std::size(kWords15to42) == 28 && std::size(kNames15to42) == 28);
static_assert(std::size(kWords47to57) == 11 && std::size(kNames47to57) == 11);

// Characters of `s` up to its first NUL.
std::string untilNul(const std::string& s) { return s.substr(0, s.find('\0')); }

[[noreturn]] void outOfRange(const char* where) {
  throw std::runtime_error(std::string(where) + ": control words out of range");
}

// The builtin reports a result that does not fit, where a plain signed product would be undefined
// behaviour.
std::int64_t checkedMul(std::int64_t a, std::int64_t b, const char* where) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) outOfRange(where);
  return r;
}

std::int64_t checkedAdd(std::int64_t a, std::int64_t b, const char* where) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) outOfRange(where);
  return r;
}

std::int64_t checkedSub(std::int64_t a, std::int64_t b, const char* where) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) outOfRange(where);
  return r;
}

}  // namespace

// The title spans 10 words, so 40 characters for word size 4 and 80 for 8. A zero or negative word
// size gives an empty title instead of a huge unsigned length.
Header::Header(std::int64_t wordSize_)
    : wordSize(wordSize_), title(static_cast<std::size_t>(10 * (wordSize_ > 0 ? wordSize_ : 0)), '\0'),
      releaseNumber(4, '\0') {}

// Accepts words 15 to 63 only; anything else throws. Word 45, for example, lands in IOSHL[2] and
// word 58 in WORDS[0].
void Header::setWord(std::int64_t index, std::int64_t value) {
  if (index >= 15 && index <= 42)
    this->*kWords15to42[index - 15] = value;
  else if (index >= 43 && index <= 46)
    IOSHL[static_cast<std::size_t>(index - 43)] = value;
  else if (index >= 47 && index <= 57)
    this->*kWords47to57[index - 47] = value;
  else if (index >= 58 && index <= 63)
    WORDS[static_cast<std::size_t>(index - 58)] = value;
  else
    throw std::out_of_range("d3plot::Header::setWord: no control word " + std::to_string(index));
}

// names[i] labels values[i] in the printout, so the order here must follow the order of the
// values.
const std::array<const char*, ExtraHeader::numNamed> ExtraHeader::names = {
    "NEL20", "NT3D",  "NEL27", "NEIPB",  "NEL21P",  "NEL15T", "SOLENG", "NEL20T", "NEL40P",
    "NEL64", "QUADR", "CUBIC", "TSHENG", "NBRANCH", "PENOUT", "ENGOUT", "BEMENG", "KINENG"};

// Numbers are printed as stored: a negative NEL8 or MAXINT appears with its sign, unlike the
// results of the functions of the same name. The texts are cut at the first NUL because they are
// filled up with NULs.
std::ostream& operator<<(std::ostream& os, const Header& h) {
  os << "**" << std::endl;
  os << "**   D 3 P L O T -- H E A D E R   " << "(" << precision(h) << ")" << std::endl;
  os << "**" << std::endl;
  os << "title: " << untilNul(h.title) << std::endl;
  os << "runtime: " << creationDate(h) << std::endl;
  os << "INUM" << ": " << h.INUM << std::endl;
  os << "sourceVersion" << ": " << h.sourceVersion << std::endl;
  os << "releaseNumber: " << untilNul(h.releaseNumber) << std::endl;
  os << "version" << ": " << h.version << std::endl;
  for (std::size_t i = 0; i < std::size(kWords15to42); ++i)
    os << kNames15to42[i] << ": " << h.*kWords15to42[i] << std::endl;
  os << "IOSHL: ";
  for (auto v : h.IOSHL) os << v << " ";
  os << std::endl;
  for (std::size_t i = 0; i < std::size(kWords47to57); ++i)
    os << kNames47to57[i] << ": " << h.*kWords47to57[i] << std::endl;
  os << "WORDS: ";
  for (auto v : h.WORDS) os << v << " ";
  os << std::endl;
  return os;
}

std::ostream& operator<<(std::ostream& os, const ExtraHeader& e) {
  for (std::int64_t i = 0; i < ExtraHeader::numNamed; ++i) {
    std::string name = ExtraHeader::names[static_cast<std::size_t>(i)];
    name.resize(10, ' ');
    os << name << ": " << e.values[static_cast<std::size_t>(i)] << std::endl;
  }
  // Values behind the named ones are numbered anew from 0, with a blank before single digits to
  // keep the columns aligned.
  for (std::int64_t i = 0; i + ExtraHeader::numNamed < ExtraHeader::size; ++i)
    os << "UNUSED[" << (i < 10 ? " " : "") << i
       << "]: " << e.values[static_cast<std::size_t>(ExtraHeader::numNamed + i)] << std::endl;
  return os;
}

std::int64_t NUMNP(const Header& h) { return h.NUMNP; }

// A negative word still carries the count as its magnitude. INT64_MIN has no positive counterpart
// in 64 bits, so it is refused before the negation.
std::int64_t NEL8(const Header& h) {
  if (h.NEL8 == INT64_MIN) outOfRange("d3plot::NEL8");
  return h.NEL8 < 0 ? -h.NEL8 : h.NEL8;
}

std::int64_t NELT(const Header& h) { return h.NELT; }
std::int64_t NEL2(const Header& h) { return h.NEL2; }
std::int64_t NEL4(const Header& h) { return h.NEL4; }
std::int64_t NV3DT(const Header& h) { return h.NV3DT; }
std::int64_t NCFDV2(const Header& h) { return h.NCFDV2; }
std::int64_t dim(const Header& h) { return h.NDIM == 2 ? 2 : 3; }
bool MATTYP(const Header& h) { return h.NDIM == 5 || h.NDIM == 7; }
bool hasMultiSolverData(const Header& h) { return h.NCFDV1 == 67108864; }

// Reads the range of MAXINT as an option: 0 or more gives 0, -1 to -10000 gives 1, anything lower
// gives 2. The limits must match those in MAXINT below.
std::int64_t MDLOPT(const Header& h) {
  if (h.MAXINT >= 0) return 0;
  return h.MAXINT >= -10000 ? 1 : 2;
}

// Strips the option encoded in the word: 3, -3 and -10003 all give 3. Adding 10000 before negating
// keeps even INT64_MIN in range.
std::int64_t MAXINT(const Header& h) {
  if (h.MAXINT < -10000) return -(h.MAXINT + 10000);
  return h.MAXINT < 0 ? -h.MAXINT : h.MAXINT;
}

bool IOSHL(const Header& h, std::int64_t i) {
  if (i < 0 || i > 3) throw std::out_of_range("d3plot::IOSHL: No IOSHL for integer '" + std::to_string(i) + "'.");
  return h.IOSHL[static_cast<std::size_t>(i)] == 1000;
}

// Looks at the first two of the same words as IOSHL but also accepts 999, so a word of 999 sets
// the solid flag and leaves the shell flag unset.
bool IOSOL(const Header& h, std::int64_t i) {
  if (i != 0 && i != 1)
    throw std::runtime_error("d3plot::IOSOL: " + std::string("No IOSOL for integer '") + std::to_string(i) + "'.");
  const auto v = h.IOSHL[static_cast<std::size_t>(i)];
  return v == 999 || v == 1000;
}

std::int64_t NV3D(const Header& h) {
  const char* where = "d3plot::NV3D";
  // x is the number of words for one integration point: with NEIPH 0 and both flags set it is 6 +
  // 1 = 7. A stored NV3D below 8 x 7 = 56 yields 7; from 56 on the stored value is returned.
  const std::int64_t x = checkedAdd(h.NEIPH, 6 * IOSOL(h, 0) + IOSOL(h, 1), where);
  return h.NV3D < checkedMul(8, x, where) ? x : h.NV3D;
}

namespace {

// MAXINT x (6 stresses + 1 plastic strain + NEIPS) as far as the flags write them.
std::int64_t integrationPointWords(const Header& h, const char* where) {
  // Both ISTRN overloads come through here, so neither guesses at strains when IDTDT is 100 or
  // more.
  if (h.IDTDT >= 100)
    throw std::runtime_error(unsupported("d3plot::ISTRN: IDTDT >= 100. No rule for computing ISTRN",
                                         "Shell strain outputs set by IDTDT", "IDTDT", h.IDTDT));
  // With NEIPS 2 and both flags set a point has 9 words, so MAXINT 3 gives 27.
  const std::int64_t k = checkedAdd(h.NEIPS, 6 * IOSHL(h, 0) + IOSHL(h, 1), where);
  return checkedMul(MAXINT(h), k, where);
}

}  // namespace

std::int64_t ISTRN(const Header& h, Shells) {
  const char* where = "d3plot::ISTRN";
  // What is left of NV2D after the point data and the 8 and 4 flagged words decides. With MAXINT
  // 3, NEIPS 0 and all flags set, NV2D 45 leaves 45 - 21 - 12 = 12 and gives 1, while NV2D 33
  // leaves 0 and gives 0.
  const std::int64_t rest = checkedSub(checkedSub(h.NV2D, integrationPointWords(h, where), where),
                                       8 * IOSHL(h, 2) + 4 * IOSHL(h, 3), where);
  return rest > 1 ? 1 : 0;
}

// Same test without the 8 and 4 word terms: with 21 words of point data, NV3DT 27 leaves 6 and
// gives 1.
std::int64_t ISTRN(const Header& h, ThickShells) {
  const char* where = "d3plot::ISTRN";
  return checkedSub(h.NV3DT, integrationPointWords(h, where), where) > 1 ? 1 : 0;
}

// Returns 0 or throws. `extra` may be null; the error then names EXTRA, while a non-zero NEIPB in
// it gives the more specific message.
std::int64_t NEIPB(const Header& h, const ExtraHeader* extra) {
  if (h.EXTRA == 0) return 0;
  const std::string text =
      std::string("d3plot::NEIPB: Header contains EXTRA data. This is not yet supported. Contact ") +
      vexmora::config::supportAddress + " for further information.";
  if (extra && extra->NEIPB() != 0)
    throw std::runtime_error(unsupported(text, "Beam history variables", "NEIPB", extra->NEIPB()));
  throw std::runtime_error(unsupported(text, "Beams with extra control words", "EXTRA", h.EXTRA));
}

std::int64_t NUMRBS(const Header& h) {
  const std::string where = "d3plot::NUMRBS";
  if (h.NGLBV < 7) return 0;
  if ((h.NGLBV - 6) % 7 != 0)
    throw std::runtime_error(where + ": inconsistent NGLBV input '(" + std::to_string(h.NGLBV) +
                             " - 6)/7' is not an integer");
  // Each part and each rigid wall accounts for 7 words after the first 6: NGLBV 41 gives 5, and
  // with 4 materials in total 1 is left.
  std::int64_t r = (h.NGLBV - 6) / 7;
  for (auto m : {h.NUMMAT4, h.NUMMAT8, h.NUMMAT2, h.NUMMATT}) r = checkedSub(r, m, where.c_str());
  if (r >= 0) return r;
  throw std::runtime_error(where + ": Cannot determine no. of rigid walls. Inconsistent negative" +
                           " value obtained (=" + std::to_string(r) + ")");
}

// Takes the larger of NMMAT and the sum over the element kinds. Negative counts are skipped, and a
// sum beyond the int64 range stops at the maximum instead of throwing as the checked helpers do.
std::int64_t declaredParts(const Header& h) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t byKind = 0;
  for (auto m : {h.NUMMAT8, h.NUMMAT2, h.NUMMAT4, h.NUMMATT})
    if (m > 0) byKind = m > kMax - byKind ? kMax : byKind + m;
  return std::max(h.NMMAT, byKind);
}

std::string precision(const Header& h) {
  if (h.wordSize == 4) return "single precision";
  if (h.wordSize == 8) return "double precision";
  return "UNKNOWN precision";
}

std::string creationDate(const Header& h) {
  const std::time_t t = static_cast<std::time_t>(h.runtime);
  std::tm local{};
  char text[64] = {};
  // The result is in the local time zone. A time whose year cannot be represented makes these
  // calls return null, and the raw number is shown instead. asctime_r ends its text with a
  // newline, hence the trim.
  if (::localtime_r(&t, &local) == nullptr || ::asctime_r(&local, text) == nullptr)
    return "UNKNOWN date (runtime " + std::to_string(h.runtime) + ")";
  return qdcore::utility::trimRight(text);
}

// Cutting at the NUL first puts blanks that stood before it at the end, where trim can remove
// them.
std::string releaseNumber(const Header& h) { return qdcore::utility::trim(untilNul(h.releaseNumber)); }

}  // namespace d3plot
