// The executable's run lifecycle against the web API stand-in: help, update
// check, missing database, command-line errors, an unreachable API, the log
// file, and what is reported at the end of a run.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "SampleDatabase.h"
#include "app/ExecutableTest.h"
#include "app/ProgramRun.h"
#include "apps/Banner.h"
#include "io/H5TestSupport.h"
#include "support/ApiStandin.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Lines = std::vector<std::string>;

// What a help run sends, in this order. The list holds no create_entry request, so comparing with
// it also shows that the run was not reported.
const Lines kStartRequests = {"HEAD /", "HEAD /vexmora/v1/", "POST /token", "GET /vexmora/v1/hostinfo"};
// The clock part is the placeholder that masked() puts in, so output must go through masked()
// before it is compared with this.
const std::string kTermination =
    "N O R M A L   T E R M I N A T I O N" + std::string(18, ' ') + "MM/DD/YY hh:mm:ss";
// Unlike kError, this text carries no (EE) mark; the run ends with it alone on the error stream.
const std::string kNoDatabase = "No d3plot database file provided. Rerun with -h, --help for help\n";
const std::string kError = "(EE) An error occured: ";

// The clock's text of the termination line masked.
std::string masked(const std::string& text) {
  // Static, so the expression is compiled once. A text such as 03/07/24 12:30:05 becomes the
  // placeholder of the same length, and the columns of the line stay as they were.
  static const std::regex clock(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(text, clock, "MM/DD/YY hh:mm:ss");
}

// Rendered by the printBanner function from the application's own header, so the tests check where
// the banner appears and do not depend on its wording.
std::string banner() {
  std::ostringstream os;
  printBanner(os, "vexmora");
  return os.str();
}

// A text shorter than `head` needs no extra test: compare() clamps the length and then reports a
// difference.
bool startsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// The size test must come first. For a shorter text the unsigned subtraction would wrap, and
// compare() throws on a start beyond the end.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A file that cannot be opened gives an empty string instead of an error, so callers also look for
// text that must be present, not just for text that must be absent.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

class EntryPoint : public e2e::ExecutableTest {};

// The database argument is named but not written by this test; status 0 shows that help takes
// precedence over it.
TEST_F(EntryPoint, HelpIsFramedLikeARunAndNotReported) {
  for (const std::string flag : {"-h", "--help"}) {
    SCOPED_TRACE(flag);
    // Needed for each flag, since the request list is compared as a whole.
    api().clearRequests();
    const e2e::ProgramRun r = run({flag, "run.d3plot"});
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.err, "");
    const std::string out = masked(r.out);
    EXPECT_TRUE(startsWith(out, banner())) << r.out;
    EXPECT_NE(out.find("\nOptions:\n  -h,--help "), std::string::npos) << r.out;
    // Expects the log file option to be the last entry of the help, directly before the
    // termination line. An option added after it changes this text.
    EXPECT_TRUE(endsWith(out, "Redirect output to given logfile []\n" + kTermination + "\n")) << r.out;
    EXPECT_EQ(api().requestLines(), kStartRequests);
  }
}

// The running version is 0.10.0. The first case shows that the parts are compared as numbers:
// 0.9.12 is older because 9 < 10, while a comparison as text would call it newer.
TEST_F(EntryPoint, UpdateCheckAnswersWithoutBannerOrReport) {
  const std::string web = vexmora::config::webAddress;
  // The shared tail of both "newer" messages. It starts right after the version, with the closing
  // quote.
  const std::string newer = "') is available. Please visit " + web + " for further information\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0.9.12",
       "It seems you are running a developer version ('0.10.0').\n"
       "Your version is ahead of the officially available version ('0.9.12'). Enjoy!\n"},
      {"0.10.0", "All good. You are running the latest version ('0.10.0').\n"},
      {"0.10.1", "A newer version ('0.10.1" + newer},
      {"1.0.0", "A newer version ('1.0.0" + newer},
  };
  for (const auto& [latest, message] : cases) {
    SCOPED_TRACE(latest);
    api().configure({{"latest", latest}});
    api().clearRequests();
    // A database and a log file change nothing: no conversion, no log.
    for (const auto& args : std::vector<Lines>{{"-u"}, {"--updateCheck", "run.d3plot", "-l", "u.log"}}) {
      const e2e::ProgramRun r = run(args);
      EXPECT_EQ(r.status, 0) << r.describe();
      EXPECT_EQ(r.out, message);
      EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(fs::exists(dir() / "u.log"));
    EXPECT_EQ(reports(), Lines{});
    // The start-up requests come before the version query, so the last entry is the one to check.
    // The assertion guards back() against an empty list. The expected query ties this test to
    // Linux on x86_64.
    const Lines seen = api().requestLines();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "GET /vexmora/v1/latest?osname=linux&platform=x86_64");
  }
}

