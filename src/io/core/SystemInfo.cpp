/*
 * Asks the system for the host name, the login name and the local time as text.
 */
#include "io/core/SystemInfo.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace qdcore::utility {

namespace {
constexpr std::size_t kNameLength = 255;
}

std::string hostname() {
  // The zeroed extra byte ends the name even if gethostname fills all 255 characters.
  std::array<char, kNameLength + 1> buffer{};
  if (::gethostname(buffer.data(), kNameLength) != 0)
    throw std::runtime_error("qdcore::utility::hostname: Cannot retrieve hostname!");
  return buffer.data();
}

std::string user() {
  std::array<char, kNameLength + 1> buffer{};
  // A process without a login, such as a batch job, is no error here.
  if (::getlogin_r(buffer.data(), kNameLength) != 0 || buffer[0] == '\0') return "UNKNOWN_USER";
  return buffer.data();
}

std::string dateTime() {
  const std::time_t now =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::tzset();  // follow a changed TZ, as localtime does
  ::localtime_r(&now, &local);
  std::ostringstream os;
  // Keeps the text of %c independent of the global locale.
  os.imbue(std::locale::classic());
  os << std::put_time(&local, "%c");
  return os.str();
}

}  // namespace qdcore::utility
