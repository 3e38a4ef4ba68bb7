#include "core/SystemInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qdcore::utility {

namespace {
constexpr std::size_t kNameLength = 255;

// A user name that is set, not empty and shorter than kNameLength.
bool usableName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strlen(name) < kNameLength;
}

// The account name of the effective user id; empty when there is none.
std::string accountName() {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  int status = 0;
  while ((status = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (std::size_t{1} << 20))
    buffer.resize(buffer.size() * 2);
  if (status != 0 || found == nullptr || !usableName(found->pw_name)) return {};
  return found->pw_name;
}
}  // namespace

std::string hostname() {
  std::array<char, kNameLength + 1> buffer{};
  if (::gethostname(buffer.data(), kNameLength) != 0)
    throw std::runtime_error("qdcore::utility::hostname: Cannot retrieve hostname!");
  return buffer.data();
}

std::string user() {
  std::array<char, kNameLength + 1> buffer{};
  if (::getlogin_r(buffer.data(), kNameLength) == 0 && buffer[0] != '\0') return buffer.data();
  // Without a login session (batch jobs, containers) the environment and the
  // account database name the user.
  for (const char* variable : {"LOGNAME", "USER"})
    if (const char* value = std::getenv(variable); usableName(value)) return value;
  if (std::string account = accountName(); !account.empty()) return account;
  return "UNKNOWN_USER";
}

std::string dateTime() {
  const std::time_t now =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::tzset();  // follow a changed TZ, as localtime does
  ::localtime_r(&now, &local);
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << std::put_time(&local, "%c");
  return os.str();
}

}  // namespace qdcore::utility