// A number where the version text belongs makes the JSON library throw. In contrast to an answered
// update check, this failure is reported, and the report carries the text without the printed
// prefix.
TEST_F(EntryPoint, AFailedUpdateCheckIsAnErrorOfTheRun) {
  api().configure({{"latest", 10}});
  const e2e::ProgramRun r = run({"-u", "run.d3plot"});
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_EQ(r.out, "");
  const std::string text = "[json.exception.type_error.302] type must be string, but is number";
  EXPECT_EQ(r.err, kError + text + "\n");
  EXPECT_EQ(reports(), Lines{text});
}

// No argument list here names a database, not even the one with -g. The missing files show that
// the check comes before the log is opened and before a parameter template is written.
TEST_F(EntryPoint, WithoutADatabaseNothingIsDoneOrReported) {
  for (const Lines& args : std::vector<Lines>{{}, {"-g"}, {"-v", "-l", "x.log"}, {"-d", "-s"}}) {
    const e2e::ProgramRun r = run(args);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kNoDatabase);
  }
  EXPECT_FALSE(fs::exists(dir() / "x.log"));
  EXPECT_FALSE(fs::exists(dir() / "default.ascii.parameter.json"));
  EXPECT_EQ(reports(), Lines{});
}

// These failures end with the exit codes of CLI11 instead of the status 1 of a failed run, and
// with its own message, hence no (EE) mark. The cases are a value that does not convert, a second
// database, an unknown option and an option without its value.
TEST_F(EntryPoint, CommandLineErrorsAreTheLibrarys) {
  const std::vector<std::pair<Lines, CLI::ExitCodes>> cases = {
      {{"run.d3plot", "-b", "x"}, CLI::ExitCodes::ConversionError},
      {{"a.d3plot", "b.d3plot"}, CLI::ExitCodes::ExtrasError},
      {{"run.d3plot", "--unknown"}, CLI::ExitCodes::ExtrasError},
      {{"run.d3plot", "-l"}, CLI::ExitCodes::ArgumentMismatch},
  };
  for (const auto& [args, code] : cases) {
    SCOPED_TRACE(args.back());
    const e2e::ProgramRun r = run(args);
    EXPECT_EQ(r.status, static_cast<int>(code)) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find("(EE)"), std::string::npos) << r.err;
  }
  EXPECT_EQ(reports(), Lines{});
}

TEST_F(EntryPoint, AnErrorOfTheRunIsPrintedAndReported) {
  const std::string missing = (dir() / "missing" / "d3plot").string();
  const e2e::ProgramRun r = run({missing});
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_TRUE(startsWith(r.out, banner())) << r.out;
  EXPECT_EQ(r.out.find("N O R M A L"), std::string::npos) << r.out;
  // Both assertions protect the substr() below: without the prefix and the final newline, its
  // start or length would be wrong.
  ASSERT_TRUE(startsWith(r.err, kError)) << r.err;
  ASSERT_TRUE(endsWith(r.err, "\n"));
  // Cuts the bare message out of prefix, message and newline. This is the text that the report
  // must carry.
  const std::string text = r.err.substr(kError.size(), r.err.size() - kError.size() - 1);
  EXPECT_EQ(text.find('\n'), std::string::npos) << r.err;
  EXPECT_EQ(reports(), Lines{text});

  // With a log file the run's text goes there, the error line does not.
  const fs::path log = dir() / "run.log";
  // The same failure again, so the error stream must match the first run byte for byte while
  // standard output moves to the file.
  const e2e::ProgramRun logged = run({missing, "-l", log.string()});
  EXPECT_EQ(logged.status, 1) << logged.describe();
  EXPECT_EQ(logged.out, "");
  EXPECT_EQ(logged.err, r.err);
  const std::string text2 = readFile(log);
  EXPECT_TRUE(startsWith(text2, banner())) << text2;
  EXPECT_EQ(text2.find("(EE)"), std::string::npos) << text2;
  EXPECT_EQ(text2.find("N O R M A L"), std::string::npos) << text2;
  // The requests are not cleared between the runs, so both reports are listed. The outer
  // parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(reports(), (Lines{text, text}));
}

