/*
 * Computes where the sections of a d3plot root lie and how many words one state takes, using the
 * control words and, where present, the extra header and the DES header. Counts pass through
 * count_ or nel8_, and products and sums through the checked helpers, so a negative or oversized
 * control word ends in an exception that names the operation. Features whose words cannot be
 * placed are refused rather than counted as zero. A change to one section size moves the sections
 * behind it, so the size methods and the sums that use them must stay in step.
 */
#include "d3plot/AddressHandler.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "d3plot/Counts.h"
#include "d3plot/FileAccess.h"
#include "d3plot/Unsupported.h"
#include "d3plot/Words.h"

using d3plot::addCounts;
using d3plot::mulCounts;

namespace {

const std::string kClass = "AddressHandler::";

}  // namespace

// The two pointer slots are held by reference and tested on each call, so a slot filled after
// construction is still seen. The header and both slots must outlive this object.
AddressHandler::AddressHandler(const d3plot::Header& header, const std::unique_ptr<d3plot::ExtraHeader>& extraHeader,
                               const std::unique_ptr<DESHandler>& desHandler)
    : header_(header), extraHeader_(extraHeader), desHandler_(desHandler) {}

// Hands the value back unchanged, so the check can sit inside an expression; a negative value
// throws with the name of its control word.
std::int64_t AddressHandler::count_(std::int64_t value, const char* name, const std::string& where) const {
  return d3plot::requireCount(value, name, where);
}

// |NEL8|; a negative NEL8 announces 10-node tetrahedra and is a valid count.
std::int64_t AddressHandler::nel8_(const std::string& where) const {
  // The magnitude of INT64_MIN does not fit 64 signed bits. count_ throws here because the value
  // is negative, before the magnitude is asked for.
  if (header_.NEL8 == INT64_MIN) count_(header_.NEL8, "NEL8", where);
  return d3plot::NEL8(header_);
}

// The count is checked before it is multiplied: 100 elements of 5 words give 500.
std::int64_t AddressHandler::connectivity_(std::int64_t count, const char* name, std::int64_t wordsPerElement,
                                           const std::string& where) const {
  return mulCounts(count_(count, name, where), wordsPerElement, where);
}

void AddressHandler::requireNoSPH_(const std::string& text) const {
  if (header_.NMSPH != 0)
    throw std::runtime_error(d3plot::unsupported(text, "SPH particles", "NMSPH", header_.NMSPH));
}

std::int64_t AddressHandler::sizeExtraHeader() const { return header_.EXTRA != 0 ? 64 : 0; }

// Zero unless the header announces material types. Otherwise the block takes NUMMAT + 2 words, so
// NUMMAT = 10 gives 12. This size cannot come from the control words alone, hence the path to the
// root.
std::int64_t AddressHandler::sizeMaterialTypes(const std::filesystem::path& root) const {
  const std::string where = kClass + "sizeMaterialTypes";
  if (!d3plot::MATTYP(header_)) return 0;
  // NUMMAT is the second word of the block that follows the control words.
  const std::int64_t position = sizeHeader() + sizeExtraHeader() + 1;
  const std::int64_t numMat = d3plot::withWordSize(wordSize(), [&](auto w) {
    using W = decltype(w);
    // A failed read is thrown again with the section in front, since the file error alone would
    // not tell what was being looked for.
    try {
      const std::vector<char> word = d3plot::InputFile(root).read(position * W::size, W::size);
      return d3plot::intWord<W>(word.data(), 0);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(where + ":Cannot read the material-type block: " + e.what());
    }
  });
  return addCounts(count_(numMat, "NUMMAT", where), 2, where);
}

// Returns 0 or throws. Callers use it as a check as much as a size.
std::int64_t AddressHandler::sizeFluidMaterial() const {
  if (header_.IALEMAT != 0)
    throw std::runtime_error(d3plot::unsupported(kClass + "sizeFluidMaterial:Not fully implemented!",
                                                 "ALE fluid materials", "IALEMAT", header_.IALEMAT));
  return 0;
}

