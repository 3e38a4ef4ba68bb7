#pragma once
// The nodal constraint forces of an LS-DYNA "spcforc" text file: for every
// output time the force vector of every listed node, sorted by time.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Warnings.h"

// Force (x, y, z) by zero-based node index: the node number of the file minus 1.
using NodeForceMap = std::unordered_map<std::int64_t, std::array<double, 3>>;

class Spcforc {
 public:
  struct TimeBlock {
    double time = 0.0;
    NodeForceMap nodes;
  };

  // Reads the whole stream. Lets no exception out: a reading error is written
  // as a "(WW) " warning to `warn` and leaves the reader not valid.
  explicit Spcforc(std::istream& in, qdcore::WarningSink warn = {});

  bool isValid() const { return valid_; }
  // Number of time blocks; a valid reader may have none.
  std::size_t numBlocks() const { return timeData_.size(); }
  bool empty() const { return timeData_.empty(); }

  // Whether a block has exactly time t.
  bool hasTime(double t) const;
  // The nodes of the block at exactly time t; throws when there is none.
  const NodeForceMap& view(double t) const;
  // t when a block has exactly that time, else the latest time before t, or the
  // first time when t lies before all blocks. Throws without blocks.
  double floorTime(double t) const;
  // Copies the force of node `index` into `out` and returns true when `nodes`
  // lists it; otherwise leaves `out` unchanged and returns false.
  static bool force(std::uint64_t index, const NodeForceMap& nodes, double* out);

  // Diagnostic dump of all blocks (standard output by default).
  void print() const;
  void print(std::ostream& out) const;

 private:
  void read_(std::istream& in);
  static bool isTimeLine_(const std::string& line);
  static double getTime_(const std::string& line);
  void parseNodeSet_(std::istream& in, NodeForceMap& nodes) const;
  void clear_();
  std::vector<TimeBlock>::const_iterator firstNotBefore_(double t) const;

  std::vector<TimeBlock> timeData_;
  bool valid_ = false;
  qdcore::WarningSink warn_;
};
