// Run report records and the token answer: JSON mapping and printers.
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ErrorText.h"
#include "support/Printed.h"
#include "web/RunReport.h"

using nlohmann::json;
using testsupport::errorOf;
using testsupport::printed;

namespace {

RuntimeData sampleRun() {
  RuntimeData r;
  r.version = "0.10.0";
  r.gitrev = "6fa1851[dev/staging]";
  r.uname = "Linux node7 6.1.0 #1 SMP x86_64";
  r.appname = "vexmora";
  r.timestamp_utc = 1767225600;
  r.runtime_in_sec = 12.345678912;
  r.exit_message = "Success";
  r.uuid = "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7";
  return r;
}

const char* const kSampleRunJson =
    R"({"appname":"vexmora","exit_message":"Success","gitrev":"6fa1851[dev/staging]",)"
    R"("runtime_in_sec":12.345678912,"timestamp_utc":1767225600,"uname":"Linux node7 6.1.0 #1 SMP x86_64",)"
    R"("uuid":"b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7","version":"0.10.0"})";

}  // namespace

TEST(RunReportJson, RuntimeDataWritesTypedSortedKeys) {
  EXPECT_EQ(json(sampleRun()).dump(), kSampleRunJson);

  RuntimeData whole;
  whole.runtime_in_sec = 2.0;
  whole.timestamp_utc = 1;
  EXPECT_EQ(json(whole).dump(),
            R"({"appname":"","exit_message":"","gitrev":"","runtime_in_sec":2.0,"timestamp_utc":1,)"
            R"("uname":"","uuid":"","version":""})");
}

TEST(RunReportJson, CreateEntryWithEmptyHostWritesEmptyHostObject) {
  CreateEntryData e;
  e.runtime_data = sampleRun();
  EXPECT_EQ(json(e).dump(),
            std::string(R"({"host_info":{"geo_info":null,"host_by_address":null,"ip_address":""},)") +
                                R"("runtime_data":)" + kSampleRunJson + "}");
}

TEST(RunReportJson, RoundTripsKeepEveryValue) {
  CreateEntryData e;
  e.runtime_data = sampleRun();
  e.runtime_data.runtime_in_sec = 0.1 + 0.2;  // needs 17 significant digits
  e.runtime_data.timestamp_utc = -5;
  e.runtime_data.exit_message = "d3plot::HeaderParser::Could not open file! \"ü\"";
  e.host_info.ip_address = "192.0.2.1";
  e.host_info.geo_info = GeoInfo{};
  e.host_info.geo_info->asn = 64500;
  const CreateEntryData back = json::parse(json(e).dump()).get<CreateEntryData>();
  EXPECT_EQ(back, e);
  EXPECT_EQ(back.runtime_data.runtime_in_sec, 0.1 + 0.2);

  TokenResponse t{"aaa.bbb.ccc", "bearer"};
  EXPECT_EQ(json(t).dump(), R"({"access_token":"aaa.bbb.ccc","token_type":"bearer"})");
  const TokenResponse tb = json::parse(R"({"token_type":"Bearer","access_token":"x.y.z","scope":"all"})");
  EXPECT_EQ(tb.access_token, "x.y.z");
  EXPECT_EQ(tb.token_type, "Bearer");
}

TEST(RunReportJson, NumbersOfAnyKindAndUnknownKeysAreAccepted) {
  json j = json::parse(kSampleRunJson);
  j["timestamp_utc"] = 12.7;
  j["runtime_in_sec"] = 3;
  j["extra"] = {{"k", 1}};
  RuntimeData r = j.get<RuntimeData>();
  EXPECT_EQ(r.timestamp_utc, 12);
  EXPECT_EQ(r.runtime_in_sec, 3.0);

  j["timestamp_utc"] = -12.7;
  j["runtime_in_sec"] = json::parse("18446744073709551615");
  r = j.get<RuntimeData>();
  EXPECT_EQ(r.timestamp_utc, -12);
  EXPECT_EQ(r.runtime_in_sec, 18446744073709551615.0);
}

