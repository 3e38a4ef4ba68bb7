// Host information records: JSON mapping and printers.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ErrorText.h"
#include "support/Printed.h"
#include "web/HostInfo.h"

using nlohmann::json;
using testsupport::errorOf;
using testsupport::printed;

namespace {

HostInfo fullHost() {
  HostInfo h;
  h.ip_address = "192.0.2.7";
  HostByAddr b;
  b.primary_domain = "node7.example.org";
  b.aliases = std::vector<std::string>{"node7", "n7.example.org"};
  b.fqdn = "node7.example.org";
  b.ip_list = std::vector<std::string>{"192.0.2.7", "2001:db8::7"};
  h.host_by_address = b;
  GeoInfo g;
  g.city = "Zürich";
  g.region = "ZH";
  g.country_name = "Switzerland";
  g.country_iso_code = "CH";
  g.location = "47.37,8.54";
  g.postal = "8001";
  g.timezone = "Europe/Zurich";
  g.asn = -559038737;
  g.organization = "Example AG";
  h.geo_info = g;
  return h;
}

}  // namespace

TEST(HostInfoJson, FullRecordWritesEveryKeySortedAndReadsBackEqual) {
  const HostInfo h = fullHost();
  const json j = h;
  EXPECT_EQ(j.dump(),
            R"({"geo_info":{"asn":-559038737,"city":"Zürich","country_iso_code":"CH",)"
            R"("country_name":"Switzerland",)"
            R"("location":"47.37,8.54","organization":"Example AG","postal":"8001","region":"ZH",)"
            R"("timezone":"Europe/Zurich"},"host_by_address":{"aliases":["node7","n7.example.org"],)"
            R"("fqdn":"node7.example.org","ip_list":["192.0.2.7","2001:db8::7"],)"
            R"("primary_domain":"node7.example.org"},"ip_address":"192.0.2.7"})");
  EXPECT_EQ(json::parse(j.dump()).get<HostInfo>(), h);
}

TEST(HostInfoJson, AbsentFieldsAreWrittenAsNullAndReadBackAbsent) {
  HostInfo empty;
  json j = json::array({1, 2});  // previous content is dropped
  j = empty;
  EXPECT_EQ(j.dump(), R"({"geo_info":null,"host_by_address":null,"ip_address":""})");
  EXPECT_EQ(j.get<HostInfo>(), empty);

  HostInfo partial;
  partial.ip_address = "10.0.0.1";
  partial.host_by_address = HostByAddr{};
  partial.host_by_address->aliases = std::vector<std::string>{};
  partial.geo_info = GeoInfo{};
  j = partial;
  EXPECT_EQ(j.dump(),
            R"({"geo_info":{"asn":null,"city":null,"country_iso_code":null,"country_name":null,)"
            R"("location":null,)"
            R"("organization":null,"postal":null,"region":null,"timezone":null},)"
            R"("host_by_address":{"aliases":[],"fqdn":null,"ip_list":null,"primary_domain":null},)"
            R"("ip_address":"10.0.0.1"})");
  const HostInfo back = j.get<HostInfo>();
  EXPECT_EQ(back, partial);
  ASSERT_TRUE(back.host_by_address->aliases.has_value());
  EXPECT_TRUE(back.host_by_address->aliases->empty());
}

TEST(HostInfoJson, PartsAbsentWhenMissingOrNullAndPresentButEmptyForOtherValues) {
  struct Case {
    const char* text;
    bool byAddrPresent;
    bool geoPresent;
  };
  const Case cases[] = {
      {R"({"ip_address":"a"})", false, false},
      {R"({"ip_address":"a","host_by_address":null,"geo_info":null})", false, false},
      {R"({"ip_address":"a","host_by_address":{},"geo_info":{}})", true, true},
      {R"({"ip_address":"a","host_by_address":"text","geo_info":17})", true, true},
      {R"({"ip_address":"a","host_by_address":[1],"geo_info":false})", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const HostInfo h = json::parse(c.text).get<HostInfo>();
    EXPECT_EQ(h.ip_address, "a");
    EXPECT_EQ(h.host_by_address.has_value(), c.byAddrPresent);
    EXPECT_EQ(h.geo_info.has_value(), c.geoPresent);
    if (h.host_by_address) {
      EXPECT_EQ(*h.host_by_address, HostByAddr{});
    }
    if (h.geo_info) {
      EXPECT_EQ(*h.geo_info, GeoInfo{});
    }
  }
}

TEST(HostInfoJson, ReadingAssignsEveryFieldAndIgnoresUnknownKeys) {
  HostInfo h = fullHost();  // every field held before the read
  const json j = json::parse(R"({"ip_address":"198.51.100.1","extra":[1,2],
      "host_by_address":{"fqdn":"x.example","aliases":null,"unknown":1},
      "geo_info":{"city":null,"asn":7,"hidden":"y"}})");
  from_json(j, h);
  HostInfo expected;
  expected.ip_address = "198.51.100.1";
  expected.host_by_address = HostByAddr{};
  expected.host_by_address->fqdn = "x.example";
  expected.geo_info = GeoInfo{};
  expected.geo_info->asn = 7;
  EXPECT_EQ(h, expected);

  const json written = h;
  EXPECT_FALSE(written.contains("extra"));
  EXPECT_FALSE(written["host_by_address"].contains("unknown"));
  EXPECT_FALSE(written["geo_info"].contains("hidden"));

  from_json(json::parse(R"({"ip_address":"z"})"), h);
  EXPECT_FALSE(h.host_by_address.has_value());
  EXPECT_FALSE(h.geo_info.has_value());
}

