/*
 * Gathers text that identifies the host and computes keyed digests as hex. machineId tries the
 * machine id files, then the processor description, then a fixed "0", so its result is never
 * empty.
 */
#include "web/HostIdentity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <stdexcept>

std::string systemDescription() {
  struct utsname names {};
  if (uname(&names) != 0) {
    std::perror("uname");
    return {};
  }
  return std::string(names.sysname) + ' ' + names.nodename + ' ' + names.release + ' ' + names.version + ' ' +
         names.machine;
}

std::string readMachineIdFile(const MachineIdSources& sources) {
  std::ifstream in(sources.machineIdFile);
  // The second file is tried only if the first cannot be opened. A first file that opens but is
  // empty gives an empty id, and machineId then turns to the processor text.
  if (!in.is_open()) {
    in.open(sources.dbusMachineIdFile);
    if (!in.is_open()) {
      return {};
    }
  }
  std::string line;
  std::getline(in, line);
  return line;
}

std::string cpuIdentity(const MachineIdSources& sources) {
  std::ifstream in(sources.cpuInfoFile);
  if (!in.is_open()) {
    return {};
  }
  static const char* const kKeys[] = {"vendor_id", "cpu family", "model", "stepping", "microcode"};
  std::string result;
  std::string line;
  while (std::getline(in, line)) {
    for (const char* key : kKeys) {
      // Matches anywhere in the line, so "model" also takes a "model name" line. The break keeps a
      // line that contains several keys from being added twice.
      if (line.find(key) != std::string::npos) {
        result += line;
        result += '\n';
        break;
      }
    }
  }
  return result;
}

std::string machineId(const MachineIdSources& sources) {
  std::string id = readMachineIdFile(sources);
  if (id.empty()) {
    id = cpuIdentity(sources);
  }
  if (id.empty()) {
    id = "0";
  }
  return id;
}

std::string hmacSha256Hex(std::string_view message, std::string_view key) {
  // A non-null key pointer also for an empty key, which HMAC would otherwise refuse.
  static const unsigned char kEmpty = 0;
  const void* keyBytes = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  const unsigned char* messageBytes =
      message.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(message.data());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC takes the key length as an int, so a longer key is rejected before the cast could change
  // its value.
  if (key.size() > static_cast<std::size_t>(INT_MAX) ||
      HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()), messageBytes, message.size(), digest,
           &length) == nullptr ||
      length != 32) {
    throw std::runtime_error("HMAC was not successful");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xAF becomes "af", and the 32 bytes give 64 digits.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}