std::int64_t AddressHandler::sizeNMSPH() const {
  requireNoSPH_(kClass + "sizeNMSPH:Not fully implemented!");
  return 0;
}

std::int64_t AddressHandler::sizeNPEFG() const { return desHandler_ ? desHandler_->sizeNPEFG() : 0; }

// Adds up what lies in front of the node coordinates, in file order. Without material types, extra
// header or DES data the result is 64.
std::int64_t AddressHandler::offsetGridSection(const std::filesystem::path& root) const {
  const std::string where = kClass + "offsetGridSection";
  std::int64_t o = sizeHeader() + sizeExtraHeader();
  if (d3plot::MATTYP(header_)) o = addCounts(o, sizeMaterialTypes(root), where);
  // The results of these two calls are dropped on purpose: they are 0 whenever the calls return.
  // What matters is the exception for ALE or SPH data, whose words would otherwise shift the
  // offset unnoticed.
  sizeFluidMaterial();
  sizeNMSPH();
  o = addCounts(o, sizeNPEFG(), where);

  // The blocks behind the arbitrary numbering all start at one offset, so a
  // root may carry only one of them.
  count_(header_.NARBS, "NARBS", where);
  // Each condition counts as 0 or 1, so the sum is the number of blocks announced. NEL8 = -20
  // together with a nonzero NPEFG gives 2 and is refused.
  const int announced = (header_.NEL8 < 0) + (header_.NPEFG != 0) + d3plot::hasMultiSolverData(header_);
  if (announced > 1)
    throw std::runtime_error(where +
                             ":More than one of 10-node tetrahedra (NEL8 < 0), DES geometry (NPEFG) and multi-solver "
                             "blocks (NCFDV1) announced; not supported");
  return o;
}

std::int64_t AddressHandler::sizeCoordinates() const {
  const std::string where = kClass + "sizeCoordinates";
  return mulCounts(count_(header_.NUMNP, "NUMNP", where), d3plot::dim(header_), where);
}

// The sign of NEL8 does not change the size: 20 and -20 both give 180 words.
std::int64_t AddressHandler::sizeNEL8() const {
  const std::string where = kClass + "sizeNEL8";
  return mulCounts(nel8_(where), 9, where);
}

std::int64_t AddressHandler::sizeConnectivityNEL8() const {
  const std::string where = kClass + "sizeConnectivityNEL8";
  return mulCounts(nel8_(where), 9, where);
}

std::int64_t AddressHandler::sizeConnectivityNELT() const {
  return connectivity_(header_.NELT, "NELT", 9, kClass + "sizeConnectivityNELT");
}

std::int64_t AddressHandler::sizeConnectivityNEL2() const {
  return connectivity_(header_.NEL2, "NEL2", 6, kClass + "sizeConnectivityNEL2");
}

std::int64_t AddressHandler::sizeConnectivityNEL4() const {
  return connectivity_(header_.NEL4, "NEL4", 5, kClass + "sizeConnectivityNEL4");
}

// Counted from offsetGridSection(): coordinates first, then the connectivities of the four element
// kinds.
std::int64_t AddressHandler::sizeGridSection() const {
  const std::string where = kClass + "sizeGridSection";
  std::int64_t n = sizeCoordinates();
  n = addCounts(n, sizeConnectivityNEL8(), where);
  n = addCounts(n, sizeConnectivityNELT(), where);
  n = addCounts(n, sizeConnectivityNEL2(), where);
  return addCounts(n, sizeConnectivityNEL4(), where);
}

std::int64_t AddressHandler::sizeNARBS(const NARBSHeader& narbsHeader) const {
  const std::string where = kClass + "sizeNARBS";
  // With NARBS at 0 the given header is not looked at.
  if (count_(header_.NARBS, "NARBS", where) == 0) return 0;
  return narbsSectionWords(narbsHeader, where.c_str());
}