// The two stalls bracket the start of the clock. Started before the token request, it would show
// at least 3 seconds; started after the host report, it could miss that 0.5 second stall. The
// upper bound leaves about 2.5 seconds for the rest of the run.
TEST_F(EntryPoint, TheReportedSecondsStartOnceTheMonitorExists) {
  // The token request is part of the monitor's creation, the host report is not.
  api().configure({{"answers", {{"token", {{"stall", 3.0}}}, {"hostinfo", {{"stall", 0.5}}}}}});
  const e2e::ProgramRun r = run({"-g", "-a", (dir() / "params.json").string(), "run.d3plot"});
  ASSERT_EQ(r.status, 0) << r.describe();
  const json entry = api().requests().back();
  ASSERT_EQ(entry.at("path"), "/vexmora/v1/create_entry");
  const double seconds = entry.at("body").at("runtime_data").at("runtime_in_sec").get<double>();
  EXPECT_GE(seconds, 0.5);
  EXPECT_LT(seconds, 3.0);
}

// Help, a missing database and an update check all end with the same connection error, so the API
// is contacted before any of them is handled. The absent run.log shows that this also precedes
// opening the log.
TEST_F(EntryPoint, AnUnreachableApiEndsEveryRun) {
  api().stop();
  for (const Lines& args : std::vector<Lines>{{"-h"}, {}, {"-u"}, {"run.d3plot", "-l", "run.log"}}) {
    const e2e::ProgramRun r = run(args);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kError +
                         "Requests::head::Error code(=7): Couldn't connect to server. Cannot reach the "
                         "web API at '" +
                         api().url() + "/' (VEXMORA_API_URL sets its address)\n");
  }
  EXPECT_FALSE(fs::exists(dir() / "run.log"));
}

TEST_F(EntryPoint, WebApiAnswersOtherThanSuccessEndTheRunNamingStatusAndRoute) {
  const fs::path params = dir() / "params.json";
  const std::string url = api().url();
  const testsupport::StandinCredentials& secret = api().credentials();
  std::string escapedSecret;
  for (unsigned char c : secret.clientSecret)
    escapedSecret += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
  // In each case the expected error names a status, a route or a limit but quotes nothing of the
  // answer, even where the body holds part of the password or the escaped secret. The oversized
  // answer is chunked and so announces no length; the limit of 1048576 bytes has to take effect
  // while it is being received.
  const struct {
    json answers;
    std::string error;
    // Whether the error also arrives as a run report: false while no token has been issued, true
    // for the host information, which is requested after the token.
    bool reported;
  } cases[] = {
      {{{"token",
         {{"status", 401},
          {"body",
           "{\"detail\":\"bad password " + secret.password.substr(0, secret.password.size() - 1) + "\"}"}}}},
       "TokenRoute::requestToken:token request refused: HTTP 401 (client error) from '" + url + "/token'",
       false},
      {{{"token", {{"status", 302}, {"body", ""}}}},
       "TokenRoute::requestToken:token request refused: HTTP 302 (redirect, not followed) from '" + url +
           "/token'",
       false},
      {{{"token", {{"body", "\"" + escapedSecret}}}},
       "[json.exception.parse_error.101] the token answer is not JSON text",
       false},
      {{{"token", {{"bytes", std::size_t{1} << 30}, {"chunked", true}}}},
       "Requests::post::Answer from '" + url + "/token' is larger than 1048576 bytes",
       false},
      {{{"hostinfo", {{"status", 500}}}},
       "TokenRoute::getHostInfo:host information request refused: HTTP 500 (server error) from '" + url +
           "/vexmora/v1/hostinfo'",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers.dump().substr(0, 200));
    // The host information case counts on this replacing the broken token answer of the case
    // before it.
    api().configure({{"answers", c.answers}});
    api().clearRequests();
    const e2e::ProgramRun r = run({"-g", "-a", params.string(), "run.d3plot"});
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kError + c.error + "\n");
    // Holds for this case alone because the requests were cleared before the run.
    EXPECT_EQ(reports(), c.reported ? Lines{c.error} : Lines{});
    EXPECT_FALSE(fs::exists(params));
  }

  // A run report that the API refuses, though its echo is well formed, fails the run.
  api().configure({{"answers", {{"create_entry", {{"status", 500}}}}}});
  api().clearRequests();
  const e2e::ProgramRun r = run({"-g", "-a", params.string(), "run.d3plot"});
  EXPECT_EQ(r.status, 1) << r.describe();
  // The file is not written: neither its line nor the termination line appear.
  EXPECT_EQ(r.out.find("output written to"), std::string::npos) << r.out;
  EXPECT_EQ(masked(r.out).find(kTermination), std::string::npos) << r.out;
  const std::string error = "TokenRoute::createEntry:run report refused: HTTP 500 (server error) from '" +
                            url + "/vexmora/v1/create_entry'";
  EXPECT_EQ(r.err, kError + error + "\n");
  // The refused report was still received and is listed first; the error that it caused follows as
  // a second report.
  EXPECT_EQ(reports(), (Lines{"Success", error}));
}

