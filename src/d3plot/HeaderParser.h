#pragma once
// First reader of a d3plot root: decides the word size from the control words
// and owns the control words, the extra control words and the discrete-element
// header for as long as the database is read.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "d3plot/Header.h"
#include "d3plot/ParserBase.h"

class DESHandler;

namespace d3plot {

class InputFile;

class HeaderParser : public ParserBase {
 public:
  // Reads the root's control words; throws when the word size cannot be
  // decided, saying what the file is instead, and refuses femzip output (.fz).
  explicit HeaderParser(const std::filesystem::path& root);
  ~HeaderParser();
  HeaderParser(const HeaderParser&) = delete;
  HeaderParser& operator=(const HeaderParser&) = delete;

  const Header& header() const { return *header_; }
  // Owner slots; empty when the root has no such data.
  const std::unique_ptr<ExtraHeader>& extraHeader() const { return extraHeader_; }
  const std::unique_ptr<DESHandler>& desHandler() const { return desHandler_; }

  // Title up to its first NUL, trimmed at both ends.
  std::string title() const;
  std::string releaseNumber() const;

 private:
  // True when the control words look like those of a d3plot root.
  static bool isValid_(const Header& h);
  template <class W>
  static Header decodeHeader_(const InputFile& root);
  template <class W>
  void readHeader_(const InputFile& root);
  // True when the file's control words pass the test in either word size.
  static bool looksLikeRoot_(const std::filesystem::path& path);
  // What a file without plausible control words is, and what to pass instead.
  static std::string notARoot_(const std::filesystem::path& file, std::int64_t size, const Header& fourByte,
                               const Header& eightByte);
  template <class W>
  void readExtraHeader_(const InputFile& root);
  void parseDesData_(const std::filesystem::path& root);

  std::unique_ptr<Header> header_;
  std::unique_ptr<ExtraHeader> extraHeader_;
  std::unique_ptr<DESHandler> desHandler_;
};

std::ostream& operator<<(std::ostream& os, const HeaderParser& p);

}  // namespace d3plot
