// vexmora-make-sample DIRECTORY: writes the sample d3plot database into DIRECTORY
// and prints the path of every file written, root first.
#include <exception>
#include <iostream>
#include <string>

#include "SampleDatabase.h"

int main(int argc, char** argv) {
  const bool help = argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help");
  if (argc != 2 || help) {
    (help ? std::cout : std::cerr) << "usage: vexmora-make-sample DIRECTORY\n"
                                      "Writes a small d3plot database (d3plot, d3plot01, d3plot02) into DIRECTORY.\n";
    return help ? 0 : 2;
  }
  try {
    for (const auto& file : sample::writeSample(argv[1])) std::cout << file.string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "(EE) " << e.what() << "\n";
    return 1;
  }
  return 0;
}
