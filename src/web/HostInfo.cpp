/*
 * Converts the host records to and from JSON, compares them and prints them as text. Both JSON
 * directions go through a pair of helpers for optional fields, so that null in the JSON and an
 * absent field stand for each other. HostInfo holds the other two records, and its conversions and
 * its printing reach theirs by overload on the field's type. Nothing is shared between calls: the
 * functions work on their arguments alone.
 */
#include "web/HostInfo.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The value under `key` when `j` is an object holding it and it is not null.
const json* presentValue(const json& j, const char* key) {
  // An array or a scalar counts as an object without keys, so reading a GeoInfo from [] gives a
  // record with every field absent instead of an error.
  if (!j.is_object()) {
    return nullptr;
  }
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) {
    return nullptr;
  }
  // The pointer leads into `j` and is good only while `j` lives unchanged.
  return &*it;
}

// An optional field is absent when its key is missing or null.
template <class T>
void readOptional(const json& j, const char* key, std::optional<T>& field) {
  if (const json* v = presentValue(j, key)) {
    // The conversion finishes before the assignment, so a value of the wrong type raises the
    // library's error and leaves this field as it was.
    field = v->get<T>();
  } else {
    // Needed when a record is read into twice: without it the earlier value would survive.
    field.reset();
  }
}

// An absent optional field is written as null.
template <class T>
void writeOptional(json& j, const char* key, const std::optional<T>& field) {
  if (field) {
    // The library picks the conversion by T: a list becomes an array, a nested record an object
    // through its own to_json.
    j[key] = *field;
  } else {
    j[key] = nullptr;
  }
}

// An integer keeps its low 32 bits; a floating-point number is truncated toward
// zero and held to the 32-bit range (NaN gives 0); a boolean gives 1 or 0.
std::int32_t asnFrom(const json& j) {
  if (j.is_number_float()) {
    const double d = std::trunc(j.get<double>());
    // NaN fails both range tests below and would reach the cast, whose result is then undefined.
    if (std::isnan(d)) {
      return 0;
    }
    // Both 32-bit limits are exact in a double, so these comparisons keep the final cast in range:
    // 1e12 gives 2147483647, while 64512.9 has become 64512 and passes.
    if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
      return std::numeric_limits<std::int32_t>::min();
    }
    if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
      return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(d);
  }
  // Has to come before the next test, because is_number_integer is true for unsigned values too.
  if (j.is_number_unsigned()) {
    // Keeping the low 32 bits turns values from 2147483648 up to 4294967295 negative: 4200000000
    // is stored as -94967296.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(j.get<std::uint64_t>()));
  }
  if (j.is_number_integer()) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(j.get<std::int64_t>()));
  }
  return j.get<std::int32_t>();  // booleans; other types raise the library's type error
}

// Works for the nested records as well as for strings and numbers, since `<<` selects their
// operators declared in the header.
template <class T>
void printOr(std::ostream& os, const std::optional<T>& field, const char* none) {
  if (field) {
    os << *field;
  } else {
    os << none;
  }
}

// A blank follows each entry, the last included: the entries a and b print as "[a b ]", an empty
// list as "[]" and an absent one as "[NULL]".
void printList(std::ostream& os, const char* label, const std::optional<std::vector<std::string>>& list) {
  os << label << "[";
  if (!list) {
    os << "NULL]";
    return;
  }
  for (const std::string& s : *list) {
    os << s << ' ';
  }
  os << "]";
}

}  // namespace

// Two absent fields are equal, but an absent field differs from an empty string or list. Lists
// must agree in order as well as in content.
bool operator==(const HostByAddr& a, const HostByAddr& b) {
  return a.primary_domain == b.primary_domain && a.aliases == b.aliases && a.fqdn == b.fqdn &&
         a.ip_list == b.ip_list;
}
bool operator!=(const HostByAddr& a, const HostByAddr& b) { return !(a == b); }

bool operator==(const GeoInfo& a, const GeoInfo& b) {
  return a.city == b.city && a.region == b.region && a.country_name == b.country_name &&
         a.country_iso_code == b.country_iso_code && a.location == b.location && a.postal == b.postal &&
         a.timezone == b.timezone && a.asn == b.asn && a.organization == b.organization;
}
bool operator!=(const GeoInfo& a, const GeoInfo& b) { return !(a == b); }

bool operator==(const HostInfo& a, const HostInfo& b) {
  return a.ip_address == b.ip_address && a.host_by_address == b.host_by_address && a.geo_info == b.geo_info;
}
bool operator!=(const HostInfo& a, const HostInfo& b) { return !(a == b); }

