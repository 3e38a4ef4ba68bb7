#pragma once
// Title section of the root, between its first and second end-of-file marker:
// the header title and the part and contact title lists.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "d3plot/FileAccess.h"

class FileHandler;

struct TitleEntry {
  // The number the file gives the entry; for part titles LS-DYNA writes the
  // user's part id here.
  std::int64_t id;
  std::string title;
};

class TitleHandler {
 public:
  // Reads the title section of the family's root record by record, each
  // checked against what remains of the section before it is read; `stop`,
  // when given, is asked between the pieces read. A part-title list of more
  // than `maxPartTitles` entries, when given, is refused before it is read.
  TitleHandler(const FileHandler& fileHandler, std::int64_t wordSize, const d3plot::StopCheck& stop = {},
               std::optional<std::int64_t> maxPartTitles = std::nullopt);
  // Decodes a title section already in memory: the root's words from the first
  // through the second end-of-file marker.
  TitleHandler(const std::vector<char>& section, std::int64_t wordSize);

  bool hasHeaderTitle() const { return headerTitle_.has_value(); }
  const std::string& headerTitle() const;

  std::size_t numPartTitles() const { return partTitles_ ? partTitles_->size() : 0; }
  std::size_t numContactTitles() const { return contactTitles_ ? contactTitles_->size() : 0; }

  // Entry i of a list in file order (not an id).
  const std::string& partTitleAt(std::size_t i) const;
  std::int64_t partIdAt(std::size_t i) const;
  const std::string& contactTitleAt(std::size_t i) const;
  std::int64_t contactIdAt(std::size_t i) const;

  friend std::ostream& operator<<(std::ostream& os, const TitleHandler& th);

 private:
  struct Section;
  template <class W>
  void initialize_(const Section& section, std::optional<std::int64_t> maxPartTitles);
  static std::string readTitle_(const Section& section, std::int64_t& pos, std::int64_t end);
  template <class W>
  static std::vector<TitleEntry> readTitleList_(const Section& section, std::int64_t& pos, std::int64_t end,
                                                const char* recordName, std::optional<std::int64_t> maxCount);

  const std::vector<TitleEntry>& parts_() const;
  const std::vector<TitleEntry>& contacts_() const;

  std::optional<std::string> headerTitle_;
  std::optional<std::vector<TitleEntry>> partTitles_;
  std::optional<std::vector<TitleEntry>> contactTitles_;
};
