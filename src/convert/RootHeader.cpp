/*
 * Parses the control words while the object is constructed and keeps the parser for later use; a
 * failed check throws, so an existing object has passed both.
 */
#include "convert/RootHeader.h"

#include <stdexcept>
#include <string>

#include "BuildConfig.h"
#include "d3plot/Header.h"
#include "d3plot/HeaderParser.h"

namespace app {

RootHeader::RootHeader(const std::filesystem::path& root, bool verbose, std::ostream& out)
    : parser_(std::make_unique<const d3plot::HeaderParser>(root)) {
  const d3plot::Header& header = parser_->header();
  if (header.INUM != 1)
    throw std::runtime_error("Input (INUM = " + std::to_string(header.INUM) +
                             ") is not a valid d3plot file. Contact " + vexmora::config::supportAddress +
                             " for further information.");
  if (verbose) out << *parser_ << std::endl;
  if (d3plot::dim(header) == 2)
    throw std::runtime_error(std::string("process::Dim=2 is currently not supported.") + " Contact " +
                             vexmora::config::supportAddress + " for further information!");
}

// Defined here because the header only forward-declares HeaderParser, and unique_ptr needs the
// complete type to delete it.
RootHeader::~RootHeader() = default;

}  // namespace app
