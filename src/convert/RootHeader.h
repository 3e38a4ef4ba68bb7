#pragma once
// The control words of a database's root, read and checked before the
// database is opened for a conversion: a d3plot file (INUM 1) of a
// three-dimensional model.
#include <filesystem>
#include <memory>
#include <ostream>

namespace d3plot {
class HeaderParser;
}

namespace app {

class RootHeader {
 public:
  // Reads the control words of `root`. Refuses a file that is no d3plot file,
  // then, after the control words' dump to `out` with `verbose`, a
  // two-dimensional model.
  RootHeader(const std::filesystem::path& root, bool verbose, std::ostream& out);
  RootHeader(const RootHeader&) = delete;
  RootHeader& operator=(const RootHeader&) = delete;
  ~RootHeader();

  const d3plot::HeaderParser& parser() const { return *parser_; }

 private:
  std::unique_ptr<const d3plot::HeaderParser> parser_;
};

}  // namespace app