TEST(HostInfoJson, AsnConversions) {
  struct Case {
    json value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {json(42), 42},
      {json(-42), -42},
      {json(3.9), 3},
      {json(-3.9), -3},
      {json(true), 1},
      {json(false), 0},
      {json::parse("4294967295"), -1},
      {json::parse("4294967301"), 5},
      {json::parse("-4294967297"), -1},
      {json::parse("2147483648"), -2147483647 - 1},
      // floating-point values beyond the 32-bit range are held to its ends
      {json(1e12), 2147483647},
      {json(-1e12), -2147483647 - 1},
      {json(std::nan("")), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    json j = {{"asn", c.value}};
    const GeoInfo g = j.get<GeoInfo>();
    ASSERT_TRUE(g.asn.has_value());
    EXPECT_EQ(*g.asn, c.expected);
  }
}

TEST(HostInfoJson, NonObjectReadsAsEmptyPart) {
  GeoInfo g;
  g.city = "x";
  g.asn = 1;
  from_json(json("text"), g);
  EXPECT_EQ(g, GeoInfo{});
  HostByAddr b;
  b.fqdn = "y";
  from_json(json::array({"a"}), b);
  EXPECT_EQ(b, HostByAddr{});
}

TEST(HostInfoJson, LibraryErrorsPassThrough) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"(["ip_address"])", "[json.exception.type_error.304] cannot use at() with array"},
      {R"("1.2.3.4")", "[json.exception.type_error.304] cannot use at() with string"},
      {R"({})", "[json.exception.out_of_range.403] key 'ip_address' not found"},
      {R"({"geo_info":{}})", "[json.exception.out_of_range.403] key 'ip_address' not found"},
      {R"({"ip_address":null})", "[json.exception.type_error.302] type must be string, but is null"},
      {R"({"ip_address":5})", "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"ip_address":"a","host_by_address":{"fqdn":1}})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"ip_address":"a","host_by_address":{"aliases":"n7"}})",
       "[json.exception.type_error.302] type must be array, but is string"},
      {R"({"ip_address":"a","host_by_address":{"ip_list":{}}})",
       "[json.exception.type_error.302] type must be array, but is object"},
      {R"({"ip_address":"a","host_by_address":{"aliases":["n7",1]}})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"ip_address":"a","host_by_address":{"ip_list":["1.2.3.4",null]}})",
       "[json.exception.type_error.302] type must be string, but is null"},
      {R"({"ip_address":"a","geo_info":{"timezone":[]}})",
       "[json.exception.type_error.302] type must be string, but is array"},
      {R"({"ip_address":"a","geo_info":{"asn":"42"}})",
       "[json.exception.type_error.302] type must be number, but is string"},
      {R"({"ip_address":"a","geo_info":{"asn":{}}})",
       "[json.exception.type_error.302] type must be number, but is object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const json j = json::parse(c.text);
    EXPECT_EQ(errorOf([&] { (void)j.get<HostInfo>(); }), c.error);
    EXPECT_THROW((void)j.get<HostInfo>(), json::exception);
  }
}

TEST(HostInfoPrinter, BothPartsAbsent) {
  HostInfo h;
  h.ip_address = "203.0.113.9";
  EXPECT_EQ(printed(h),
            "HostInfo::ip_address = 203.0.113.9\n"
            "HostInfo::host_by_address = {\n"
            "[NULL]\n"
            "}\n"
            "HostInfo::geo_info = {\n"
            "[NULL]\n"
            "}");
}

TEST(HostInfoPrinter, FullRecordPrintsItsPartsInside) {
  EXPECT_EQ(printed(fullHost()),
            "HostInfo::ip_address = 192.0.2.7\n"
            "HostInfo::host_by_address = {\n"
            "HostByAddr::primary_domain = node7.example.org\n"
            "HostByAddr::aliases = [node7 n7.example.org ]\n"
            "HostByAddr::fqdn = node7.example.org\n"
            "HostByAddr::ip_list = [192.0.2.7 2001:db8::7 ]\n"
            "}\n"
            "HostInfo::geo_info = {\n"
            "GeoInfo::city = Zürich\n"
            "GeoInfo::region = ZH\n"
            "GeoInfo::country_name = Switzerland\n"
            "GeoInfo::country_iso_code = CH\n"
            "GeoInfo::location = 47.37,8.54\n"
            "GeoInfo::postal = 8001\n"
            "GeoInfo::timezone = Europe/Zurich\n"
            "GeoInfo::asn = -559038737\n"
            "GeoInfo::organization = Example AG\n"
            "}");
}

TEST(HostInfoPrinter, AbsentAndEmptyParts) {
  HostByAddr b;
  b.aliases = std::vector<std::string>{};
  EXPECT_EQ(printed(b),
            "HostByAddr::primary_domain = [NULL]\n"
            "HostByAddr::aliases = []\n"
            "HostByAddr::fqdn = [NULL]\n"
            "HostByAddr::ip_list = [NULL]");
  EXPECT_EQ(printed(GeoInfo{}),
            "GeoInfo::city = NONE\n"
            "GeoInfo::region = NONE\n"
            "GeoInfo::country_name = NONE\n"
            "GeoInfo::country_iso_code = NONE\n"
            "GeoInfo::location = NONE\n"
            "GeoInfo::postal = NONE\n"
            "GeoInfo::timezone = NONE\n"
            "GeoInfo::asn = NONE\n"
            "GeoInfo::organization = NONE");
}
