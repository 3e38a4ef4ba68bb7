// Host identification: HMAC-SHA256 hex, machine identifier and its fallbacks.
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/D3plotWriter.h"
#include "web/HostIdentity.h"

namespace {

void writeText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

const char* const kCpuInfo =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R)\n"
    "stepping\t: 7\n"
    "microcode\t: 0x5003604\n"
    "cpu MHz\t\t: 2500.000\n"
    "flags\t\t: fpu vme\n"
    "\n"
    "processor\t: 1\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R)\n"
    "stepping\t: 7\n"
    "microcode\t: 0x5003604\n"
    "cpu MHz\t\t: 2400.000\n"
    "power management: model stepping microcode\n";

const char* const kCpuIdentity =
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R)\n"
    "stepping\t: 7\n"
    "microcode\t: 0x5003604\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R)\n"
    "stepping\t: 7\n"
    "microcode\t: 0x5003604\n"
    "power management: model stepping microcode\n";

}  // namespace

TEST(HostIdentity, HmacSha256MatchesKnownVectors) {
  struct Case {
    std::string message;
    std::string key;
    const char* hex;
  };
  const Case cases[] = {
      // RFC 4231, test cases 1, 2, 3 and 6 (a key longer than the hash block)
      {"Hi There", std::string(20, '\x0b'),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"what do ya want for nothing?", "Jefe",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(50, '\xdd'), std::string(20, '\xaa'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"Test Using Larger Than Block-Size Key - Hash Key First", std::string(131, '\xaa'),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      // empty key and empty message
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(hmacSha256Hex(c.message, c.key), c.hex);
  }
}

TEST(HostIdentity, MachineIdFallbacks) {
  struct Case {
    const char* name;
    std::optional<std::string> machineId;  // absent: no file
    std::optional<std::string> dbusId;
    std::optional<std::string> cpuInfo;
    std::string expected;
  };
  const Case cases[] = {
      {"first line of machine-id", "3d1219c7c4c5\nsecond line\n", "dbus-id\n", kCpuInfo, "3d1219c7c4c5"},
      {"no newline", "3d1219c7c4c5", std::nullopt, std::nullopt, "3d1219c7c4c5"},
      {"nothing trimmed", " 3d12\r\n", std::nullopt, std::nullopt, " 3d12\r"},
      {"D-Bus file when machine-id is missing", std::nullopt, "dbus-id\nrest", kCpuInfo, "dbus-id"},
      {"processor lines when machine-id is empty, D-Bus not asked", "\nlater", "dbus-id\n", kCpuInfo,
       kCpuIdentity},
      {"processor lines when the D-Bus file is empty", std::nullopt, "", kCpuInfo, kCpuIdentity},
      {"no processor line selected", "", std::nullopt, "processor\t: 0\ncpu MHz\t\t: 1.0\n", "0"},
      {"nothing readable", std::nullopt, std::nullopt, std::nullopt, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    MachineIdSources sources;
    sources.machineIdFile = dir.path() / "machine-id";
    sources.dbusMachineIdFile = dir.path() / "dbus-machine-id";
    sources.cpuInfoFile = dir.path() / "cpuinfo";
    if (c.machineId) writeText(sources.machineIdFile, *c.machineId);
    if (c.dbusId) writeText(sources.dbusMachineIdFile, *c.dbusId);
    if (c.cpuInfo) writeText(sources.cpuInfoFile, *c.cpuInfo);
    EXPECT_EQ(machineId(sources), c.expected);
  }
}

TEST(HostIdentity, IdentifierDependsOnEveryByteOfTheMachineId) {
  const std::string key(44, 'k');
  const std::string plain = hmacSha256Hex("3d1219c7c4c5", key);
  EXPECT_NE(hmacSha256Hex("3d1219c7c4c5\r", key), plain);
  EXPECT_NE(hmacSha256Hex("3d1219c7c4c5", std::string(43, 'k')), plain);
  EXPECT_EQ(hmacSha256Hex("3d1219c7c4c5", key), plain);
  EXPECT_EQ(plain.size(), 64u);
  EXPECT_EQ(plain.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(HostIdentity, SystemDescriptionJoinsTheUnameFields) {
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  const std::string description = systemDescription();
  const std::string expected = std::string(names.sysname) + " " + names.nodename + " " + names.release + " " +
                               names.version + " " + names.machine;
  EXPECT_EQ(description, expected);
}
