/*
 * Reads database options one argument at a time; an option with a value leaves the caller's index
 * on that value, so a loop's own increment then steps past it.
 */
#include "DatabaseOptions.h"

#include <stdexcept>

namespace bench {

std::string valueAfter(int argc, char** argv, int& i) {
  if (i + 1 >= argc) throw std::runtime_error("missing value after " + std::string(argv[i]));
  return argv[++i];
}

bool DatabaseOptions::take(int argc, char** argv, int& i) {
  const std::string a = argv[i];
  // stoll throws on text without a leading number; limits wait for check().
  if (a == "--nodes-per-side") db.side = std::stoll(valueAfter(argc, argv, i));
  else if (a == "--states") db.states = std::stoll(valueAfter(argc, argv, i));
  else if (a == "--dir") dir = valueAfter(argc, argv, i);
  else if (a == "--keep") keep = true;
  else if (a == "--reuse") reuse = keep = true;
  else return false;
  return true;
}

void DatabaseOptions::check() const {
  if (db.side < 2 || db.states < 1) throw std::runtime_error("need at least 2 nodes per side and 1 state");
}

}  // namespace bench
