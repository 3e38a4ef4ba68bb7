/*
 * Decodes the header of discrete-element data: the version digits packed in NPEFG, then the
 * control blocks and their variable tables from a stream. The DESHandler constructor does all of
 * it, so an object that exists is fully read. readBlocks_ picks the word type and readBlocksAs_
 * consumes the words strictly in file order, making a DESVariable of each type word and name. The
 * stream operators print the result for inspection.
 */
#include "d3plot/DESHandler.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "d3plot/Counts.h"
#include "d3plot/FileAccess.h"
#include "d3plot/RecordReader.h"
#include "d3plot/Unsupported.h"
#include "d3plot/Words.h"

namespace {

const std::string kClass = "DESHandler::";

// DESVariable casts a decimal digit to the enumeration, so a value may match none of the cases; it
// then reaches the return after the switch.
const char* name(DESFlag_F f) {
  switch (f) {
    case DESFlag_F::INTEGER: return "INTEGER";
    case DESFlag_F::REAL: return "REAL";
    case DESFlag_F::COMPLEX: return "COMPLEX";
    case DESFlag_F::INTEGER_ARRAY: return "INTEGER_ARRAY";
    case DESFlag_F::REAL_ARRAY: return "REAL_ARRAY";
    case DESFlag_F::COMPLEX_ARRAY: return "COMPLEX_ARRAY";
    case DESFlag_F::COMBINED: return "COMBINED";
    case DESFlag_F::NOT_SET: return "NOT_SET";
  }
  return "DESFlag_F::UNKNOWN";
}

const char* name(DESFlag_T t) {
  switch (t) {
    case DESFlag_T::SCALAR: return "SCALAR";
    case DESFlag_T::GLOBAL_VECTOR: return "GLOBAL_VECTOR";
    case DESFlag_T::GLOBAL_TENSOR: return "GLOBAL_TENSOR";
    case DESFlag_T::LOCAL_VECTOR: return "LOCAL_VECTOR";
    case DESFlag_T::LOCAL_TENSOR: return "LOCAL_TENSOR";
    case DESFlag_T::ARRAY_DATA: return "ARRAY_DATA";
    case DESFlag_T::NOT_SET: return "NOT_SET";
  }
  return "DESFlag_T::UNKNOWN";
}

const std::string kWhere = kClass + "readBlocks_";

}  // namespace

std::ostream& operator<<(std::ostream& os, DESFlag_F f) { return os << name(f); }
std::ostream& operator<<(std::ostream& os, DESFlag_T t) { return os << name(t); }

std::string to_string(DESFlag_F f) {
  std::ostringstream s;
  s << f;
  return s.str();
}

std::string to_string(DESFlag_T t) {
  std::ostringstream s;
  s << t;
  return s.str();
}

// Splits the type word into decimal fields from the right: one digit each for F, T and C, three
// for GGG, the rest for UNUSED. 12345678 gives F 8, T 7, C 6, GGG 345 and UNUSED 12.
DESVariable::DESVariable(std::int64_t code, std::string name) : code_(code), name_(std::move(name)) {
  // Digits of |code|, units first; the magnitude is taken unsigned so that
  // the most negative word has one too.
  std::uint64_t rest = code < 0 ? 0 - static_cast<std::uint64_t>(code) : static_cast<std::uint64_t>(code);
  std::vector<std::int64_t> digits;
  for (; rest != 0; rest /= 10) digits.push_back(static_cast<std::int64_t>(rest % 10));
  // Zero yields no digits, and digits[0] below needs at least one.
  if (digits.empty()) throw std::out_of_range("DESVariable::DESVariable:type word 0 has no data form");

  F_ = static_cast<DESFlag_F>(digits[0]);
  // A shorter word leaves the missing fields at their initial values.
  if (digits.size() >= 2) T_ = static_cast<DESFlag_T>(digits[1]);
  if (digits.size() >= 3) C_ = digits[2];
  if (digits.size() >= 4) {
    GGG_ = 0;
    // Runs from the highest digit down to index 3, which restores the reading order; a four-digit
    // word uses index 3 alone.
    for (std::size_t k = std::min<std::size_t>(digits.size(), 6); k-- > 3;) GGG_ = 10 * GGG_ + digits[k];
  }
  if (digits.size() >= 7) {
    UNUSED_ = 0;
    for (std::size_t k = digits.size(); k-- > 6;) UNUSED_ = 10 * UNUSED_ + digits[k];
  }
}