void to_json(json& j, const HostByAddr& r) {
  // Drops whatever `j` held before, so only the keys written below remain.
  j = json::object();
  writeOptional(j, "primary_domain", r.primary_domain);
  writeOptional(j, "aliases", r.aliases);
  writeOptional(j, "fqdn", r.fqdn);
  writeOptional(j, "ip_list", r.ip_list);
}

void from_json(const json& j, HostByAddr& r) {
  readOptional(j, "primary_domain", r.primary_domain);
  readOptional(j, "aliases", r.aliases);
  readOptional(j, "fqdn", r.fqdn);
  readOptional(j, "ip_list", r.ip_list);
}

void to_json(json& j, const GeoInfo& r) {
  j = json::object();
  writeOptional(j, "city", r.city);
  writeOptional(j, "region", r.region);
  writeOptional(j, "country_name", r.country_name);
  writeOptional(j, "country_iso_code", r.country_iso_code);
  writeOptional(j, "location", r.location);
  writeOptional(j, "postal", r.postal);
  writeOptional(j, "timezone", r.timezone);
  writeOptional(j, "asn", r.asn);
  writeOptional(j, "organization", r.organization);
}

void from_json(const json& j, GeoInfo& r) {
  readOptional(j, "city", r.city);
  readOptional(j, "region", r.region);
  readOptional(j, "country_name", r.country_name);
  readOptional(j, "country_iso_code", r.country_iso_code);
  readOptional(j, "location", r.location);
  readOptional(j, "postal", r.postal);
  readOptional(j, "timezone", r.timezone);
  // Does not use readOptional, whose plain get<T> would cast a floating-point number without
  // holding it to the 32-bit range.
  if (const json* v = presentValue(j, "asn")) {
    r.asn = asnFrom(*v);
  } else {
    r.asn.reset();
  }
  readOptional(j, "organization", r.organization);
}

void to_json(json& j, const HostInfo& r) {
  j = json::object();
  j["ip_address"] = r.ip_address;
  writeOptional(j, "host_by_address", r.host_by_address);
  writeOptional(j, "geo_info", r.geo_info);
}

void from_json(const json& j, HostInfo& r) {
  // The one required field: a missing key or a value that is not a string raises before the record
  // is touched. An error in a later field leaves the earlier ones already replaced.
  r.ip_address = j.at("ip_address").get<std::string>();
  readOptional(j, "host_by_address", r.host_by_address);
  readOptional(j, "geo_info", r.geo_info);
}

std::ostream& operator<<(std::ostream& os, const HostByAddr& r) {
  os << "HostByAddr::primary_domain = ";
  printOr(os, r.primary_domain, "[NULL]");
  os << std::endl;
  printList(os, "HostByAddr::aliases = ", r.aliases);
  os << std::endl << "HostByAddr::fqdn = ";
  printOr(os, r.fqdn, "[NULL]");
  os << std::endl;
  printList(os, "HostByAddr::ip_list = ", r.ip_list);
  return os;
}

std::ostream& operator<<(std::ostream& os, const GeoInfo& r) {
  os << "GeoInfo::city = ";
  printOr(os, r.city, "NONE");
  os << std::endl << "GeoInfo::region = ";
  printOr(os, r.region, "NONE");
  os << std::endl << "GeoInfo::country_name = ";
  printOr(os, r.country_name, "NONE");
  os << std::endl << "GeoInfo::country_iso_code = ";
  printOr(os, r.country_iso_code, "NONE");
  os << std::endl << "GeoInfo::location = ";
  printOr(os, r.location, "NONE");
  os << std::endl << "GeoInfo::postal = ";
  printOr(os, r.postal, "NONE");
  os << std::endl << "GeoInfo::timezone = ";
  printOr(os, r.timezone, "NONE");
  os << std::endl << "GeoInfo::asn = ";
  printOr(os, r.asn, "NONE");
  os << std::endl << "GeoInfo::organization = ";
  printOr(os, r.organization, "NONE");
  return os;
}

std::ostream& operator<<(std::ostream& os, const HostInfo& r) {
  os << "HostInfo::ip_address = " << r.ip_address << std::endl;
  os << "HostInfo::host_by_address = {" << std::endl;
  printOr(os, r.host_by_address, "[NULL]");
  // The nested record ends without a line end, so one is needed here before the brace.
  os << std::endl << "}" << std::endl;
  os << "HostInfo::geo_info = {" << std::endl;
  printOr(os, r.geo_info, "[NULL]");
  os << std::endl << "}";
  return os;
}