TEST_F(EntryPoint, LogFileTakesAllTextOfTheRun) {
  const fs::path log = dir() / "run.log";
  const fs::path params = dir() / "params.json";
  {
    // The inner block closes this stream, so the old text is on disk before the program starts.
    // The run must then replace it, not append to it.
    std::ofstream old(log);
    old << "text of an earlier run that must go\n";
  }
  const e2e::ProgramRun r = run({"-g", "-a", params.string(), "-l", log.string(), "run.d3plot"});
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(params));
  const std::string text = masked(readFile(log));
  EXPECT_TRUE(startsWith(text, banner())) << text;
  EXPECT_NE(text.find(params.string()), std::string::npos) << text;
  EXPECT_TRUE(endsWith(text, "\n\n" + kTermination + "\n")) << text;
  EXPECT_EQ(text.find("earlier run"), std::string::npos);
  EXPECT_EQ(reports(), Lines{"Success"});

  // A dry run of a database: its description goes there as well.
  const fs::path root = sample::writeSample(dir() / "sample").front();
  // Reuses the same log with the long option form. The parameter file's path was in the log of the
  // first run, so its absence further down shows that the log was started anew.
  const e2e::ProgramRun dry = run({root.string(), "-d", "--logfile=" + log.string()});
  ASSERT_EQ(dry.status, 0) << dry.describe();
  EXPECT_EQ(dry.out, "");
  EXPECT_EQ(dry.err, "");
  const std::string described = masked(readFile(log));
  EXPECT_TRUE(startsWith(described, banner())) << described;
  EXPECT_NE(described.find("No output generated!"), std::string::npos) << described;
  EXPECT_TRUE(endsWith(described, "\n" + kTermination + "\n")) << described;
  EXPECT_EQ(described.find(params.string()), std::string::npos);
  EXPECT_EQ(reports(), (Lines{"Success", "Success"}));
}

TEST_F(EntryPoint, AVerboseRunWithALogFileWritesAllOfItThere) {
  const fs::path log = dir() / "run.log";
  const fs::path root = sample::writeSample(dir() / "sample").front();
  const e2e::ProgramRun r = run({root.string(), "-d", "-v", "-l", log.string()});
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.out, "");
  const std::string text = readFile(log);
  EXPECT_NE(text.find("Part-Info: \n  -- Internal part id: 1"), std::string::npos) << text;
  // If the first heading were missing, find() would return npos, the largest value, and the
  // comparison would fail as well.
  EXPECT_LT(text.find("LS-DYNA file information: "), text.find("Part-Info: ")) << text;
}

