/*
 * Reads the DES geometry section of a root and turns its particle records into one series per
 * quantity. The constructor parses at once: parse_ admits only the supported layout and picks the
 * word type, then read_ fetches a two-word head and, sized by it, the rest. DESPersistentState
 * copies the finished records into columns.
 */
#include "d3plot/DESGeometry.h"

#include <stdexcept>
#include <string>

#include "d3plot/AddressHandler.h"
#include "d3plot/Counts.h"
#include "d3plot/DESHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/Unsupported.h"
#include "d3plot/Words.h"

namespace {
const char* const kWhere = "DESGeometryParser::parse_";
const char* const kSection = "DES geometry section";
}  // namespace

DESGeometryParser::DESGeometryParser(std::int64_t wordOffset, const std::filesystem::path& root,
                                     const AddressHandler& address)
    : ParserBase(address.wordSize()) {
  parse_(wordOffset, root, address);
}

void DESGeometryParser::parse_(std::int64_t wordOffset, const std::filesystem::path& root,
                               const AddressHandler& address) {
  const std::unique_ptr<DESHandler>& des = address.desHandler();
  if (!des) throw std::runtime_error(std::string(kWhere) + ":Invalid DESHandler");
  // Tested ahead of desStateBlock(), which would refuse this too but with a text about states.
  if (des->numControlBlocks() > 1)
    throw std::runtime_error(des->blocksUnsupported(std::string(kWhere) +
                                                    ":More than one control block detected (not supported)"));
  const DESControlBlock& block = address.desStateBlock();
  const auto require = [](const char* name, std::int64_t value, std::int64_t expected) {
    if (value != expected)
      throw std::runtime_error(d3plot::unsupported(
          std::string(kWhere) + ":" + name + " = '" + std::to_string(value) + "' cannot be handled currently",
          "Discrete-element geometry records of another layout", name, value));
  };
  // read_ steps through fixed records of five words, so a block that announces another layout must
  // stop here.
  require("NPEGP", block.NDEGP, 1);
  require("NGPV", block.NGPV, 2);
  require("NGEV", block.NGEV, 5);

  const d3plot::InputFile file(root);
  d3plot::withWordSize(wordSize_, [&](auto w) { read_<decltype(w)>(file, wordOffset, block.NDEGE); });
}

template <class W>
void DESGeometryParser::read_(const d3plot::InputFile& root, std::int64_t wordOffset, std::int64_t NDEGE) {
  using d3plot::addCounts;
  using d3plot::intWord;
  using d3plot::readSectionWords;
  using d3plot::requireCount;

  // The second head word gives the number of values in front of the records, so the section length
  // is unknown until it is read.
  const std::vector<char> head = readSectionWords(root, wordOffset, 2, W::size, kWhere, kSection);
  firstValue_ = intWord<W>(head.data(), 0);
  const std::int64_t n = requireCount(intWord<W>(head.data(), 1), "n", kWhere);
  requireCount(NDEGE, "NDEGE", kWhere);
  const std::int64_t recordWords = d3plot::mulCounts(NDEGE, 5, kWhere);
  // With n = 3 and NDEGE = 10 the section has 2 + 3 + 50 = 55 words, of which the second read
  // fetches 53.
  words_ = addCounts(addCounts(2, n, kWhere), recordWords, kWhere);

  // Values and records in one read, once both lengths are known to fit the file.
  const std::vector<char> body =
      readSectionWords(root, addCounts(wordOffset, 2, kWhere), words_ - 2, W::size, kWhere, kSection);
  values_.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) values_[static_cast<std::size_t>(i)] = intWord<W>(body.data(), i);

  // Skips the n integer values; the records follow without a gap.
  const char* records = body.data() + n * W::size;
  records_.resize(static_cast<std::size_t>(NDEGE));
  // Record 2 takes words 10 to 14: two integers, then three reals.
  for (std::int64_t r = 0; r < NDEGE; ++r) {
    DESGeometryRecord& rec = records_[static_cast<std::size_t>(r)];
    rec.node = intWord<W>(records, 5 * r);
    rec.partId = intWord<W>(records, 5 * r + 1);
    rec.radius = d3plot::realWord<W>(records, 5 * r + 2);
    rec.mass = d3plot::realWord<W>(records, 5 * r + 3);
    rec.inertia = d3plot::realWord<W>(records, 5 * r + 4);
  }
}

// Entry i of each series belongs to record i. The values are copied, so the parser may be
// destroyed afterwards.
DESPersistentState::DESPersistentState(const DESGeometryParser& geometry) {
  const auto records = geometry.data();
  nodes_.reserve(records.size());
  partIds_.reserve(records.size());
  radius_.reserve(records.size());
  mass_.reserve(records.size());
  inertia_.reserve(records.size());
  for (const DESGeometryRecord& r : records) {
    nodes_.push_back(r.node);
    partIds_.push_back(r.partId);
    radius_.push_back(r.radius);
    mass_.push_back(r.mass);
    inertia_.push_back(r.inertia);
  }
}
