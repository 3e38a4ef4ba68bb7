#pragma once
// The ASCII-data configuration of a run: the parameter file and the spcforc
// reader of the file it names.
#include <filesystem>
#include <iosfwd>
#include <memory>

#include "ascii/AsciiParameters.h"
#include "ascii/ParameterFile.h"
#include "ascii/Spcforc.h"
#include "core/Warnings.h"

namespace ascii {

class Parser {
 public:
  // Takes the parameters of the parameter file read and reads the spcforc file
  // they name. Lets no exception out: a failure (of either file) is written as
  // "(WW) " warnings to `warn` and leaves the parser not valid. The spcforc
  // reader warns there too.
  explicit Parser(const ParameterFile& parameters, qdcore::WarningSink warn = {});
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool isValid() const { return valid_; }
  const AsciiParameters& parameters() const { return parameters_; }
  // Empty unless the parser is valid.
  const std::unique_ptr<Spcforc>& spcforc() const { return spcforc_; }

  // "  -- spcforc: " and the spcforc file as written; no line end.
  void print(std::ostream& out) const;

 private:
  void initalize_(const ParameterFile& parameters);

  bool valid_ = false;
  qdcore::WarningSink warn_;
  AsciiParameters parameters_;
  std::unique_ptr<Spcforc> spcforc_;
};

std::ostream& operator<<(std::ostream& out, const Parser& parser);

}  // namespace ascii