std::ostream& operator<<(std::ostream& os, const DESVariable& v) {
  return os << fmt::format("{:>8s}: F:{:>14s}, T:{:>14s}, C:{:>2d}, GGG:{:>3d}, [UNUSED: {:>5d}] | F:{:d}", v.name(),
                           to_string(v.F()), to_string(v.T()), v.C(), v.GGG(), v.UNUSED(), v.code());
}

// A version 1 header has no BDID word, so that line then shows the member's initial value.
std::ostream& operator<<(std::ostream& os, const DESControlBlock& b) {
  os << fmt::format("NDEGP: {:>8d}\n", b.NDEGP) << fmt::format("NDEGE: {:>8d}\n", b.NDEGE)
     << fmt::format("NDESP: {:>8d}\n", b.NDESP) << fmt::format("NDESE: {:>8d}\n", b.NDESE)
     << fmt::format("NGPV : {:>8d}\n", b.NGPV) << fmt::format("NGEV : {:>8d}\n", b.NGEV)
     << fmt::format("NSPV : {:>8d}\n", b.NSPV) << fmt::format("NSEV : {:>8d}\n", b.NSEV)
     << fmt::format("BDID : {:>8d}\n", b.BDID);
  for (const auto& v : b.variables) os << v << '\n' << std::flush;
  return os;
}

// NPEFG packs three numbers: 2001000 means version 2, subversion 1 and no airbag gases. Version,
// gases and word size are checked before the stream is touched, because the version sets the block
// length and the word size sets how words are decoded.
DESHandler::DESHandler(std::int64_t wordSize, std::int64_t NPEFG, std::istream& in, const std::string& source)
    : ParserBase(wordSize), NPEFG_(NPEFG), VERSION_(NPEFG / 1000000) {
  if (VERSION_ != 1 && VERSION_ != 2)
    throw std::runtime_error(d3plot::unsupported(
        kClass + "DESHandler:version '" + std::to_string(VERSION_) + "' not supported!",
        "Discrete-element particles of header versions other than 1 and 2", "NPEFG", NPEFG));
  NPARTGAS_ = NPEFG % 1000;
  if (NPARTGAS_ != 0)
    throw std::runtime_error(
        d3plot::unsupported(kClass + "DESHandler::airbags are not supported currently!",
                            "Airbag particle gases", "NPEFG", NPEFG));
  SUBVER_ = (NPEFG / 1000) % 1000;
  if (wordSize_ != 4 && wordSize_ != 8) throw std::runtime_error(kClass + "DESHandler::invalid word size!");
  // Keeps the number of words consumed, which is known only after the variable tables have been
  // read.
  words_ = readBlocks_(in, source);
}

// The caller supplies the text in front; the number of blocks held is reported as NDEDB.
std::string DESHandler::blocksUnsupported(const std::string& text) const {
  return d3plot::unsupported(text, "Discrete-element data in other than exactly one control block", "NDEDB",
                             static_cast<std::int64_t>(blocks_.size()));
}

std::int64_t DESHandler::readBlocks_(std::istream& in, const std::string& source) {
  return d3plot::withWordSize(wordSize_, [&](auto w) { return readBlocksAs_<decltype(w)>(in, source); });
}

