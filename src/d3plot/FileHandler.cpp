/*
 * Finds the files of a family on disk, notes their sizes and reports holes in their numbering. The
 * constructor drives everything: scanDirectory builds files_, familyGaps reads that finished list,
 * then the sizes are taken and the root is searched for its first two end-of-file markers. files_
 * and fileSizes_ run in parallel, so one index serves both. The gap text relies on the order
 * scanDirectory sorts into, with the root at index 0.
 */
#include "d3plot/FileHandler.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "d3plot/EOFHandler.h"
#include "d3plot/Words.h"

namespace d3plot {

namespace {

// True for an empty string as well, which is how the root itself passes the suffix test in
// scanDirectory.
bool allDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Family order of two digit suffixes: the root's empty suffix first, then by
// numeric value ("2" before "10"), equal values by their text ("01" before "1").
bool suffixBefore(const std::string& a, const std::string& b) {
  const auto significant = [](const std::string& s) {
    const auto nz = s.find_first_not_of('0');
    return nz == std::string::npos ? std::string{} : s.substr(nz);
  };
  if (a.empty() != b.empty()) return a.empty();
  const std::string va = significant(a), vb = significant(b);
  // Without leading zeros the longer string is the larger number, so length and then text give
  // numeric order without a conversion that could overflow: "9" sorts before "10", and "010" ties
  // with "10" until the last line decides.
  if (va.size() != vb.size()) return va.size() < vb.size();
  if (va != vb) return va < vb;
  return a < b;
}

// The value of a digit suffix; none when it has more than 18 significant digits.
std::optional<std::uint64_t> suffixValue(const std::string& s) {
  const auto nz = s.find_first_not_of('0');
  if (nz == std::string::npos) return 0;
  // At most 18 digits stay below 10^18, so stoull cannot overflow here and familyGaps can add 1 to
  // the result without wrapping.
  if (s.size() - nz > 18) return std::nullopt;
  return std::stoull(s.substr(nz));
}

// Pads with zeros to at least `width` digits: 3 with width 2 gives 03, while 100 with width 2 is
// written in full.
std::string numbered(const std::filesystem::path& root, std::uint64_t n, std::size_t width) {
  return "'" + root.string() + fmt::format("{:0{}d}", n, width) + "'";
}

// Walks the sorted family and compares each number with the one before. For root, 01, 02, 05 the
// step at i = 3 sees 5 > 2 + 1, so count is 2, the text names 03 to 04 and `next` is 3.
std::vector<FamilyGap> familyGaps(const std::vector<std::filesystem::path>& files) {
  std::vector<FamilyGap> gaps;
  if (files.empty()) return gaps;
  // Each family name starts with the root's name, so cutting at this length leaves just the
  // digits.
  const std::size_t rootLength = files[0].filename().string().size();
  // Starting at 0 gives the root the place before 1, so a family of root and 02 reports 01 as
  // missing.
  std::uint64_t previous = 0;
  std::size_t previousWidth = 0;
  for (std::size_t i = 1; i < files.size(); ++i) {
    const std::string suffix = files[i].filename().string().substr(rootLength);
    const std::optional<std::uint64_t> value = suffixValue(suffix);
    // The list ascends, so the files after this one have numbers at least as long and can be left
    // out too.
    if (!value) break;  // beyond any numbering LS-DYNA writes
    // Equal values, such as 1 and 01, and a suffix of value 0 do not open a gap.
    if (*value > previous + 1) {
      // Missing names are written with the digits of the file before the gap,
      // after the root with those of the file after it.
      const std::size_t width = i == 1 ? suffix.size() : previousWidth;
      const std::uint64_t count = *value - previous - 1;
      const std::string first = numbered(files[0], previous + 1, width);
      const std::string side = ", and the states of '" + files[i].string() +
                               "' follow straight on from those of '" + files[i - 1].string() + "'";
      const std::string text =
          count == 1
              ? "Family file " + first + " is missing: the states it held are left out" + side
              : "Family files " + first + " to " + numbered(files[0], *value - 1, width) + " (" +
                    std::to_string(count) + " files) are missing: the states they held are left out" + side;
      gaps.push_back({i, "d3plot::FileHandler: " + text + "."});
    }
    previous = std::max(previous, *value);
    previousWidth = suffix.size();
  }
  return gaps;
}

}  // namespace

// Validates the root, collects the digit suffixes found beside it, sorts them and rebuilds the
// paths. The root is found by the same loop as the other files, not added separately.
std::vector<std::filesystem::path> scanDirectory(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const std::string where = "d3plot::scanDirectory: ";
  if (!fs::exists(root)) throw std::runtime_error(where + "File '" + root.string() + "' not found!");
  if (!fs::is_regular_file(root))
    throw std::runtime_error(where + "File '" + root.string() + "' is not a regular file!");
  // A bare file name has no parent path; the current directory stands in, and the returned paths
  // then carry it in front.
  const fs::path dir = root.has_parent_path() ? root.parent_path() : fs::current_path();
  if (!fs::is_directory(dir))
    throw std::runtime_error(where + "Directory '" + dir.string() + "' does not exist!");

  const std::string rootName = root.filename().string();
  std::vector<std::string> suffixes;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < rootName.size() || name.compare(0, rootName.size(), rootName) != 0) continue;
    const std::string suffix = name.substr(rootName.size());
    if (!allDigits(suffix)) continue;
    std::error_code ec;
    // The error_code overload does not throw on a file system error, so a dangling link can be
    // told from a real failure by its type.
    const fs::file_status status = fs::status(entry.path(), ec);
    // A link to nothing is no family file; a file that cannot be examined
    // leaves the family unknown.
    if (ec && status.type() != fs::file_type::not_found)
      throw std::runtime_error(where + "Cannot examine family file '" + entry.path().string() + "': " +
                               ec.message());
    // Drops directories and other special files whose names happen to fit the pattern.
    if (fs::is_regular_file(status)) suffixes.push_back(suffix);
  }
  // directory_iterator yields entries in no specified order; root() depends on this sort to find
  // the root at index 0.
  std::sort(suffixes.begin(), suffixes.end(), suffixBefore);

  std::vector<fs::path> files;
  files.reserve(suffixes.size());
  for (const auto& s : suffixes) files.push_back(dir / (rootName + s));
  return files;
}

}  // namespace d3plot

