#pragma once
// Provenance of one run, written into the HDF5 annotation.
#include <filesystem>
#include <string>

struct RunInfo {
  std::string application;   // program identity
  std::string hostname;
  std::string user;
  std::string creationDate;  // local date and time
};

// The program name with this build's version, branch and commit:
// "vexmora(v0.10.0[dev/staging.6fa1851])".
std::string programIdentity(const std::string& programName);

// The record of a run of the named program on this host by this user, now.
// Throws when the host name cannot be had.
RunInfo makeRunInfo(const std::filesystem::path& programName);
