/*
 * Decodes the raw header words of the arbitrary-numbering section and derives the section's length
 * from them. decodeNARBSHeader selects the short or long form by the sign of NSORT and lets
 * narbsSectionWords check and add up the lengths, so a header it returns has consistent totals.
 */
#include "d3plot/NARBSHeader.h"

#include <string>

#include "d3plot/Counts.h"

std::int64_t narbsSectionWords(const NARBSHeader& h, const char* what) {
  using d3plot::addCounts;
  using d3plot::mulCounts;
  using d3plot::requireCount;
  const std::string where = what;
  // Each length is checked before it joins the sum, since a negative one could cancel a positive
  // one and leave a plausible total. With 10 header words, NSORTD 4, NSORTH 2, NMMAT 3 and the
  // rest 0, the result is 10 + 4 + 2 + 3 * 3 = 25.
  std::int64_t n = requireCount(h.numEntries, "numEntries", where);
  n = addCounts(n, requireCount(h.NSORTD, "NSORTD", where), where);
  n = addCounts(n, requireCount(h.NSORTH, "NSORTH", where), where);
  n = addCounts(n, requireCount(h.NSORTB, "NSORTB", where), where);
  n = addCounts(n, requireCount(h.NSORTS, "NSORTS", where), where);
  n = addCounts(n, requireCount(h.NSORTT, "NSORTT", where), where);
  return addCounts(n, mulCounts(3, requireCount(h.NMMAT, "NMMAT", where), where), where);
}

NARBSHeader decodeNARBSHeader(const std::int64_t* words, std::int64_t controlNMMAT, const char* what) {
  NARBSHeader h;
  h.NSORT = words[0];
  h.NSRH = words[1];
  h.NSRB = words[2];
  h.NSRS = words[3];
  h.NSRT = words[4];
  h.NSORTD = words[5];
  h.NSORTH = words[6];
  h.NSORTB = words[7];
  h.NSORTS = words[8];
  h.NSORTT = words[9];
  if (h.NSORT < 0) {
    h.numEntries = 16;
    h.NSRMA = words[10];
    h.NSRMU = words[11];
    h.NSRMP = words[12];
    h.NSRTM = words[13];
    h.NUMRBS = words[14];
    h.NMMAT = words[15];
  } else {
    h.numEntries = 10;
    // The short header has no NMMAT word, so the control value sizes the part arrays; NSRMA to
    // NUMRBS stay 0.
    h.NMMAT = controlNMMAT;
  }
  // Needs numEntries and NMMAT set, as both enter the total.
  h.totalWords = narbsSectionWords(h, what);
  h.arrayWords = h.totalWords - h.numEntries;
  return h;
}

std::ostream& operator<<(std::ostream& os, const NARBSHeader& h) {
  const auto line = [&os](const char* label, std::int64_t v) { os << label << v << '\n' << std::flush; };
  line("numEntries = ", h.numEntries);
  line("NSORT      = ", h.NSORT);
  line("NSRH       = ", h.NSRH);
  line("NSRB       = ", h.NSRB);
  line("NSRS       = ", h.NSRS);
  line("NSRT       = ", h.NSRT);
  line("NSORTD     = ", h.NSORTD);
  line("NSORTH     = ", h.NSORTH);
  line("NSORTB     = ", h.NSORTB);
  line("NSORTS     = ", h.NSORTS);
  line("NSORTT     = ", h.NSORTT);
  line("NSRMA      = ", h.NSRMA);
  line("NSRMU      = ", h.NSRMU);
  line("NSRMP      = ", h.NSRMP);
  line("NSRTM      = ", h.NSRTM);
  line("NUMRBS     = ", h.NUMRBS);
  line("NMMAT      = ", h.NMMAT);
  return os;
}