// A parameter file given as a pipe (a shell's process substitution) is read
// once: the file check keeps the log off the spcforc file it names, as for a
// regular parameter file, and the run takes the parameters already read.
TEST_F(EntryPoint, AParameterFileGivenAsAPipeIsCheckedAndUsed) {
  const fs::path root = sample::writeSample(dir() / "sample").front();
  fs::create_directories(dir() / "in");
  fs::create_directories(dir() / "out");
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // the program reads it. Its "file" entry is relative to the scratch folder, where the program
  // runs.
  std::ofstream(dir() / "in" / "p.json")
      << R"({"acomment": "a", "spcforc": {"dim": 3, "file_acomment": "b", "file": "in/forces", )"
      << R"("default_force_acomment": "c", "default_force": [0.0, 0.0, 0.0]}})";
  const std::string forces = " output at time =  0.00000E+00\n";
  std::ofstream(dir() / "in" / "forces") << forces;
  // Runs the program with `-a <(cat in/p.json)` and `args` through bash.
  const auto piped = [&](const std::string& args) {
    // Bash is named explicitly because <( ) is not part of plain sh. The two arguments after the
    // command text become $0 and $1, which keeps their paths out of shell parsing, while `args` is
    // parsed as shell words. With exec the program takes the place of the shell, so the status is
    // its own.
    return e2e::runProgram("/bin/bash",
                           {"-c", "exec \"$0\" \"$1\" -a <(cat in/p.json) -o out/run " + args, e2e::kExecutable,
                            root.string()},
                           api().environment(), dir(), std::chrono::seconds(120));
  };
  const e2e::ProgramRun refused = piped("-l in/forces");
  EXPECT_EQ(refused.status, 1) << refused.describe();
  EXPECT_EQ(refused.err, kError + "The log file 'in/forces' is the spcforc file 'in/forces': the input is never "
                                  "overwritten. Choose another log file.\n");
  // The unchanged content shows that the log was refused before the file was opened for writing,
  // which would have emptied it.
  EXPECT_EQ(readFile(dir() / "in" / "forces"), forces);
  EXPECT_FALSE(fs::exists(dir() / "out" / "run.h5"));

  const e2e::ProgramRun r = piped("");
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_NE(r.out.find("Additional ASCII Data: \n  -- spcforc: in/forces\n"), std::string::npos) << r.out;
  // A pipe yields its content once. A second read of the parameters would get empty text, and a
  // parser message would show up here.
  EXPECT_EQ(r.err.find("ascii::Parser"), std::string::npos) << r.err;
}

TEST_F(EntryPoint, ALogFileThatCannotBeCreatedEndsTheRun) {
  const fs::path params = dir() / "params.json";
  // Two ways to fail: a parent folder that does not exist, and a path that is itself a folder. In
  // both the banner is not diverted to standard output, and the failure is still reported.
  for (const fs::path& log : {dir() / "no" / "such" / "folder" / "run.log", dir()}) {
    SCOPED_TRACE(log.string());
    api().clearRequests();
    const e2e::ProgramRun r = run({"-g", "-a", params.string(), "-l", log.string(), "run.d3plot"});
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.out, "");
    const std::string text = "Cannot create log file '" + log.string() + "'";
    EXPECT_EQ(r.err, kError + text + "\n");
    EXPECT_EQ(reports(), Lines{text});
  }
  EXPECT_FALSE(fs::exists(params));
}

// /dev/full opens normally but fails on writing, so this covers the case that a check at opening
// cannot see. The single report shows that the failure is noticed before a success is sent.
TEST_F(EntryPoint, ALogFileThatCannotBeWrittenEndsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const fs::path params = dir() / "params.json";
  const e2e::ProgramRun r = run({"-g", "-a", params.string(), "-l", "/dev/full", "run.d3plot"});
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kError + "Cannot write log file '/dev/full'\n");
  EXPECT_EQ(reports(), Lines{"Cannot write log file '/dev/full'"});
}

TEST_F(EntryPoint, AFailedSuccessReportIsAnErrorOfTheRunAndLeavesEarlierOutput) {
  const fs::path params = dir() / "params.json";
  // The existing content makes a premature write visible: the file must still hold it after the
  // run, so a new one may take its place only once the success report is accepted.
  std::ofstream(params) << "earlier";
  api().configure({{"answers", {{"create_entry", {{"nudge", {"runtime_data.runtime_in_sec"}}}}}}});
  const e2e::ProgramRun r = run({"-g", "-a", params.string(), "run.d3plot"});
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_EQ(readFile(params), "earlier");
  // No temporary file may remain beside the parameter file either.
  for (const auto& e : fs::directory_iterator(dir())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  EXPECT_EQ(r.out.find("output written to"), std::string::npos) << r.out;
  EXPECT_EQ(masked(r.out).find(kTermination), std::string::npos) << r.out;
  EXPECT_EQ(r.err, kError + "sendToSB failed\n");
  // The success had already been sent when its answer was found wanting, so the failure follows as
  // a second report. The error stream still holds one line.
  EXPECT_EQ(reports(), (Lines{"Success", "sendToSB failed"}));
}

}  // namespace
