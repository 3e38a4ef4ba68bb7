/*
 * Decides the word size of a d3plot root by decoding its first 64 words, first as 4-byte words
 * and, if that reading is implausible, as 8-byte words. With the size fixed, the constructor reads
 * the extra control words and then the discrete-element data, each only when the control words
 * call for it. The order matters: both steps need the word size, and the second also needs to know
 * whether extra words were read. If neither reading is plausible, the exception tells the user
 * what the file seems to be.
 */
#include "d3plot/HeaderParser.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "d3plot/DESHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/Words.h"
#include "core/StringUtil.h"

namespace d3plot {

namespace {

// The class as its error texts name it; some texts leave the namespace out.
const std::string kName = "HeaderParser";
const std::string kClass = "d3plot::" + kName;

constexpr std::int64_t kControlWords = 64;

InputFile openRoot(const std::filesystem::path& root) {
  try {
    return InputFile(root);
  } catch (const OpenError& e) {
    throw std::runtime_error(kClass + "::Could not open file! '" + root.string() +
                             "': " + e.reason());
  }
}

// Unlike std::isalnum, this does not depend on the locale and accepts a negative char, which raw
// file bytes can produce.
bool isAsciiAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Femzip output is known by its name only: its content is not looked into.
void refuseCompressed(const std::filesystem::path& root) {
  std::string extension = root.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".fz")
    throw std::runtime_error(
        kClass + ": '" + root.string() +
        "' is a femzip-compressed d3plot file (name ending in .fz), which cannot be read. "
        "Uncompress it with the femzip tools and pass the uncompressed root file instead.");
}

// The root named by the file name without its trailing digits; empty when the
// name ends in no digit or nothing is left.
std::filesystem::path rootOfFamilyFile(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // For d3plot01 the last non-digit is at index 5, which gives d3plot. For d3plot it is the final
  // character and for 0001 there is none, so both give an empty path.
  const std::size_t end = name.find_last_not_of("0123456789");
  if (end == std::string::npos || end + 1 == name.size()) return {};
  return file.parent_path() / name.substr(0, end + 1);
}

std::string decoded(const Header& h) {
  return "version " + fmt::format("{:g}", h.version) + ", INUM " + std::to_string(h.INUM);
}

const char* const kPassRoot =
    "Pass the root file of the d3plot database (the file whose name has no digits appended, "
    "as LS-DYNA writes it: d3plot).";

}  // namespace

HeaderParser::HeaderParser(const std::filesystem::path& root) : ParserBase(-1) {
  const InputFile file = openRoot(root);
  refuseCompressed(root);
  wordSize_ = 4;
  readHeader_<Word4>(file);
  // In an 8-byte root the 4-byte reading takes the version from byte 14 x 4 = 56, which still lies
  // in the 80-byte title, so the test then judges title text and normally fails.
  if (!isValid_(*header_)) {
    // The next readHeader_ replaces *header_, so the first reading is copied for the error text.
    const Header fourByte = *header_;
    wordSize_ = 8;
    readHeader_<Word8>(file);
    if (!isValid_(*header_))
      throw std::runtime_error(kName + "::HeaderParser::cannot determine word-size. " +
                               notARoot_(root, file.size(), fourByte, *header_));
  }
  if (header_->EXTRA != 0) withWordSize(wordSize_, [&](auto w) { readExtraHeader_<decltype(w)>(file); });
  if (header_->NPEFG != 0) parseDesData_(root);
}

// Nothing is written beside the file: the explanation is all there is.
std::string HeaderParser::notARoot_(const std::filesystem::path& file, std::int64_t size,
                                    const Header& fourByte, const Header& eightByte) {
  const std::string name = "'" + file.string() + "'";
  // A plausible root beside the file is looked for before the size is tested, so an empty d3plot01
  // next to a good d3plot is still reported as a family file.
  const std::filesystem::path familyRoot = rootOfFamilyFile(file);
  if (!familyRoot.empty() && looksLikeRoot_(familyRoot))
    return name + " is a family file of the d3plot database '" + familyRoot.string() +
           "': it holds states only, no control words. Pass the root file '" + familyRoot.string() +
           "' instead.";
  if (size == 0) return name + " is empty: it is no d3plot root file. " + kPassRoot;
  std::string text = name + " (" + std::to_string(size) +
                     " bytes) is no d3plot root file: its first words are no d3plot control words " +
                     "(read as 4-byte words: " + decoded(fourByte) + "; as 8-byte words: " + decoded(eightByte) +
                     "). ";
  if (!familyRoot.empty())
    text += "If it is a family file, its root file '" + familyRoot.string() + "' is missing or damaged. ";
  return text + kPassRoot;
}

bool HeaderParser::looksLikeRoot_(const std::filesystem::path& path) {
  try {
    const InputFile file(path);
    return isValid_(decodeHeader_<Word4>(file)) || isValid_(decodeHeader_<Word8>(file));
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Defined here because destroying the unique_ptr to DESHandler needs the complete type, which the
// header only declares.
HeaderParser::~HeaderParser() = default;

// A root too short for 64 control words of this size leaves them 0, which
// fails the plausibility test.
template <class W>
Header HeaderParser::decodeHeader_(const InputFile& root) {
  Header h(W::size);
  if (root.size() < kControlWords * W::size) return h;
  const std::vector<char> bytes = root.read(0, kControlWords * W::size);
  const char* b = bytes.data();
  h.title.assign(b, static_cast<std::size_t>(10 * W::size));
  h.runtime = intWord<W>(b, 10);
  h.INUM = intWord<W>(b, 11);
  h.sourceVersion = intWord<W>(b, 12);
  // Four bytes in either word size; with 8-byte words the second half of word 13 is ignored.
  h.releaseNumber.assign(b + 13 * W::size, 4);
  h.version = realWord<W>(b, 14);
  for (std::int64_t i = 15; i < kControlWords; ++i) h.setWord(i, intWord<W>(b, i));
  return h;
}

template <class W>
void HeaderParser::readHeader_(const InputFile& root) {
  header_ = std::make_unique<Header>(decodeHeader_<W>(root));
}

// All three tests must hold. The limits 900 and 1000 are themselves excluded, and a NaN version
// fails both comparisons. A release number of "R12" plus a NUL has three alphanumeric characters
// and passes.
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
  if (!in)
    throw std::runtime_error(kClass + "::parseDesData_:Could not open file! '" + root.string() +
                             "': " + std::strerror(errno));
  // The data starts right behind the control words: at byte 64 x 4 = 256 in a 4-byte root without
  // extra words, at byte 128 x 8 = 1024 in an 8-byte root with them. extraHeader_ must therefore
  // be settled before this runs.
  const std::int64_t words = extraHeader_ ? kControlWords + ExtraHeader::size : kControlWords;
  in.seekg(static_cast<std::streamoff>(words * wordSize_));
  // The stream is local and closes on return, so it can serve DESHandler during construction only.
  desHandler_ = std::make_unique<DESHandler>(wordSize_, header_->NPEFG, in, root.string());
}

std::string HeaderParser::title() const {
  const std::string& t = header_->title;
  // Without a NUL, find gives npos and substr keeps the full title. The cut comes before the trim,
  // since characters behind the NUL would otherwise shield the blanks in front of it.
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
