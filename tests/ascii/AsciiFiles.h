#pragma once
// Text files in a scratch directory, and a working directory changed for the
// life of a scope.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/D3plotWriter.h"

namespace asciitest {

inline std::filesystem::path writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return path;
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// A parameter file naming `spcforcFile`, with the given default force (JSON array text).
inline std::string parameterText(const std::string& spcforcFile,
                                 const std::string& defaultForce = "[0.0, 0.0, 0.0]") {
  return R"({"acomment": "a", "spcforc": {"dim": 3, "file_acomment": "b", "file": ")" + spcforcFile +
         R"(", "default_force_acomment": "c", "default_force": )" + defaultForce + "}}";
}

// One node line of a spcforc file in the solver's layout.
inline std::string nodeLine(long node, const std::string& forces) {
  return " node=" + std::string(8 - std::to_string(node).size(), ' ') + std::to_string(node) +
         " local x,y,z forces = " + forces + "  setid =      0\n";
}

inline std::string timeLine(const std::string& time) { return " output at time = " + time + "\n"; }

inline const std::string kHeading =
    " n o d a l   f o r c e s   f o r   s i n g l e   p o i n t   c o n s t r a i n t s\n\n";
inline const std::string kResultants =
    "            force resultants    =   0.0000E+00   0.0000E+00   0.0000E+00\n";

}  // namespace asciitest