// LS-DYNA writes IT as digits: the units digit 0 to 3 selects 0, 1, 4 or 6
// temperature and flux words, a tens digit 1 adds a nodal mass-scaling word.
std::int64_t AddressHandler::sizeNND() const {
  const std::string where = kClass + "sizeNND";
  static constexpr std::int64_t temperatureWords[4] = {0, 1, 4, 6};
  const std::int64_t IT = header_.IT;
  // Leaves 0 to 3 and 10 to 13, which also keeps IT % 10 inside the four-entry table below.
  if (IT < 0 || IT > 13 || (IT > 3 && IT < 10))
    throw std::runtime_error(where + ":IT = '" + std::to_string(IT) + "' is not supported");
  std::int64_t flags = count_(header_.IU, "IU", where);
  flags = addCounts(flags, count_(header_.IV, "IV", where), where);
  flags = addCounts(flags, count_(header_.IA, "IA", where), where);
  // IT = 12 gives 4 + 1 = 5 words; IU, IV and IA all 1 in three dimensions add 9, so each node
  // takes 14.
  const std::int64_t perNode =
      addCounts(temperatureWords[IT % 10] + IT / 10, mulCounts(flags, d3plot::dim(header_), where), where);
  return mulCounts(count_(header_.NUMNP, "NUMNP", where), perNode, where);
}

// For each element kind, the number of elements times its values per element. SPH data is refused
// first, because this sum has no term for it.
std::int64_t AddressHandler::sizeENN() const {
  const std::string where = kClass + "sizeENN";
  requireNoSPH_(kClass + "sizeENN:Particle data not supported");
  std::int64_t n = mulCounts(nel8_(where), count_(d3plot::NV3D(header_), "NV3D", where), where);
  n = addCounts(n, mulCounts(count_(header_.NELT, "NELT", where), count_(header_.NV3DT, "NV3DT", where), where),
                where);
  n = addCounts(n, mulCounts(count_(header_.NEL2, "NEL2", where), count_(header_.NV1D, "NV1D", where), where),
                where);
  return addCounts(
      n, mulCounts(count_(header_.NEL4, "NEL4", where), count_(header_.NV2D, "NV2D", where), where), where);
}

// Not part of sizeStateBlock(), which refuses a database where both NT3D and NEL8 are nonzero; in
// those it accepts, this size is 0.
std::int64_t AddressHandler::sizeTHERMDATA() const {
  const std::string where = kClass + "sizeTHERMDATA";
  if (!extraHeader_) return 0;
  return mulCounts(nel8_(where), count_(extraHeader_->NT3D(), "NT3D", where), where);
}

// Control words that add words to every state which no reader here locates:
// such a database is refused, not read from shifted positions.
void AddressHandler::requireCountedStateWords_() const {
  const auto refuse = [](const char* what, const char* name, std::int64_t value) {
    throw std::runtime_error(
        kClass + "sizeStateBlock:" + what + " (" + name + " = " + std::to_string(value) +
        ") are not supported; they add words to every state that " + "this reader cannot locate");
  };
  // IDTDT is read digit by digit from the right: 1 stops at the first check, 10 at the second. It
  // stands in the main header, so it is tested before the return for a missing extra header.
  const std::int64_t idtdt = header_.IDTDT;
  if (idtdt % 10 != 0) refuse("nodal temperature change rates", "IDTDT", idtdt);
  if (idtdt / 10 % 10 != 0) refuse("nodal residual forces and moments", "IDTDT", idtdt);
  if (!extraHeader_) return;
  const d3plot::ExtraHeader& e = *extraHeader_;
  // Values tied to one element kind matter only if such elements exist; with NEL8 = 0, a nonzero
  // NT3D adds no words. The last three checks have no such condition.
  if (e.NT3D() != 0 && header_.NEL8 != 0) refuse("thermal values of solids", "NT3D", e.NT3D());
  if (e.SOLENG() != 0 && header_.NEL8 != 0) refuse("energies of solids", "SOLENG", e.SOLENG());
  if (e.TSHENG() != 0 && header_.NELT != 0) refuse("energies of thick shells", "TSHENG", e.TSHENG());
  if (e.BEMENG() != 0 && header_.NEL2 != 0) refuse("energies of beams", "BEMENG", e.BEMENG());
  if (e.KINENG() != 0) refuse("element kinetic energies", "KINENG", e.KINENG());
  if (e.PENOUT() != 0) refuse("contact penetrations", "PENOUT", e.PENOUT());
  if (e.ENGOUT() != 0) refuse("contact energies", "ENGOUT", e.ENGOUT());
}

