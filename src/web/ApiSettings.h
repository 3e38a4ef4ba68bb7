#pragma once
// Settings of the web API client. The base URL is a build setting that
// VEXMORA_API_URL overrides at run time; the client secret and the password-grant
// user name and password are read from the environment only and live in memory
// only: never compiled in, printed, logged or written to a file.
#include <string>
#include <string_view>

// Path of the API's versioned operations below the base URL.
inline constexpr std::string_view kRoutePrefix = "vexmora/v1";

// VEXMORA_API_URL when set and not empty, otherwise the build's default; trailing
// "/" removed.
std::string apiBaseUrl();

struct ApiCredentials {
  std::string clientSecret;  // VEXMORA_CLIENT_SECRET
  std::string user;          // VEXMORA_API_USER
  std::string password;      // VEXMORA_API_PASSWORD
};

// The credentials from the environment. A variable that is unset or empty is an
// error "<where>:Environment variable <NAME> is not set".
ApiCredentials apiCredentials(std::string_view where);

// Credentials cross the network only encrypted: the URL must be https, or plain
// http to a loopback host (127.0.0.0/8, ::1, localhost). Anything else is an error
// "<where>:Refused URL '<url>': ..." before any request is made (the URL without a
// user name and password it may hold).
void checkTransport(std::string_view where, std::string_view url);
