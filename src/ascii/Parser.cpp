/*
 * Reads the run's settings and then the spcforc file they name, and keeps both for later use. The
 * constructor hands the work to initalize_ and turns its exceptions into warnings, so a caller
 * sees a failure through isValid().
 */
#include "ascii/Parser.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

namespace ascii {

namespace {

const std::string kClass = "ascii::Parser";

}  // namespace

Parser::Parser(const ParameterFile& parameters, qdcore::WarningSink warn) : warn_(warn) {
  try {
    initalize_(parameters);
  } catch (const std::exception& e) {
    warn_(kClass, ": ", e.what());
    warn_(kClass, ": ascii data will be skipped!");
  } catch (...) {
    warn_(kClass, ": An unknown error occurred.");
    warn_(kClass, ": ascii data will be skipped!");
  }
}

void Parser::initalize_(const ParameterFile& parameters) {
  if (parameters.value() == nullptr) throw std::runtime_error(parameters.error());
  // Filled apart from parameters_, so a throw in from_json leaves that member at its defaults.
  AsciiParameters read;
  from_json(*parameters.value(), read);
  parameters_ = std::move(read);

  const std::string& file = parameters_.spcforc.file;
  const std::filesystem::path spcforcPath(file);
  std::error_code ec;
  // Only a regular file (or a link to one) is read: a directory or a device would open as a stream too.
  std::ifstream in;
  if (std::filesystem::is_regular_file(spcforcPath, ec)) in.open(spcforcPath);
  if (!in.is_open())
    throw std::runtime_error(std::string("(WW) ") + kClass + "::File '" + file + "' not found!");
  spcforc_ = std::make_unique<Spcforc>(in, warn_);
  in.close();
  // Spcforc catches its own read errors, so its flag must be asked here; dropping a failed reader
  // keeps spcforc() empty unless valid_ is set.
  if (spcforc_->isValid())
    valid_ = true;
  else
    spcforc_.reset();
}

void Parser::print(std::ostream& out) const { out << "  -- spcforc: " << parameters_.spcforc.file; }

std::ostream& operator<<(std::ostream& out, const Parser& parser) {
  parser.print(out);
  return out;
}

}  // namespace ascii
