#include "d3plot/HeaderParser.h"

#include <fstream>
#include <stdexcept>

#include "d3plot/DESHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/Words.h"
#include "io/core/StringUtil.h"

namespace d3plot {

namespace {

constexpr std::int64_t kControlWords = 64;

InputFile openRoot(const std::filesystem::path& root) {
  try {
    return InputFile(root);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("d3plot::HeaderParser::Could not open file!");
  }
}

bool isAsciiAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

HeaderParser::HeaderParser(const std::filesystem::path& root) : ParserBase(-1) {
  const InputFile file = openRoot(root);
  wordSize_ = 4;
  readHeader_<Word4>(file);
  if (!isValid_(*header_)) {
    wordSize_ = 8;
    readHeader_<Word8>(file);
  }
  if (!isValid_(*header_)) {
    const std::string dbg = root.string() + "_dbg.txt";
    std::ofstream{dbg, std::ios::out | std::ios::trunc};
    throw std::runtime_error("HeaderParser::HeaderParser::cannot determine word-size." + std::string("Check file: ") +
                             dbg);
  }
  if (header_->EXTRA != 0) withWordSize(wordSize_, [&](auto w) { readExtraHeader_<decltype(w)>(file); });
  if (header_->NPEFG != 0) parseDesData_(root);
}

HeaderParser::~HeaderParser() = default;

// A root too short for 64 control words of this size leaves them 0, which
// fails the plausibility test.
template <class W>
void HeaderParser::readHeader_(const InputFile& root) {
  header_ = std::make_unique<Header>(W::size);
  if (root.size() < kControlWords * W::size) return;
  const std::vector<char> bytes = root.read(0, kControlWords * W::size);
  const char* b = bytes.data();
  Header& h = *header_;
  h.title.assign(b, static_cast<std::size_t>(10 * W::size));
  h.runtime = intWord<W>(b, 10);
  h.INUM = intWord<W>(b, 11);
  h.sourceVersion = intWord<W>(b, 12);
  h.releaseNumber.assign(b + 13 * W::size, 4);
  h.version = realWord<W>(b, 14);
  for (std::int64_t i = 15; i < kControlWords; ++i) h.setWord(i, intWord<W>(b, i));
}

bool HeaderParser::isValid_(const Header& h) {
  const bool version = h.version > 900.0 && h.version < 1000.0;
  const bool inum = (h.INUM >= 1 && h.INUM <= 26) || (h.INUM >= 1001 && h.INUM <= 1026);
  int alnum = 0;
  for (char c : h.releaseNumber) alnum += isAsciiAlnum(c) ? 1 : 0;
  return version && inum && alnum >= 3;
}

template <class W>
void HeaderParser::readExtraHeader_(const InputFile& root) {
  const std::vector<char> bytes = root.read(kControlWords * W::size, ExtraHeader::size * W::size);
  auto extra = std::make_unique<ExtraHeader>();
  for (std::int64_t i = 0; i < ExtraHeader::size; ++i)
    extra->values[static_cast<std::size_t>(i)] = intWord<W>(bytes.data(), i);
  extraHeader_ = std::move(extra);
}

void HeaderParser::parseDesData_(const std::filesystem::path& root) {
  std::ifstream in(root, std::ios::in | std::ios::binary);
  if (!in) throw std::runtime_error("d3plot::HeaderParser::parseDesData_:Could not open file!");
  const std::int64_t words = extraHeader_ ? kControlWords + ExtraHeader::size : kControlWords;
  in.seekg(static_cast<std::streamoff>(words * wordSize_));
  desHandler_ = std::make_unique<DESHandler>(wordSize_, header_->NPEFG, in, root.string());
}

std::string HeaderParser::title() const {
  const std::string& t = header_->title;
  return qdcore::utility::trim(t.substr(0, t.find('\0')));
}

std::string HeaderParser::releaseNumber() const { return d3plot::releaseNumber(*header_); }

std::ostream& operator<<(std::ostream& os, const HeaderParser& p) {
  os << "H E A D E R   D A T A" << std::endl;
  os << "---------------------" << std::endl;
  os << p.header() << std::endl;
  if (p.extraHeader()) {
    os << "E X T R A   H E A D E R   D A T A" << std::endl;
    os << "---------------------------------" << std::endl;
    os << *p.extraHeader() << std::endl;
  }
  return os;
}

}  // namespace d3plot
