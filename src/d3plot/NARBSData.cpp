/*
 * Loads the arbitrary-numbering section of the root into eight integer arrays and prints a summary
 * of them. The constructor locates the section behind the geometry, selects the word type and runs
 * readHeader_ before readArrays_, because the start and lengths of the arrays come from the
 * decoded header.
 */
#include "d3plot/NARBSData.h"

#include <algorithm>
#include <string>

#include "d3plot/AddressHandler.h"
#include "d3plot/Counts.h"
#include "d3plot/FileAccess.h"
#include "d3plot/Words.h"

namespace {

const std::string kClass = "NARBSData::";

const char* const kSection = "arbitrary-numbering section";
}

NARBSData::NARBSData(const std::filesystem::path& root, const AddressHandler& address)
    : ParserBase(address.wordSize()) {
  const d3plot::InputFile file(root);
  const std::int64_t start =
      d3plot::addCounts(address.offsetGridSection(root), address.sizeGridSection(), kClass + "NARBSData");
  d3plot::withWordSize(wordSize_, [&](auto w) {
    using W = decltype(w);
    readHeader_<W>(file, start, address.header().NMMAT);
    readArrays_<W>(file, start);
  });
}

template <class W>
void NARBSData::readHeader_(const d3plot::InputFile& root, std::int64_t start, std::int64_t controlNMMAT) {
  const std::string where = kClass + "readHeader_";
  // The 10 words every header has; NSORT < 0 announces 6 more.
  std::vector<char> bytes = d3plot::readSectionWords(root, start, 10, W::size, where, kSection);
  // Zero-filled, so that words 10 to 15 are defined when the file has only the short header.
  std::int64_t words[16] = {};
  for (std::int64_t i = 0; i < 10; ++i) words[i] = d3plot::intWord<W>(bytes.data(), i);
  // The extra words are requested only once NSORT is known; asking for 16 at once could run past
  // the end of a root with a short section.
  if (words[0] < 0) {
    bytes = d3plot::readSectionWords(root, start + 10, 6, W::size, where, kSection);
    for (std::int64_t i = 0; i < 6; ++i) words[10 + i] = d3plot::intWord<W>(bytes.data(), i);
  }
  header_ = decodeNARBSHeader(words, controlNMMAT, where.c_str());
}

template <class W>
void NARBSData::readArrays_(const d3plot::InputFile& root, std::int64_t start) {
  const std::string where = kClass + "readArrays_";
  // One read covers all eight arrays. arrayWords is the sum of the counts taken below, so the
  // calls use up the buffer exactly.
  const std::vector<char> bytes = d3plot::readSectionWords(
      root, d3plot::addCounts(start, header_.numEntries, where), header_.arrayWords, W::size, where, kSection);
  std::int64_t next = 0;
  // next runs on from call to call, so the calls must keep the order of the arrays in the file.
  // With NSORTD 4 and NSORTH 2, NUSERN gets words 0 to 3 and NUSERH words 4 and 5.
  const auto take = [&](std::vector<std::int64_t>& array, std::int64_t count) {
    array.resize(static_cast<std::size_t>(count));
    for (auto& v : array) v = d3plot::intWord<W>(bytes.data(), next++);
  };
  take(NUSERN_, header_.NSORTD);
  take(NUSERH_, header_.NSORTH);
  take(NUSERB_, header_.NSORTB);
  take(NUSERS_, header_.NSORTS);
  take(NUSERT_, header_.NSORTT);
  take(NORDER_, header_.NMMAT);
  take(NSRMU_, header_.NMMAT);
  take(NSRMP_, header_.NMMAT);
}

std::ostream& operator<<(std::ostream& os, const NARBSData& n) {
  os << "NARBSData: " << '\n' << std::flush;
  os << n.header();
  os << '\n' << std::flush;
  const auto line = [&os](const char* label, const std::vector<std::int64_t>& a) {
    // An empty array counts as sorted, and so do equal neighbours.
    os << label << a.size() << ", isSorted = " << (std::is_sorted(a.begin(), a.end()) ? 1 : 0) << '\n' << std::flush;
  };
  line("NUSERN: size = ", n.NUSERN());
  line("NUSERH: size = ", n.NUSERH());
  line("NUSERB: size = ", n.NUSERB());
  line("NUSERS: size = ", n.NUSERS());
  line("NUSERT: size = ", n.NUSERT());
  line("NORDER: size = ", n.NORDER());
  line("NSRMU:  size = ", n.NSRMU());
  line("NSRMP:  size = ", n.NSRMP());
  return os;
}
