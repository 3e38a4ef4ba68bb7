#pragma once
// The run report sent to the web API, the outcome handed in by the entry point,
// and the token answer. Every JSON key is required when reading; unknown keys are
// ignored and the JSON library's errors pass through.
#include <cstdint>
#include <ostream>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "web/HostInfo.h"

// One run as reported.
struct RuntimeData {
  std::string version;
  std::string gitrev;
  std::string uname;
  std::string appname;
  std::int64_t timestamp_utc = 0;  // start of the run, seconds since the epoch
  double runtime_in_sec = 0.0;
  std::string exit_message;
  std::string uuid;  // installation identifier, 64 hex digits
};

// Body of the create_entry request and of its echo.
struct CreateEntryData {
  RuntimeData runtime_data;
  HostInfo host_info;
};

// Answer of the token request; only access_token is used.
struct TokenResponse {
  std::string access_token;
  std::string token_type;
};

// Outcome of a run: elapsed seconds and "Success", the error's text or "UNKNOWN ERROR".
struct RunStatus {
  double runtime_in_sec = 0.0;
  std::string exit_message;
};

bool operator==(const RuntimeData& a, const RuntimeData& b);
bool operator!=(const RuntimeData& a, const RuntimeData& b);
bool operator==(const CreateEntryData& a, const CreateEntryData& b);
bool operator!=(const CreateEntryData& a, const CreateEntryData& b);

void to_json(nlohmann::json& j, const RuntimeData& r);
void from_json(const nlohmann::json& j, RuntimeData& r);
void to_json(nlohmann::json& j, const CreateEntryData& r);
void from_json(const nlohmann::json& j, CreateEntryData& r);
void to_json(nlohmann::json& j, const TokenResponse& r);
void from_json(const nlohmann::json& j, TokenResponse& r);

// One line per field; the last line has no line end.
std::ostream& operator<<(std::ostream& os, const RuntimeData& r);
std::ostream& operator<<(std::ostream& os, const CreateEntryData& r);
