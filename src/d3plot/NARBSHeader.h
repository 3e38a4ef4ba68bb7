#pragma once
// Header of the arbitrary-numbering (NARBS) section: 10 words, or 16 when
// NSORT is negative, followed by the user-number arrays whose lengths it gives.
#include <cstdint>
#include <ostream>

struct NARBSHeader {
  std::int64_t numEntries = 10;  // header words in the file, 10 or 16
  std::int64_t NSORT = 0;
  std::int64_t NSRH = 0;
  std::int64_t NSRB = 0;
  std::int64_t NSRS = 0;
  std::int64_t NSRT = 0;
  std::int64_t NSORTD = 0;  // length of NUSERN (nodes)
  std::int64_t NSORTH = 0;  // length of NUSERH (solids)
  std::int64_t NSORTB = 0;  // length of NUSERB (beams)
  std::int64_t NSORTS = 0;  // length of NUSERS (shells)
  std::int64_t NSORTT = 0;  // length of NUSERT (thick shells)
  std::int64_t NSRMA = 0;   // words 10 to 15 exist only in the 16-word header
  std::int64_t NSRMU = 0;
  std::int64_t NSRMP = 0;
  std::int64_t NSRTM = 0;
  std::int64_t NUMRBS = 0;
  std::int64_t NMMAT = 0;       // length of NORDER, NSRMU and NSRMP
  std::int64_t arrayWords = 0;  // NSORTD + ... + NSORTT + 3 * NMMAT
  std::int64_t totalWords = 10; // numEntries + arrayWords
};

// The header from its raw words (`words` holds at least 16 values; words 10
// to 15 are used only when NSORT is negative) and the control word NMMAT.
// Fails, naming `what`, when an array length is negative or the section
// length does not fit into 64 bits.
NARBSHeader decodeNARBSHeader(const std::int64_t* words, std::int64_t controlNMMAT, const char* what);

// Section length in words of a header with the given header size and array
// lengths; fails, naming `what`, on a negative length or an overflow.
std::int64_t narbsSectionWords(const NARBSHeader& h, const char* what);

std::ostream& operator<<(std::ostream& os, const NARBSHeader& h);