// The distance in words from one state to the next, so a missing term would misplace the states
// after the first. Unsupported control words are refused before anything is summed.
std::int64_t AddressHandler::sizeStateBlock() const {
  const std::string where = kClass + "sizeStateBlock";
  requireCountedStateWords_();
  std::int64_t n = addCounts(sizeTIME(), count_(header_.NGLBV, "NGLBV", where), where);
  n = addCounts(n, sizeNND(), where);
  // The element words are part of every state, whatever the number of global values.
  n = addCounts(n, sizeENN(), where);

  // Option 1 adds a word per node, option 2 a word per element. With option 2, 10 solids, 20
  // shells and 5 beams add 35 words.
  switch (d3plot::MDLOPT(header_)) {
    case 1:
      n = addCounts(n, count_(header_.NUMNP, "NUMNP", where), where);
      break;
    case 2:
      n = addCounts(n, nel8_(where), where);
      n = addCounts(n, count_(header_.NELT, "NELT", where), where);
      n = addCounts(n, count_(header_.NEL4, "NEL4", where), where);
      n = addCounts(n, count_(header_.NEL2, "NEL2", where), where);
      break;
    default:
      break;
  }

  // A DES header without exactly one control block throws here; otherwise each particle adds NSEV
  // words.
  if (desHandler_) {
    const DESControlBlock& b = desStateBlock();
    n = addCounts(n, mulCounts(count_(b.NDESE, "NDESE", where), count_(b.NSEV, "NSEV", where), where), where);
  }
  return n;
}

// The error text tells a database without DES data from one with the wrong number of control
// blocks.
const DESControlBlock& AddressHandler::desStateBlock() const {
  if (!desHandler_ || desHandler_->numControlBlocks() != 1)
    throw std::runtime_error(desHandler_ ? desHandler_->blocksUnsupported(
                                               kClass + "sizeStateBlock:Only 1 DES State block is currently supported")
                                         : kClass + "desStateBlock: the database holds no DES data");
  return desHandler_->controlBlock(0);
}

// Several of these sizes can throw, so each line is flushed at once and those before the failure
// still appear. Sizes that need the path of the root are left out.
std::ostream& operator<<(std::ostream& os, const AddressHandler& a) {
  const auto line = [&os](const char* label, std::int64_t v) { os << label << v << '\n' << std::flush; };
  os << "AddressHandler:" << '\n';
  line("  -- wordSize()             = ", a.wordSize());
  line("  -- sizeHeader()           = ", a.sizeHeader());
  line("  -- sizeFluidMaterial()    = ", a.sizeFluidMaterial());
  line("  -- sizeNMSPH()            = ", a.sizeNMSPH());
  line("  -- sizeNPEFG()            = ", a.sizeNPEFG());
  line("  -- sizeNEL8()             = ", a.sizeNEL8());
  line("  -- sizeNND()              = ", a.sizeNND());
  line("  -- sizeENN()              = ", a.sizeENN());
  line("  -- sizeTHERMDATA()        = ", a.sizeTHERMDATA());
  line("  -- sizeTIME()             = ", a.sizeTIME());
  line("  -- sizeCoordinates()      = ", a.sizeCoordinates());
  line("  -- sizeConnectivityNEL8() = ", a.sizeConnectivityNEL8());
  line("  -- sizeConnectivityNELT() = ", a.sizeConnectivityNELT());
  line("  -- sizeConnectivityNEL2() = ", a.sizeConnectivityNEL2());
  line("  -- sizeConnectivityNEL4() = ", a.sizeConnectivityNEL4());
  line("  -- sizeGridSection()      = ", a.sizeGridSection());
  line("  -- sizeStateBlock()       = ", a.sizeStateBlock());
  if (a.desHandler()) os << *a.desHandler();
  return os;
}
