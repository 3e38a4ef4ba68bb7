/*
 * Parses a JSON file into a shared value or keeps the failure text, and caches the latest result
 * by path.
 */
#include "ascii/ParameterFile.h"

#include <exception>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace ascii {

ParameterFile::ParameterFile(const std::filesystem::path& path) {
  try {
    std::ifstream in(path);
    if (!in.is_open()) throw std::runtime_error("ascii::Parser::initalize_::Cannot read from file!");
    auto value = std::make_shared<nlohmann::json>();
    in >> *value;
    value_ = std::move(value);
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

const ParameterFile& ParameterFileOnce::operator()(const std::filesystem::path& path) const {
  // Another path replaces the entry for all copies, so references returned earlier must not be
  // used after it.
  if (!*read_ || (*read_)->path != path) read_->emplace(Read{path, ParameterFile(path)});
  return (*read_)->file;
}

}  // namespace ascii
