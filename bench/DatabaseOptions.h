#pragma once
// The options both benchmarks take for their database:
//
//   [--nodes-per-side N] [--states S] [--dir PATH] [--keep] [--reuse]
#include <filesystem>
#include <string>

#include "SyntheticDatabase.h"

namespace bench {

struct DatabaseOptions {
  SyntheticDatabase db;
  std::filesystem::path dir;
  bool keep = false;   // leave the database in --dir
  bool reuse = false;  // use the database already in --dir

  // Takes argv[i] when it is one of the options above, with its value (i then
  // names the value); false for any other argument.
  bool take(int argc, char** argv, int& i);
  // Throws unless the database has at least 2 nodes per side and 1 state.
  void check() const;
};

// The value after the option argv[i]; i then names it. Throws when it is missing.
std::string valueAfter(int argc, char** argv, int& i);

}  // namespace bench
