#include "d3plot/TitleHandler.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "d3plot/FileAccess.h"
#include "d3plot/FileHandler.h"
#include "d3plot/Words.h"
#include "core/StringUtil.h"

namespace {

const std::string kClass = "TitleHandler::";

constexpr std::int64_t kTitleBytes = 72;
constexpr std::int64_t kHeaderTitleId = 90000;
constexpr std::int64_t kPartTitlesId = 90001;
constexpr std::int64_t kContactTitlesId = 90002;

std::string pastEnd(const std::string& where, const std::string& record) {
  return where + ": " + record + " reaches past the end of the title section";
}

// The 72 bytes of a title, cut at the first NUL and trimmed.
std::string titleText(const char* first) {
  const char* nul = static_cast<const char*>(std::memchr(first, '\0', kTitleBytes));
  std::string title(first, nul ? nul : first + kTitleBytes);
  return qdcore::utility::trim(title);
}

int decimalDigits(std::uint64_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

void printList(std::ostream& os, const char* label, const std::optional<std::vector<TitleEntry>>& list) {
  os << label;
  if (!list || list->empty()) {
    os << "(NONE)" << std::endl;
    return;
  }
  os << std::endl;
  int width = 1;
  for (const auto& e : *list) width = std::max(width, decimalDigits(static_cast<std::uint64_t>(e.id)));
  for (const auto& e : *list) {
    os << "     [mat-id:";
    const auto previous = os.width(width);
    os << e.id;
    os.width(previous);
    os << "] " << e.title << std::endl;
  }
}

}  // namespace

// The bytes of a title section, from its first end-of-file marker through its
// second, in memory or in the root; read in pieces.
struct TitleHandler::Section {
  std::int64_t bytes = 0;
  d3plot::ByteSource read;
  d3plot::StopCheck stop;

