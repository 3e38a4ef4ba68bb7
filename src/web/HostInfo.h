#pragma once
// What the web API reports about this host: its address, the names it holds
// for it and geographic data. Kept as received and sent back unchanged.
//
// JSON: every key is written, an absent optional field as null. Reading makes
// an optional field absent when its key is missing or null, ignores unknown keys
// and lets the JSON library's errors pass through.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct HostByAddr {
  std::optional<std::string> primary_domain;
  std::optional<std::vector<std::string>> aliases;
  std::optional<std::string> fqdn;
  std::optional<std::vector<std::string>> ip_list;
};

struct GeoInfo {
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> country_name;
  std::optional<std::string> country_iso_code;
  std::optional<std::string> location;
  std::optional<std::string> postal;
  std::optional<std::string> timezone;
  std::optional<std::int32_t> asn;
  std::optional<std::string> organization;
};

struct HostInfo {
  std::string ip_address;
  std::optional<HostByAddr> host_by_address;
  std::optional<GeoInfo> geo_info;
};

bool operator==(const HostByAddr& a, const HostByAddr& b);
bool operator!=(const HostByAddr& a, const HostByAddr& b);
bool operator==(const GeoInfo& a, const GeoInfo& b);
bool operator!=(const GeoInfo& a, const GeoInfo& b);
bool operator==(const HostInfo& a, const HostInfo& b);
bool operator!=(const HostInfo& a, const HostInfo& b);

void to_json(nlohmann::json& j, const HostByAddr& r);
void from_json(const nlohmann::json& j, HostByAddr& r);
void to_json(nlohmann::json& j, const GeoInfo& r);
void from_json(const nlohmann::json& j, GeoInfo& r);
// Requires an object with a string "ip_address".
void to_json(nlohmann::json& j, const HostInfo& r);
void from_json(const nlohmann::json& j, HostInfo& r);

// One line per field; the last line has no line end.
std::ostream& operator<<(std::ostream& os, const HostByAddr& r);
std::ostream& operator<<(std::ostream& os, const GeoInfo& r);
std::ostream& operator<<(std::ostream& os, const HostInfo& r);
