#pragma once
// Provenance of one run, written into the HDF5 annotation.
#include <string>

struct RunInfo {
  std::string application;   // program identity
  std::string hostname;
  std::string user;
  std::string creationDate;  // local date and time
};