  template <class W>
  std::int64_t word(std::int64_t position) const {
    char w[W::size];
    read(position, W::size, w);
    return d3plot::intWord<W>(w, 0);
  }
  void check() const {
    if (stop) stop();
  }
};

TitleHandler::TitleHandler(const FileHandler& fileHandler, std::int64_t wordSize, const d3plot::StopCheck& stop,
                           std::optional<std::int64_t> maxPartTitles) {
  const d3plot::InputFile root(fileHandler.root());
  // Both markers included; FileHandler found them in order within the root.
  const std::int64_t words = fileHandler.eofPos2() - fileHandler.eofPos1() + 1;
  d3plot::withWordSize(wordSize, [&](auto word) {
    using W = decltype(word);
    const std::string where = kClass + "initialize_";
    d3plot::requireSectionWords(root, fileHandler.eofPos1(), words, W::size, where, "title section");
    const Section section{words * W::size, d3plot::bytesInFile(root, fileHandler.eofPos1() * W::size), stop};
    initialize_<W>(section, maxPartTitles);
  });
}

TitleHandler::TitleHandler(const std::vector<char>& section, std::int64_t wordSize) {
  const Section inMemory{static_cast<std::int64_t>(section.size()), d3plot::bytesInMemory(section.data()), {}};
  d3plot::withWordSize(wordSize, [&](auto word) { initialize_<decltype(word)>(inMemory, std::nullopt); });
}

template <class W>
void TitleHandler::initialize_(const Section& section, std::optional<std::int64_t> maxPartTitles) {
  const std::int64_t w = W::size;
  const std::int64_t bytes = section.bytes;
  if (bytes % w != 0 || bytes < 2 * w)
    throw std::runtime_error(kClass + "initialize_: the title section holds " + std::to_string(bytes) +
                             " bytes, not two or more words");
  // Byte position of the second end-of-file marker.
  const std::int64_t end = bytes - w;
  // The second marker right after the first: a section without records, not an identifier.
  if (end == w) return;

  std::int64_t p = w;
  for (;;) {
    const std::int64_t id = section.template word<W>(p);
    p += w;
    switch (id) {
      case kHeaderTitleId:
        headerTitle_ = readTitle_(section, p, end);
        break;
      case kPartTitlesId:
        partTitles_ = readTitleList_<W>(section, p, end, "part-title", maxPartTitles);
        break;
      case kContactTitlesId:
        contactTitles_ = readTitleList_<W>(section, p, end, "contact-title", std::nullopt);
        break;
      default:
        throw std::runtime_error(kClass + "initialize_: Unknown identifier '" + std::to_string(id) + "'.");
    }
    if (p + w >= end) break;
    section.check();
  }
}

// The 72 bytes at `pos`, cut at the first NUL and trimmed.
std::string TitleHandler::readTitle_(const Section& section, std::int64_t& pos, std::int64_t end) {
  if (end - pos < kTitleBytes)
    throw std::runtime_error(pastEnd(kClass + "readTitle_", "header-title record"));
  char bytes[kTitleBytes];
  section.read(pos, kTitleBytes, bytes);
  pos += kTitleBytes;
  return titleText(bytes);
}

template <class W>
std::vector<TitleEntry> TitleHandler::readTitleList_(const Section& section, std::int64_t& pos, std::int64_t end,
                                                     const char* recordName,
                                                     std::optional<std::int64_t> maxCount) {
  const std::string where = kClass + "readTitleList_";
  const std::string record = std::string(recordName) + " record";
  if (end - pos < W::size) throw std::runtime_error(pastEnd(where, record));
  const std::int64_t count = section.template word<W>(pos);
  if (count < 0)
    throw std::runtime_error(where + ": " + record + ": count '" + std::to_string(count) + "' is negative");
  if (maxCount && count > *maxCount)
    throw std::runtime_error(where + ": " + record + " of " + std::to_string(count) + " entries, the control words " +
                             "allow for " + std::to_string(*maxCount) + " parts (NMMAT, NUMMAT8 + NUMMAT2 + " +
                             "NUMMAT4 + NUMMATT)");
  pos += W::size;
  const std::int64_t entryBytes = W::size + kTitleBytes;
  if (count > (end - pos) / entryBytes)
    throw std::runtime_error(pastEnd(where, record + " of " + std::to_string(count) + " entries"));

  // The entries in pieces of at most one read chunk.
  const std::int64_t perPiece = d3plot::kWordChunkBytes / entryBytes;
  std::vector<char> piece;
  std::vector<TitleEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (std::int64_t first = 0; first < count; first += perPiece) {
    if (first > 0) section.check();
    const std::int64_t n = std::min(perPiece, count - first);
    piece.resize(static_cast<std::size_t>(n * entryBytes));
    section.read(pos, n * entryBytes, piece.data());
    pos += n * entryBytes;
    for (std::int64_t k = 0; k < n; ++k) {
      const char* entry = piece.data() + k * entryBytes;
      entries.push_back({d3plot::intWord<W>(entry, 0), titleText(entry + W::size)});
    }
  }
  return entries;
}

const std::string& TitleHandler::headerTitle() const {
  if (!headerTitle_) throw std::runtime_error(kClass + "headerTitle: No header title found!");
  return *headerTitle_;
}

const std::vector<TitleEntry>& TitleHandler::parts_() const {
  if (!partTitles_) throw std::runtime_error(kClass + "partTitleAt: No part titles available");
  return *partTitles_;
}

const std::vector<TitleEntry>& TitleHandler::contacts_() const {
  if (!contactTitles_) throw std::runtime_error(kClass + "contactTitleAt: No contact titles available");
  return *contactTitles_;
}

const std::string& TitleHandler::partTitleAt(std::size_t i) const { return parts_().at(i).title; }
std::int64_t TitleHandler::partIdAt(std::size_t i) const { return parts_().at(i).id; }
const std::string& TitleHandler::contactTitleAt(std::size_t i) const { return contacts_().at(i).title; }
std::int64_t TitleHandler::contactIdAt(std::size_t i) const { return contacts_().at(i).id; }

std::ostream& operator<<(std::ostream& os, const TitleHandler& th) {
  os << "Title/Part/Contact information:" << std::endl;
  os << "  -- Header: " << (th.headerTitle_ ? *th.headerTitle_ : std::string("(NONE)")) << std::endl;
  printList(os, "  -- Parts: ", th.partTitles_);
  printList(os, "  -- Contacts: ", th.contactTitles_);
  return os;
}
