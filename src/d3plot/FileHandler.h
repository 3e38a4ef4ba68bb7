#pragma once
// The files of a d3plot family (root first, then the numbered files in the
// order their states follow), their sizes and the first two end-of-file
// markers of the root.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "d3plot/FileAccess.h"

namespace d3plot {

// The root and the regular files beside it whose names are the root's name
// followed by decimal digits; root first, then by the numeric value of the digits.
// A link to nothing is left out; a name that cannot be examined (a link into a
// folder the user may not enter, an I/O error) is an error that names it.
std::vector<std::filesystem::path> scanDirectory(const std::filesystem::path& root);

// Files missing from the numbering of a family: the numbers from 1 up to the
// highest one present that no file carries.
struct FamilyGap {
  std::size_t next = 0;  // index of the family file after the gap
  std::string text;      // the missing files, and the files on either side
};

}  // namespace d3plot

class FileHandler {
 public:
  // Scans the root for its first two end-of-file markers; `stop`, when given,
  // is asked during the scan.
  FileHandler(const std::filesystem::path& root, std::int64_t wordSize, const d3plot::StopCheck& stop = {});

  const std::filesystem::path& root() const;
  std::uint64_t rootFileSize() const;
  const std::filesystem::path& file(std::size_t i) const;
  std::uint64_t fileSize(std::size_t i) const;
  std::size_t numFiles() const { return files_.size(); }

  // Word indices of the first two end-of-file markers of the root.
  std::int64_t eofPos1() const { return eofPos1_; }
  std::int64_t eofPos2() const { return eofPos2_; }

  // Gaps in the numbering of the family files, in family order.
  const std::vector<d3plot::FamilyGap>& missingFiles() const { return missingFiles_; }

 private:
  template <class W>
  void initializeEOF_(const d3plot::StopCheck& stop);

  std::vector<std::filesystem::path> files_;
  std::vector<std::uint64_t> fileSizes_;
  std::int64_t eofPos1_ = -1;
  std::int64_t eofPos2_ = -1;
  std::vector<d3plot::FamilyGap> missingFiles_;
};

std::ostream& operator<<(std::ostream& os, const FileHandler& f);