template <class W>
std::int64_t DESHandler::readBlocksAs_(std::istream& in, const std::string& source) {
  using d3plot::requireCount;
  d3plot::StreamWords reader(in, W::size, source, kWhere, "DES header data");
  const std::int64_t blockWords = VERSION_ == 1 ? 8 : 16;

  const std::vector<char> first = reader.read(1);
  const std::int64_t NDEDB =
      requireCount(d3plot::RecordReader(first.data(), W::size, kWhere).integer<W>(), "NDEDB", kWhere);
  // The heads of all announced blocks are demanded before memory is reserved for them: 3 blocks of
  // version 2 ask for 48 words.
  reader.require(d3plot::mulCounts(NDEDB, blockWords, kWhere));
  blocks_.reserve(static_cast<std::size_t>(NDEDB));

  for (std::int64_t b = 0; b < NDEDB; ++b) {
    // The whole head is consumed even though version 2 uses only 9 of its 16 words; a shorter read
    // would shift all that follows.
    const std::vector<char> headBytes = reader.read(blockWords);
    d3plot::RecordReader head(headBytes.data(), blockWords * W::size, kWhere);
    DESControlBlock& block = blocks_.emplace_back();
    // The order of this list is the order of the words in the file.
    for (std::int64_t* count : {&block.NDEGP, &block.NDEGE, &block.NDESP, &block.NDESE, &block.NGPV, &block.NGEV,
                                &block.NSPV, &block.NSEV})
      *count = head.integer<W>();
    if (VERSION_ == 2) block.BDID = head.integer<W>();

    // n is the number of variables of the block, summed over its four groups. Each count is
    // checked by itself, so a negative one cannot hide in the sum.
    std::int64_t n = requireCount(block.NGPV, "NGPV", kWhere);
    n = d3plot::addCounts(n, requireCount(block.NGEV, "NGEV", kWhere), kWhere);
    n = d3plot::addCounts(n, requireCount(block.NSPV, "NSPV", kWhere), kWhere);
    n = d3plot::addCounts(n, requireCount(block.NSEV, "NSEV", kWhere), kWhere);
    // Without variables no table follows, and the next word belongs to the next block.
    if (n == 0) continue;

    // The table holds n type words, then n names of 8 words each: 7 variables take 7 + 56 = 63
    // words.
    const std::vector<char> dataBytes = reader.read(d3plot::mulCounts(n, 9, kWhere));
    d3plot::RecordReader data(dataBytes.data(), static_cast<std::int64_t>(dataBytes.size()), kWhere);
    const std::vector<std::int64_t> types = data.integers<W>(n);
    const std::vector<std::int64_t> names = data.integers<W>(n, 8);
    block.variables.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) {
      std::string varName(8, ' ');
      for (std::int64_t c = 0; c < 8; ++c) {
        // Each word carries one character in its low byte, so name k starts at word 8 * k. Blanks
        // become underscores, padding included: "ab" padded with blanks to 8 characters reads
        // "ab______".
        const char ch = static_cast<char>(names[static_cast<std::size_t>(8 * k + c)] & 0xFF);
        varName[static_cast<std::size_t>(c)] = ch == ' ' ? '_' : ch;
      }
      block.variables.emplace_back(types[static_cast<std::size_t>(k)], std::move(varName));
    }
  }
  return reader.wordsRead();
}

std::ostream& operator<<(std::ostream& os, const DESHandler& h) {
  const std::string eq(68, '='), dash(68, '-');
  os << eq << '\n' << "DESHandler <BEGIN>" << '\n' << dash << '\n';
  os << fmt::format("NPEFG   : {:>8d}\n", h.NPEFG()) << fmt::format("VERSION : {:>8d}\n", h.VERSION())
     << fmt::format("NPARTGAS: {:>8d}\n", h.NPARTGAS()) << fmt::format("SUBVER  : {:>8d}\n", h.SUBVER())
     << fmt::format("NDEDB   : {:>8d}\n", h.numControlBlocks());
  // Blocks are numbered from 0, matching the index that controlBlock() takes.
  for (std::size_t i = 0; i < h.numControlBlocks(); ++i) {
    os << fmt::format("[DES CONTROL BLOCK {:>2d} <BEGIN>]\n", i);
    os << h.controlBlock(i);
    os << fmt::format("[DES CONTROL BLOCK {:>2d} <END>]\n", i);
  }
  os << dash << '\n' << "DESHandler <END>" << '\n' << eq << '\n';
  return os;
}