namespace {

const std::string kClass = "FileHandler::";

}  // namespace

// Members are initialised in the order the class declares them, so files_ has to stay declared
// before missingFiles_, whose initialiser reads it.
FileHandler::FileHandler(const std::filesystem::path& root, std::int64_t wordSize, const d3plot::StopCheck& stop)
    : files_(d3plot::scanDirectory(root)), missingFiles_(d3plot::familyGaps(files_)) {
  fileSizes_.reserve(files_.size());
  // Sizes are taken once; a file that grows later keeps its old size here. A failing file_size
  // throws and ends construction.
  for (const auto& f : files_) fileSizes_.push_back(std::filesystem::file_size(f));
  if (wordSize != 4 && wordSize != 8) throw std::runtime_error(kClass + "FileHandler::Unknown word size!");
  d3plot::withWordSize(wordSize, [&](auto w) { initializeEOF_<decltype(w)>(stop); });
}

template <class W>
void FileHandler::initializeEOF_(const d3plot::StopCheck& stop) {
  const std::vector<std::int64_t> eofs = EOFHandler::positions<W>(root(), 2, stop);
  // Both entries are read below. With fewer than two the constructor fails, so a finished object
  // does not show the initial -1 positions.
  if (eofs.size() < 2) throw std::runtime_error(kClass + "initializeEOF_:Too less eofs found in root!");
  eofPos1_ = eofs[0];
  eofPos2_ = eofs[1];
}

const std::filesystem::path& FileHandler::root() const { return file(0); }

std::uint64_t FileHandler::rootFileSize() const { return fileSize(0); }

// The reference points into files_ and is valid only while this object lives.
const std::filesystem::path& FileHandler::file(std::size_t i) const {
  if (i >= files_.size())
    throw std::out_of_range(kClass + "file: index " + std::to_string(i) + " out of range (" +
                            std::to_string(files_.size()) + " files)");
  return files_[i];
}

std::uint64_t FileHandler::fileSize(std::size_t i) const {
  if (i >= fileSizes_.size())
    throw std::out_of_range(kClass + "fileSize: index " + std::to_string(i) + " out of range (" +
                            std::to_string(fileSizes_.size()) + " files)");
  return fileSizes_[i];
}

std::ostream& operator<<(std::ostream& os, const FileHandler& f) {
  os << "FileHandler: " << std::endl;
  for (std::size_t i = 0; i < f.numFiles(); ++i)
    os << fmt::format("\t-- filename: {:>12s}, filesize {:>11d}bytes\n", f.file(i).string(), f.fileSize(i));
  os << fmt::format("\t-- eof word positions in '{}': [{},{}]\n", f.root().string(), f.eofPos1(), f.eofPos2());
  return os << std::flush;
}
