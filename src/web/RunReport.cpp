/*
 * Converts the report structs to and from JSON, compares them and prints them. The JSON library
 * finds to_json and from_json by argument type, also for the nested structs. createEntry relies on
 * the round trip: what to_json writes, from_json must read back equal under operator==. A new
 * field of RuntimeData therefore belongs in both conversions and in the comparison, or the echo
 * check does not cover it.
 */
#include "web/RunReport.h"

#include <nlohmann/json.hpp>

#include "web/JsonFields.h"

using nlohmann::json;

namespace {

// "RuntimeData::" and the field name padded to 14 columns, then " = ".
std::ostream& label(std::ostream& os, const std::string& field) {
  // The size is tested before the subtraction because an unsigned difference would wrap. "uuid"
  // gets 10 blanks, "runtime_in_sec" has 14 characters and gets none.
  const std::string padding(field.size() < 14 ? 14 - field.size() : 0, ' ');
  return os << "RuntimeData::" << field << padding << " = ";
}

}  // namespace

// The seconds are compared exactly, which works because the JSON library writes a double so that
// it reads back to the same value. A NaN makes a report unequal to itself.
bool operator==(const RuntimeData& a, const RuntimeData& b) {
  return a.version == b.version && a.gitrev == b.gitrev && a.uname == b.uname && a.appname == b.appname &&
         a.timestamp_utc == b.timestamp_utc && a.runtime_in_sec == b.runtime_in_sec &&
         a.exit_message == b.exit_message && a.uuid == b.uuid;
}
bool operator!=(const RuntimeData& a, const RuntimeData& b) { return !(a == b); }

bool operator==(const CreateEntryData& a, const CreateEntryData& b) {
  return a.runtime_data == b.runtime_data && a.host_info == b.host_info;
}
bool operator!=(const CreateEntryData& a, const CreateEntryData& b) { return !(a == b); }

void to_json(json& j, const RuntimeData& r) {
  j = json::object();
  j["version"] = r.version;
  j["gitrev"] = r.gitrev;
  j["uname"] = r.uname;
  j["appname"] = r.appname;
  j["timestamp_utc"] = r.timestamp_utc;
  j["runtime_in_sec"] = r.runtime_in_sec;
  j["exit_message"] = r.exit_message;
  j["uuid"] = r.uuid;
}

// The fields are filled in order and a missing key throws, so `r` may be left partly changed.
// Callers that use get<RuntimeData>() build a new object and never see that state.
void from_json(const json& j, RuntimeData& r) {
  r.version = j.at("version").get<std::string>();
  r.gitrev = j.at("gitrev").get<std::string>();
  r.uname = j.at("uname").get<std::string>();
  r.appname = j.at("appname").get<std::string>();
  const json& timestamp = j.at("timestamp_utc");
  web::detail::requireNumber(timestamp);
  r.timestamp_utc = timestamp.get<std::int64_t>();
  const json& runtime = j.at("runtime_in_sec");
  web::detail::requireNumber(runtime);
  r.runtime_in_sec = runtime.get<double>();
  r.exit_message = j.at("exit_message").get<std::string>();
  r.uuid = j.at("uuid").get<std::string>();
}

void to_json(json& j, const CreateEntryData& r) {
  j = json::object();
  j["runtime_data"] = r.runtime_data;
  j["host_info"] = r.host_info;
}

void from_json(const json& j, CreateEntryData& r) {
  // get builds a complete RuntimeData before the assignment, so a fault inside it leaves
  // r.runtime_data as it was. A fault in host_info comes after that member has been replaced.
  r.runtime_data = j.at("runtime_data").get<RuntimeData>();
  r.host_info = j.at("host_info").get<HostInfo>();
}

void to_json(json& j, const TokenResponse& r) {
  j = json::object();
  j["access_token"] = r.access_token;
  j["token_type"] = r.token_type;
}

void from_json(const json& j, TokenResponse& r) {
  r.access_token = j.at("access_token").get<std::string>();
  r.token_type = j.at("token_type").get<std::string>();
}

// Prints uuid before exit_message, the reverse of the JSON order. The seconds follow the stream's
// precision: with the default of six digits 1234.5678 prints as 1234.57.
std::ostream& operator<<(std::ostream& os, const RuntimeData& r) {
  label(os, "version") << r.version << std::endl;
  label(os, "gitrev") << r.gitrev << std::endl;
  label(os, "uname") << r.uname << std::endl;
  label(os, "appname") << r.appname << std::endl;
  label(os, "timestamp_utc") << r.timestamp_utc << std::endl;
  label(os, "runtime_in_sec") << r.runtime_in_sec << std::endl;
  label(os, "uuid") << r.uuid << std::endl;
  label(os, "exit_message") << r.exit_message;
  return os;
}

std::ostream& operator<<(std::ostream& os, const CreateEntryData& r) {
  os << "CreateEntryData::runtime_data = {" << std::endl;
  // The inner text has no final line end, so the one added here puts the closing brace on its own
  // line.
  os << r.runtime_data << std::endl;
  os << "}" << std::endl;
  os << "CreateEntryData::host_info = {" << std::endl;
  os << r.host_info << std::endl;
  os << "}";
  return os;
}