TEST(RunReportJson, FirstFailingKeyDecidesTheLibraryError) {
  const json run = json::parse(kSampleRunJson);
  const json host = json::parse(R"({"ip_address":"192.0.2.1"})");
  struct Case {
    std::string name;
    json value;
    std::string error;
  };
  auto without = [](json j, std::initializer_list<const char*> keys) {
    for (const char* k : keys) j.erase(k);
    return j;
  };
  auto with = [](json j, const char* key, json v) {
    j[key] = std::move(v);
    return j;
  };
  const Case runCases[] = {
      {"array", json::array(), "[json.exception.type_error.304] cannot use at() with array"},
      {"null", json(), "[json.exception.type_error.304] cannot use at() with null"},
      {"no uuid, no appname", without(run, {"uuid", "appname"}),
       "[json.exception.out_of_range.403] key 'appname' not found"},
      {"no version", without(run, {"version"}), "[json.exception.out_of_range.403] key 'version' not found"},
      {"no exit_message", without(run, {"exit_message"}),
       "[json.exception.out_of_range.403] key 'exit_message' not found"},
      {"uname number", with(run, "uname", 3),
       "[json.exception.type_error.302] type must be string, but is number"},
      {"timestamp text", with(run, "timestamp_utc", "12"),
       "[json.exception.type_error.302] type must be number, but is string"},
      {"timestamp boolean", with(run, "timestamp_utc", true),
       "[json.exception.type_error.302] type must be number, but is boolean"},
      {"runtime boolean", with(run, "runtime_in_sec", false),
       "[json.exception.type_error.302] type must be number, but is boolean"},
      {"runtime null", with(run, "runtime_in_sec", nullptr),
       "[json.exception.type_error.302] type must be number, but is null"},
      {"uuid null", with(run, "uuid", nullptr),
       "[json.exception.type_error.302] type must be string, but is null"},
  };
  for (const Case& c : runCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { (void)c.value.get<RuntimeData>(); }), c.error);
  }

  const json entry = {{"runtime_data", run}, {"host_info", host}};
  const Case entryCases[] = {
      {"no host_info", without(entry, {"host_info"}),
       "[json.exception.out_of_range.403] key 'host_info' not found"},
      {"neither key", json::object(), "[json.exception.out_of_range.403] key 'runtime_data' not found"},
      {"run data broken first", with(with(entry, "runtime_data", without(run, {"gitrev"})), "host_info", 1),
       "[json.exception.out_of_range.403] key 'gitrev' not found"},
      {"host without address", with(entry, "host_info", json::object()),
       "[json.exception.out_of_range.403] key 'ip_address' not found"},
      {"host null", with(entry, "host_info", nullptr),
       "[json.exception.type_error.304] cannot use at() with null"},
  };
  for (const Case& c : entryCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { (void)c.value.get<CreateEntryData>(); }), c.error);
  }

  const Case tokenCases[] = {
      {"no token_type", json::parse(R"({"access_token":"a.b.c"})"),
       "[json.exception.out_of_range.403] key 'token_type' not found"},
      {"no keys", json::object(), "[json.exception.out_of_range.403] key 'access_token' not found"},
      {"token number", json::parse(R"({"access_token":1,"token_type":"bearer"})"),
       "[json.exception.type_error.302] type must be string, but is number"},
      {"text answer", json("denied"), "[json.exception.type_error.304] cannot use at() with string"},
  };
  for (const Case& c : tokenCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { (void)c.value.get<TokenResponse>(); }), c.error);
  }
}

TEST(RunReportPrinter, RuntimeDataLinesWithUuidBeforeExitMessage) {
  EXPECT_EQ(printed(sampleRun()),
            "RuntimeData::version        = 0.10.0\n"
            "RuntimeData::gitrev         = 6fa1851[dev/staging]\n"
            "RuntimeData::uname          = Linux node7 6.1.0 #1 SMP x86_64\n"
            "RuntimeData::appname        = vexmora\n"
            "RuntimeData::timestamp_utc  = 1767225600\n"
            "RuntimeData::runtime_in_sec = 12.3457\n"
            "RuntimeData::uuid           = b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7\n"
            "RuntimeData::exit_message   = Success");
}

TEST(RunReportPrinter, CreateEntryFramesBothRecords) {
  CreateEntryData e;
  e.runtime_data.runtime_in_sec = 3.0;
  e.host_info.ip_address = "192.0.2.1";
  std::ostringstream os;
  os << std::left;  // the caller's adjustment does not move the labels' padding
  os << e;
  EXPECT_EQ(os.str(),
            "CreateEntryData::runtime_data = {\n"
            "RuntimeData::version        = \n"
            "RuntimeData::gitrev         = \n"
            "RuntimeData::uname          = \n"
            "RuntimeData::appname        = \n"
            "RuntimeData::timestamp_utc  = 0\n"
            "RuntimeData::runtime_in_sec = 3\n"
            "RuntimeData::uuid           = \n"
            "RuntimeData::exit_message   = \n"
            "}\n"
            "CreateEntryData::host_info = {\n"
            "HostInfo::ip_address = 192.0.2.1\n"
            "HostInfo::host_by_address = {\n"
            "[NULL]\n"
            "}\n"
            "HostInfo::geo_info = {\n"
            "[NULL]\n"
            "}\n"
            "}");
}
