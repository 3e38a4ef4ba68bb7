#pragma once
// Facts that name the host in a run report: a readable system description and
// an installation identifier derived from the machine id, never the id itself.
#include <filesystem>
#include <string>
#include <string_view>

// Where the machine identifier is looked for; tests point these at their own files.
struct MachineIdSources {
  std::filesystem::path machineIdFile = "/etc/machine-id";
  std::filesystem::path dbusMachineIdFile = "/var/lib/dbus/machine-id";
  std::filesystem::path cpuInfoFile = "/proc/cpuinfo";
};

// The five uname fields joined by blanks; empty after a message on standard
// error when uname fails.
std::string systemDescription();

// First line of the machine-id file, or of the D-Bus one when the first cannot be
// opened; empty when neither opens. Nothing is trimmed.
std::string readMachineIdFile(const MachineIdSources& sources = {});

// The vendor, family, model, stepping and microcode lines of the processor
// description, each followed by a newline; empty when there are none.
std::string cpuIdentity(const MachineIdSources& sources = {});

// readMachineIdFile, else cpuIdentity, else "0"; never empty.
std::string machineId(const MachineIdSources& sources = {});

// HMAC-SHA256 of `message` under `key` as 64 lower-case hex digits.
// Throws std::runtime_error "HMAC was not successful".
std::string hmacSha256Hex(std::string_view message, std::string_view key);
