/*
 * Scans a text stream for time lines, collects the node lines under each into a block, and answers
 * lookups of forces by time. read_ drives the parsing and ends with a sort by time, which the
 * binary search in firstNotBefore_ relies on; hasTime, view and floorTime go through that search.
 * Errors thrown while parsing are caught in the constructor, which then drops the blocks, whereas
 * a node line that is merely unusable costs just that node.
 */
#include "ascii/Spcforc.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

const std::string kClass = "Spcforc::";

const char* skipBlanks(const char* p, const char* end) {
  while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char* skipDigits(const char* p, const char* end) {
  while (p != end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The decimal floating-point number at the start of [p, end): optional sign,
// digits with an optional point, optional exponent. Returns false when there is
// none; sets `overflow` for a value beyond the range of a double.
bool readDecimal(const char*& p, const char* end, double& value, bool& overflow) {
  overflow = false;
  const char* q = p;
  if (q != end && (*q == '+' || *q == '-')) ++q;
  const char* intEnd = skipDigits(q, end);
  bool digits = intEnd != q;
  q = intEnd;
  if (q != end && *q == '.') {
    const char* fracEnd = skipDigits(q + 1, end);
    digits = digits || fracEnd != q + 1;
    q = fracEnd;
  }
  if (!digits) return false;
  if (q != end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    if (e != end && (*e == '+' || *e == '-')) ++e;
    const char* expEnd = skipDigits(e, end);
    // An exponent counts only with digits: "1.5e+" reads as 1.5 and leaves p at the "e".
    if (expEnd != e) q = expEnd;
  }
  // strtod needs a terminated string, and the copy holds just the scanned characters, so "0x10"
  // reads as 0 and stops at the "x".
  const std::string text(p, q);
  // strtod does not clear errno, so an old ERANGE could pass for an overflow of this number.
  errno = 0;
  value = std::strtod(text.c_str(), nullptr);
  // Underflow to zero or to a subnormal is taken as read.
  overflow = errno == ERANGE && std::abs(value) > 1.0;
  p = q;
  return true;
}

// The zero-based index of the node number at the start of the text after leading
// white space: -1 when no number can be read (it counts as 0), none when the number
// or its index does not fit in 64 bits.
std::optional<std::int64_t> readNodeIndex(const char* p, const char* end) {
  p = skipBlanks(p, end);
  if (p != end && *p == '+') ++p;
  std::int64_t n = 0;
  const std::errc ec = std::from_chars(p, end, n).ec;
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc()) return -1;
  // Subtracting 1 from the smallest value would overflow.
  if (n == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return n - 1;
}

// The number as written after "node=", for a warning.
std::string nodeNumberText(const char* p, const char* end) {
  p = skipBlanks(p, end);
  const char* q = p;
  if (q != end && (*q == '+' || *q == '-')) ++q;
  return std::string(p, skipDigits(q, end));
}

const std::string kNodeKey = "node=";
const std::string kForceKey = "forces =";

}  // namespace

Spcforc::Spcforc(std::istream& in, qdcore::WarningSink warn) : warn_(warn) {
  try {
    read_(in);
    valid_ = true;
  } catch (const std::exception& e) {
    warn_(kClass, e.what());
    // Blocks read before the error go too: a reader that is not valid holds none.
    clear_();
  } catch (...) {
    warn_(kClass, "An unknown error occurred!");
    clear_();
  }
}

void Spcforc::read_(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    if (!isTimeLine_(line)) continue;
    TimeBlock block;
    block.time = getTime_(line);
    parseNodeSet_(in, block.nodes);
    timeData_.push_back(std::move(block));
  }
  // Blocks of equal time keep their file order.
  std::stable_sort(timeData_.begin(), timeData_.end(),
                   [](const TimeBlock& a, const TimeBlock& b) { return a.time < b.time; });
}

// The text must start at the second character, after exactly one other.
bool Spcforc::isTimeLine_(const std::string& line) { return line.find("output at time") == 1; }

double Spcforc::getTime_(const std::string& line) {
  // The last "=" counts, so a line ending in "time = 2.5e-3" gives 0.0025; text after the number
  // is ignored.
  const std::size_t eq = line.rfind('=');
  if (eq == std::string::npos) throw std::runtime_error(kClass + "getTime_: Cannot extract time value!");
  const char* end = line.data() + line.size();
  const char* p = skipBlanks(line.data() + eq + 1, end);
  double t = 0.0;
  bool overflow = false;
  if (!readDecimal(p, end, t, overflow)) throw std::invalid_argument("stod");
  if (overflow) throw std::out_of_range("stod");
  return t;
}

// Reads node lines until the first line without "node=", which is consumed too, so read_ goes on
// with the line after it. A skipped node does not end the block.
void Spcforc::parseNodeSet_(std::istream& in, NodeForceMap& nodes) const {
  std::string line;
  while (true) {
    // At the end of the stream getline leaves the string as it is; without the clear the last node
    // line would be parsed forever.
    line.clear();
    std::getline(in, line);
    const std::size_t key = line.find(kNodeKey);
    if (key == std::string::npos) return;
    const char* end = line.data() + line.size();
    const char* number = line.data() + key + kNodeKey.size();
    const std::optional<std::int64_t> read = readNodeIndex(number, end);
    if (!read) {
      warn_(kClass, "skip node ", nodeNumberText(number, end), ". The node number is out of range.");
      continue;
    }
    const std::int64_t index = *read;
    if (line.find("local x,y,z") == std::string::npos) {
      warn_(kClass, "skip node-id ", index, ". Only x,y,z coordinate system is supported.");
      continue;
    }
    const std::size_t forces = line.find(kForceKey);
    if (forces == std::string::npos)
      throw std::runtime_error(kClass + "parseNodeSet_:Cannot find force-key!");
    // Components that cannot be read stay 0: "forces = 1.5 2 x" gives {1.5, 2, 0}. An overflowing
    // component also stays 0, but the ones after it are still read.
    std::array<double, 3> f{0.0, 0.0, 0.0};
    const char* p = line.data() + forces + kForceKey.size();
    for (double& c : f) {
      p = skipBlanks(p, end);
      double v = 0.0;
      bool overflow = false;
      if (!readDecimal(p, end, v, overflow)) break;
      if (!overflow) c = v;
    }
    if (!nodes.emplace(index, f).second)
      warn_(kClass, "node-id ", index, ": Duplicate. Node not inserted.");
  }
}

void Spcforc::clear_() { timeData_.clear(); }

// Finds the first block with a time of t or later. Among blocks of equal time this is the one that
// came first in the file, so view never returns the others.
std::vector<Spcforc::TimeBlock>::const_iterator Spcforc::firstNotBefore_(double t) const {
  return std::lower_bound(timeData_.begin(), timeData_.end(), t,
                          [](const TimeBlock& b, double value) { return b.time < value; });
}

bool Spcforc::hasTime(double t) const {
  const auto it = firstNotBefore_(t);
  return it != timeData_.end() && it->time == t;
}

const NodeForceMap& Spcforc::view(double t) const {
  const auto it = firstNotBefore_(t);
  if (it == timeData_.end() || it->time != t) throw std::runtime_error(kClass + "view::Cannot find time.");
  return it->nodes;
}

double Spcforc::floorTime(double t) const {
  if (timeData_.empty()) throw std::runtime_error(kClass + "floorTime::No time data available.");
  // With blocks at 0.0, 0.1 and 0.2, t = 0.15 finds 0.2 and steps back to 0.1; t = -1 finds the
  // first block, which has none before it, and gives 0.0.
  const auto it = firstNotBefore_(t);
  if (it != timeData_.end() && it->time == t) return t;
  if (it == timeData_.begin()) return it->time;
  return std::prev(it)->time;
}

bool Spcforc::force(std::uint64_t index, const NodeForceMap& nodes, double* out) {
  // The cast turns an index of -1 passed as unsigned back into the stored key.
  const auto it = nodes.find(static_cast<std::int64_t>(index));
  if (it == nodes.end()) return false;
  std::copy(it->second.begin(), it->second.end(), out);
  return true;
}

void Spcforc::print() const { print(std::cout); }

void Spcforc::print(std::ostream& out) const {
  for (const TimeBlock& block : timeData_) {
    out << "Time stamp = " << block.time << '\n';
    out << "  -- Num nodes = " << block.nodes.size() << '\n';
    // The hash map has no fixed order; the sorted copy lists the nodes by index.
    const std::map<std::int64_t, std::array<double, 3>> sorted(block.nodes.begin(), block.nodes.end());
    for (const auto& [index, f] : sorted)
      out << "    -- " << index << " -> " << f[0] << ", " << f[1] << ", " << f[2] << '\n';
  }
  out << std::flush;
}
