#pragma once
// Where the warnings of a reader or writer go: one "(WW) " line each, flushed.
// The object that warns holds its sink; whoever makes the object may point it
// at another stream (a test, a log). By default it is standard error.
#include <iostream>
#include <ostream>

namespace qdcore {

class WarningSink {
 public:
  WarningSink() = default;
  explicit WarningSink(std::ostream& out) : out_(&out) {}

  // Writes "(WW) ", the parts as an ostream writes them, a line break; flushes.
  template <class... Parts>
  void operator()(const Parts&... parts) const {
    *out_ << "(WW) ";
    (*out_ << ... << parts);
    *out_ << std::endl;
  }

 private:
  std::ostream* out_ = &std::cerr;
};

}  // namespace qdcore
