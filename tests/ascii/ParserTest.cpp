/*
 * Checks how a parameter file in JSON is read, how the spcforc file it names is found and loaded,
 * and how the default parameter file is written. The reading tests put a text into a scratch
 * folder, build a parser from it with standard error captured, and then compare validity,
 * parameters and warning text. A second group asks only for the name of the spcforc file, as a
 * check ahead of the run does. The last group generates the default file through a StagedOutput,
 * where nothing reaches the target before the commit. Most warnings are compared whole, so a
 * changed wording in the parser breaks these tests.
 */
#include "ascii/Parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "AsciiFiles.h"
#include "core/StagedOutput.h"
#include "support/ErrorText.h"
#include "support/StagedCommit.h"

namespace {

namespace fs = std::filesystem;
using asciitest::nodeLine;
using asciitest::parameterText;
using asciitest::readText;
using asciitest::timeLine;
using asciitest::writeText;

// Second line of the parser's own warnings. It is absent when the spcforc reader has already
// reported the fault itself.
const std::string kSkip = "(WW) ascii::Parser: ascii data will be skipped!\n";

struct Built {
  std::unique_ptr<ascii::Parser> parser;
  std::string warnings;
};

// The parser does its reading and warning in the constructor, so the capture has to start before
// it. The braced list is evaluated from left to right, and googletest allows one capture of
// standard error at a time, so build must not be called while another is open.
Built build(const fs::path& path) {
  testing::internal::CaptureStderr();
  auto parser = std::make_unique<ascii::Parser>(ascii::ParameterFile(path));
  return {std::move(parser), testing::internal::GetCapturedStderr()};
}

std::string printed(const ascii::Parser& p) {
  std::ostringstream out;
  // The bar marks the end of the parser's output, so that an added line feed or blank there shows
  // up in the comparison.
  out << p << '|';
  return out.str();
}

// A pipe that holds `text`, its writing end closed; read through path().
class Pipe {
 public:
  // The whole text is written before anyone reads, so it must fit into the pipe's buffer; a longer
  // one would block here for good.
  explicit Pipe(const std::string& text) {
    EXPECT_EQ(pipe(fds_), 0);
    EXPECT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Without this the reader would wait for more bytes after the text instead of meeting the end
    // of the file.
    close(fds_[1]);
    fds_[1] = -1;
  }
  // A copy would close the same descriptor a second time.
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    if (fds_[0] >= 0) close(fds_[0]);
  }
  // Opening this Linux path leads to the same pipe, not to a fresh copy of the text: bytes read
  // once are gone for the next opening.
  fs::path path() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }

 private:
  int fds_[2] = {-1, -1};
};

class AsciiParser : public testing::Test {
 protected:
  fixture::TempDir dir;
  // Members are initialised in the order of their declaration, so dir has to stay above this line.
  // The file holds one block at time 0 with node 3.
  const fs::path spcforc = writeText(dir.path() / "spcforc", timeLine("0.0") + nodeLine(3, "1 2 3") + "\n");
  // Each call overwrites the same params.json, so a text must have been read before the next call
  // replaces it.
  fs::path params(const std::string& text) { return writeText(dir.path() / "params.json", text); }
};

TEST_F(AsciiParser, ReadsTheParameterFileAndTheSpcforcFileItNames) {
  const Built b = build(params(parameterText(spcforc.string(), "[0, 0, -1]")));
  ASSERT_TRUE(b.parser->isValid());
  EXPECT_EQ(b.warnings, "");
  const AsciiParameters& p = b.parser->parameters();
  EXPECT_EQ(p.acomment, "a");
  EXPECT_EQ(p.spcforc.file_acomment, "b");
  EXPECT_EQ(p.spcforc.file, spcforc.string());
  EXPECT_EQ(p.spcforc.default_force_acomment, "c");
  EXPECT_THAT(p.spcforc.default_force, testing::ElementsAre(0.0, 0.0, -1.0));
  ASSERT_TRUE(b.parser->spcforc());
  EXPECT_TRUE(b.parser->spcforc()->hasTime(0.0));
  // Forces are kept under the node number minus one: node 3 is found at index 2.
  EXPECT_EQ(b.parser->spcforc()->view(0.0).count(2), 1u);
  EXPECT_EQ(printed(*b.parser), "  -- spcforc: " + spcforc.string() + "|");
}

TEST_F(AsciiParser, AcceptedVariants) {
  const std::string f = spcforc.string();
  // Both variants must give the same three components; the fourth one, 99, is dropped.
  const std::string cases[] = {
      // "dim" absent or of any type, unknown keys, four force components
      R"({"zzz": 1, "acomment": "a", "spcforc": {"file_acomment": "b", "file": ")" + f +
          R"(", "default_force_acomment": "c", "default_force": [1, 2.5, -3, 99], "dim": "x"}})",
      // text after the object is not examined
      parameterText(f, "[1, 2.5, -3]") + "\n}} not json at all",
  };
  for (const std::string& text : cases) {
    const Built b = build(params(text));
    EXPECT_TRUE(b.parser->isValid()) << text << "\n" << b.warnings;
    EXPECT_THAT(b.parser->parameters().spcforc.default_force, testing::ElementsAre(1.0, 2.5, -3.0)) << text;
  }
}

// Each case damages one valid parameter text and expects the JSON library's message inside the
// parser's warning. The defaults must survive in full, also when the fault lies in default_force,
// the last key read, after the other keys were readable.
TEST_F(AsciiParser, UnusableParameterFilesKeepTheDefaults) {
  using nlohmann::json;
  const json valid = json::parse(parameterText(spcforc.string()));
  // Works on a copy of the valid object, so that the edits of one case do not carry over into the
  // next.
  const auto edited = [&](const std::function<void(json&)>& edit) {
    json j = valid;
    edit(j);
    return j.dump();
  };
  // A braced list such as {0, "1", 0} becomes a JSON array here, which allows elements of mixed
  // types.
  const auto withForce = [&](json force) {
    return edited([&](json& j) { j["spcforc"]["default_force"] = force; });
  };
  const auto without = [&](const char* key) { return edited([&](json& j) { j["spcforc"].erase(key); }); };
  const std::string outOfRange = "[json.exception.out_of_range.", typeError = "[json.exception.type_error.";
  // Parameter text and the warning's text after "(WW) ascii::Parser: ".
  const std::pair<std::string, std::string> cases[] = {
      {edited([](json& j) { j.erase("acomment"); }), outOfRange + "403] key 'acomment' not found"},
      {edited([](json& j) { j.erase("spcforc"); }), outOfRange + "403] key 'spcforc' not found"},
      {without("file_acomment"), outOfRange + "403] key 'file_acomment' not found"},
      {without("file"), outOfRange + "403] key 'file' not found"},
      {without("default_force_acomment"), outOfRange + "403] key 'default_force_acomment' not found"},
      {without("default_force"), outOfRange + "403] key 'default_force' not found"},
      {withForce({0, 0}), outOfRange + "401] array index 2 is out of range"},
      {withForce({0, "1", 0}), typeError + "302] type must be number, but is string"},
      {withForce({0, true, 0}), typeError + "302] type must be number, but is boolean"},
      {withForce({0, nullptr, 0}), typeError + "302] type must be number, but is null"},
      {withForce(json::object({{"x", 1}})), typeError + "304] cannot use at() with object"},
      {edited([](json& j) { j["acomment"] = 5; }), typeError + "302] type must be string, but is number"},
      {edited([](json& j) { j["spcforc"]["file"] = 7; }),
       typeError + "302] type must be string, but is number"},
      {"[1, 2]", typeError + "304] cannot use at() with array"},
      // Several faults: the first key in reading order is reported.
      {edited([](json& j) {
         // Both top-level keys are missing and only acomment is named, so it is read ahead of
         // spcforc.
         j.erase("spcforc");
         j.erase("acomment");
       }),
       outOfRange + "403] key 'acomment' not found"},
      {edited([](json& j) {
         // The message asks for a string, which fits acomment = 2; a complaint about spcforc = 1
         // would show that the order had changed.
         j["spcforc"] = 1;
         j["acomment"] = 2;
       }),
       typeError + "302] type must be string, but is number"},
      {edited([](json& j) {
         // This case and the next two pin the order within spcforc: file_acomment, file,
         // default_force_acomment, default_force. Here all four are gone and the first is
         // reported.
         for (const char* key : {"default_force", "default_force_acomment", "file", "file_acomment"})
           j["spcforc"].erase(key);
       }),
       outOfRange + "403] key 'file_acomment' not found"},
      {edited([](json& j) {
         // With file_acomment present, the next key in the order, file, is the one reported.
         for (const char* key : {"default_force", "default_force_acomment", "file"}) j["spcforc"].erase(key);
       }),
       outOfRange + "403] key 'file' not found"},
      {edited([](json& j) {
         // default_force has a wrong type, but the missing default_force_acomment is met earlier
         // and hides that fault.
         j["spcforc"]["default_force"] = 1;
         j["spcforc"].erase("default_force_acomment");
       }),
       outOfRange + "403] key 'default_force_acomment' not found"},
  };
  for (const auto& [text, error] : cases) {
    const Built b = build(params(text));
    EXPECT_FALSE(b.parser->isValid()) << text;
    EXPECT_FALSE(b.parser->spcforc()) << text;
    EXPECT_EQ(b.warnings, "(WW) ascii::Parser: " + error + "\n" + kSkip) << text;
    // The valid text carries acomment "a", so equality with the defaults shows that no part of a
    // rejected file is taken over.
    EXPECT_EQ(b.parser->parameters(), AsciiParameters{}) << text;
    EXPECT_EQ(printed(*b.parser), "  -- spcforc: SPCFORCE|");
  }
}

TEST_F(AsciiParser, InvalidJson) {
  // An empty text, blanks only, an object cut short, a comment ahead of the object and single
  // quotes. The library accepts none of them by default.
  const std::string cases[] = {"", "   ", "{\"acomment\": ", "// comment\n" + parameterText(spcforc.string()),
                               "{'acomment': 1}"};
  for (const std::string& text : cases) {
    const Built b = build(params(text));
    EXPECT_FALSE(b.parser->isValid()) << text;
    // Only the start and the end are compared, since the text between them is the library's
    // description of the place and differs with each case.
    EXPECT_THAT(b.warnings, testing::StartsWith("(WW) ascii::Parser: [json.exception.parse_error.101] "))
        << text;
    EXPECT_THAT(b.warnings, testing::EndsWith("\n" + kSkip)) << text;
    EXPECT_EQ(b.parser->parameters(), AsciiParameters{});
  }
}

TEST_F(AsciiParser, AParameterFileThatCannotBeOpened) {
  const Built b = build(dir.path() / "missing.json");
  EXPECT_FALSE(b.parser->isValid());
  EXPECT_EQ(b.warnings, "(WW) ascii::Parser: ascii::Parser::initalize_::Cannot read from file!\n" + kSkip);
}

// The parameter file is read from whatever opens: a pipe (as from a shell's
// process substitution) works; a directory opens but fails on reading.
TEST_F(AsciiParser, AParameterFileThatIsNoRegularFile) {
  // The pipe has to outlive the build call, because its path is only good while the descriptor is
  // open.
  const Pipe p(parameterText(spcforc.string(), "[4, 5, 6]"));
  const Built piped = build(p.path());
  EXPECT_TRUE(piped.parser->isValid()) << piped.warnings;
  EXPECT_THAT(piped.parser->parameters().spcforc.default_force, testing::ElementsAre(4.0, 5.0, 6.0));

  const Built directory = build(dir.path());
  EXPECT_FALSE(directory.parser->isValid());
  EXPECT_THAT(directory.warnings, testing::StartsWith("(WW) ascii::Parser: "));
  EXPECT_THAT(directory.warnings, testing::EndsWith("\n" + kSkip));
  // The exact reading error is left open; it only must not be the message for a file that does not
  // open.
  EXPECT_THAT(directory.warnings, testing::Not(testing::HasSubstr("Cannot read from file")));
}

// The fault comes after the parameter file was read, so unlike with a damaged parameter file the
// values read stay and the printed line names the file asked for. A missing file, a folder and an
// empty name are treated alike.
TEST_F(AsciiParser, ASpcforcFileThatIsNoReadableFileKeepsTheParametersRead) {
  fs::create_directory(dir.path() / "sub");
  const std::string files[] = {(dir.path() / "nothing").string(), (dir.path() / "sub").string(),
                               std::string()};
  for (const std::string& file : files) {
    const Built b = build(params(parameterText(file, "[1, 2, 3]")));
    EXPECT_FALSE(b.parser->isValid()) << file;
    EXPECT_FALSE(b.parser->spcforc());
    // The text of the missing file brings its own (WW) mark, so the mark appears twice in the
    // line.
    EXPECT_EQ(b.warnings, "(WW) ascii::Parser: (WW) ascii::Parser::File '" + file + "' not found!\n" + kSkip);
    EXPECT_EQ(b.parser->parameters().spcforc.file, file);
    EXPECT_THAT(b.parser->parameters().spcforc.default_force, testing::ElementsAre(1.0, 2.0, 3.0));
    EXPECT_EQ(printed(*b.parser), "  -- spcforc: " + file + "|");
  }
}

// The time line lacks its "=". The spcforc reader reports that, and the parser adds neither a line
// of its own nor the skip line.
TEST_F(AsciiParser, AnInvalidSpcforcFileGivesOnlyTheReadersWarning) {
  const fs::path bad = writeText(dir.path() / "bad", " output at time 1\n");
  const Built b = build(params(parameterText(bad.string())));
  EXPECT_FALSE(b.parser->isValid());
  EXPECT_FALSE(b.parser->spcforc());
  EXPECT_EQ(b.warnings, "(WW) Spcforc::Spcforc::getTime_: Cannot extract time value!\n");
}

// An empty file is no error: the parser is valid and holds a reader without blocks, so callers
// cannot take a valid parser to mean that there are times.
TEST_F(AsciiParser, ASpcforcFileWithoutTimeBlocksIsValid) {
  const fs::path empty = writeText(dir.path() / "empty", "");
  const Built b = build(params(parameterText(empty.string())));
  EXPECT_TRUE(b.parser->isValid());
  ASSERT_TRUE(b.parser->spcforc());
  EXPECT_TRUE(b.parser->spcforc()->empty());
}

// The path is used as written: relative to the working directory, backslashes kept.
TEST_F(AsciiParser, TheSpcforcPathIsTakenAsWrittenFromTheWorkingDirectory) {
  const fs::path paramDir = dir.path() / "params", work = dir.path() / "work";
  fs::create_directories(paramDir);
  fs::create_directories(work);
  writeText(paramDir / "forces", timeLine("1.0"));
  const fs::path relative = writeText(paramDir / "relative.json", parameterText("forces"));
  // JSON turns the doubled backslash into one, so the name looked for is a backslash and a blank
  // between "my" and "forces". No further unescaping takes place.
  const fs::path escaped = writeText(paramDir / "escaped.json", parameterText(R"(my\\ forces)"));
  {
    const asciitest::WorkingDirectory cwd(work);
    // A file "forces" lies beside the parameter file, yet the parser stays invalid: the folder of
    // the parameter file is not searched.
    EXPECT_FALSE(build(relative).parser->isValid());
    writeText(work / "forces", timeLine("2.0"));
    const Built b = build(relative);
    ASSERT_TRUE(b.parser->isValid());
    // Time 2.0 comes from the file in the working directory; the one beside the parameter file has
    // 1.0.
    EXPECT_TRUE(b.parser->spcforc()->hasTime(2.0));

    EXPECT_EQ(build(escaped).warnings,
              "(WW) ascii::Parser: (WW) ascii::Parser::File 'my\\ forces' not found!\n" + kSkip);
    writeText(work / "my\\ forces", timeLine("3.0"));
    const Built e = build(escaped);
    ASSERT_TRUE(e.parser->isValid());
    EXPECT_TRUE(e.parser->spcforc()->hasTime(3.0));
  }
}

// The spcforc file a parameter file names, for the checks before the run:
// found where the run would read it, in a pipe too.
TEST_F(AsciiParser, TheNamedSpcforcFileIsFoundWhereTheRunReadsIt) {
  const std::string f = spcforc.string();
  // The lookup is more lenient than the parser: an object with nothing but spcforc and its file is
  // enough, though the parser would miss acomment. The name comes back as written, relative or
  // not, and the file need not exist. An object that is not closed, a name that is no string or a
  // list around the object give no name.
  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {parameterText(f), spcforc},
      {parameterText("relative/forces"), fs::path("relative/forces")},
      {parameterText(f) + "\n}} not json at all", spcforc},
      {R"({"spcforc": {"file": ")" + f + R"("}})", spcforc},
      {parameterText(f).substr(0, parameterText(f).size() - 1), std::nullopt},  // not closed
      {R"({"spcforc": {"file": 7}})", std::nullopt},
      {R"({"spcforc": ")" + f + R"("})", std::nullopt},
      {R"([{"spcforc": {"file": ")" + f + R"("}}])", std::nullopt},
  };
  for (const auto& [text, named] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(namedSpcforcFile(ascii::ParameterFile(params(text))), named);
  }
  // A missing parameter file and a folder give no name instead of an exception, so the caller
  // needs no check of its own beforehand.
  EXPECT_EQ(namedSpcforcFile(ascii::ParameterFile(dir.path() / "none.json")), std::nullopt);
  EXPECT_EQ(namedSpcforcFile(ascii::ParameterFile(dir.path())), std::nullopt);

  const Pipe p(parameterText(f, "[4, 5, 6]"));
  EXPECT_EQ(namedSpcforcFile(ascii::ParameterFile(p.path())), spcforc);
}

// A pipe can be read only once: the check and the run take what the first
// request read, also through a copy; a request for another file reads that one.
TEST_F(AsciiParser, AParameterFileIsReadOnceForTheCheckAndTheRun) {
  const Pipe p(parameterText(spcforc.string(), "[4, 5, 6]"));
  const ascii::ParameterFileOnce once;
  // This first request empties the pipe.
  EXPECT_EQ(namedSpcforcFile(once(p.path())), spcforc);
  const ascii::ParameterFileOnce copy = once;
  testing::internal::CaptureStderr();
  // A second reading of the pipe would find no bytes and make the parser invalid, so a valid one
  // shows that the copy shares the text read through the original.
  const ascii::Parser parser(copy(p.path()));
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(parser.isValid()) << warnings;
  EXPECT_THAT(parser.parameters().spcforc.default_force, testing::ElementsAre(4.0, 5.0, 6.0));

  const fs::path other = params(parameterText("other"));
  // The remembered text belongs to one path: another path must not be answered with the pipe's
  // content. The copy asks first, then the original.
  EXPECT_EQ(namedSpcforcFile(copy(other)), fs::path("other"));
  EXPECT_EQ(namedSpcforcFile(once(other)), fs::path("other"));
}

// The lengths stand in for the long default texts, so any edit of those texts has to change the
// numbers here too.
TEST(DefaultAsciiParameters, Defaults) {
  const AsciiParameters p;
  EXPECT_EQ(p.acomment.size(), 279u);
  EXPECT_EQ(p.spcforc.file_acomment.size(), 131u);
  // The last four characters, 127 to 130, hold a single backslash between quotes. In the written
  // file JSON doubles it.
  EXPECT_EQ(p.spcforc.file_acomment.substr(127), "'\\')");
  EXPECT_EQ(p.spcforc.default_force_acomment.size(), 130u);
  EXPECT_EQ(p.spcforc.file, "SPCFORCE");
  EXPECT_THAT(p.spcforc.default_force, testing::ElementsAre(0.0, 0.0, 0.0));
}

// The default parameter file generated and moved into place, as a run does.
void generate(std::ostream& out, const std::optional<fs::path>& target,
              std::vector<StagedOutput::Input> inputs = {}) {
  // The inputs are the files that the output must not replace. They are handed over before
  // generating, because the target is checked against them.
  StagedOutput output(std::move(inputs));
  const std::string report = generateDefaultAsciiParameterFile(target, output);
  testsupport::commit(output);
  // The report is passed on only after the commit, so when generating or committing throws, out
  // stays empty.
  out << report;
}

TEST(DefaultAsciiParameters, WrittenFileAndReport) {
  fixture::TempDir dir;
  const fs::path target = dir.path() / "out.json";
  writeText(target, std::string(5000, 'x'));  // an existing file is truncated
  std::ostringstream out;
  generate(out, target);
  EXPECT_EQ(out.str(), "\nImplement JSON generator!\n  -- output written to: \"" + target.string() + "\"\n");
  const AsciiParameters p;
  // Pins the exact bytes: four blanks of indentation, keys in alphabetical order, zeros written as
  // 0.0 and no line feed after the last brace.
  EXPECT_EQ(readText(target),
            "{\n"
            "    \"acomment\": \"" + p.acomment + "\",\n"
            "    \"spcforc\": {\n"
            "        \"default_force\": [\n"
            "            0.0,\n"
            "            0.0,\n"
            "            0.0\n"
            "        ],\n"
            "        \"default_force_acomment\": \"" + p.spcforc.default_force_acomment + "\",\n"
            "        \"dim\": 3,\n"
            "        \"file\": \"SPCFORCE\",\n"
            "        \"file_acomment\": \"The forces will be read from this input file (absolute path; "
            "backspaces and whitespaces must be escaped with a backspace, i.e. '\\\\')\"\n"
            "    }\n"
            "}");
}

// The record goes to a JSON value and back without passing through text, so this covers the
// conversions alone.
TEST(DefaultAsciiParameters, NonDefaultRecordsRoundTrip) {
  AsciiParameters p;
  p.acomment = "Größe \"quoted\"";
  p.spcforc.file = "/a b/c\\d";
  p.spcforc.default_force = {1.5, -2.0, 1e-300};
  const nlohmann::json j = p;
  EXPECT_EQ(j["spcforc"]["dim"], 3);
  // -2.0 has to stay a floating-point number; as an integer it would be written without its
  // fraction.
  EXPECT_TRUE(j["spcforc"]["default_force"][1].is_number_float());
  EXPECT_EQ(j.get<AsciiParameters>(), p);
  EXPECT_NE(j.dump(4, ' ', false).find("Größe"), std::string::npos);
}

TEST(DefaultAsciiParameters, WithoutPathTheFileLandsInTheWorkingDirectoryAndReadsBack) {
  fixture::TempDir dir;
  // Declared after dir and so destroyed first: the process is back in its earlier folder when
  // dir's destructor runs.
  const asciitest::WorkingDirectory cwd(dir.path());
  std::ostringstream out;
  generate(out, std::nullopt);
  EXPECT_EQ(out.str(),
            "\nImplement JSON generator!\n  -- output written to: \"default.ascii.parameter.json\"\n");
  ASSERT_TRUE(fs::is_regular_file(dir.path() / "default.ascii.parameter.json"));

  Built b = build("default.ascii.parameter.json");
  // The generated file itself is readable; the parser is invalid only because the file it names
  // does not exist in the working directory. The parameters equal the defaults before and after,
  // so isValid is what tells the two states apart.
  EXPECT_FALSE(b.parser->isValid());  // no "SPCFORCE" yet
  EXPECT_EQ(b.parser->parameters(), AsciiParameters{});
  writeText("SPCFORCE", timeLine("0.0"));
  b = build("default.ascii.parameter.json");
  EXPECT_TRUE(b.parser->isValid());
  EXPECT_EQ(b.parser->parameters(), AsciiParameters{});
}

TEST(DefaultAsciiParameters, TheReportedPathIsQuotedWithEscapes) {
  fixture::TempDir dir;
  const fs::path target = dir.path() / "a \"b\" \\c.json";
  std::ostringstream out;
  generate(out, target);
  EXPECT_TRUE(fs::is_regular_file(target));
  // Rebuilds the quoting by hand: a backslash goes before each quote and each backslash, while
  // blanks stay. The name a "b" \c.json turns into a \"b\" \\c.json.
  std::string escaped;
  for (char c : target.string()) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  EXPECT_EQ(out.str(), "\nImplement JSON generator!\n  -- output written to: \"" + escaped + "\"\n");
}

TEST(DefaultAsciiParameters, AFailedWriteIsAnErrorAndReportsNothing) {
  fixture::TempDir dir;
  struct Case {
    fs::path target;
    std::string reason;
  };
  // A file in a missing folder: its temporary is the file that fails.
  const fs::path missing = dir.path() / "no" / "such";
  // The temporary lies in the target's folder under a hidden name with the process id, here
  // .dir.json.<pid>.tmp, so the missing folder is noticed when it is created.
  const std::string temporary = (missing / (".dir.json." + std::to_string(::getpid()) + ".tmp")).string();
  // Three ways to fail: the temporary cannot be created, the target is a folder, and the target is
  // a device.
  const Case cases[] = {
      {missing / "dir.json", "Cannot create its temporary '" + temporary + "': No such file or directory"},
      {dir.path(), "Is a directory"},
      {"/dev/full", "Not a regular file"}};
  for (const Case& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(testsupport::errorOf([&] { generate(out, c.target); }),
              "generateDefaultAsciiParameterFile: Cannot write file \"" + c.target.string() + "\"! " + c.reason);
    EXPECT_EQ(out.str(), "") << c.target;
  }
  // A commit that moved a file over the device would have left a regular file in its place.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(DefaultAsciiParameters, TheFileReplacesNoFileOfTheDatabaseAndAppearsOnlyAtTheCommit) {
  fixture::TempDir dir;
  const fs::path family = dir.path() / "d3plot02";
  writeText(family, "family file");
  // Another spelling of the same file.
  fs::create_symlink(family, dir.path() / "link");
  // The same file in three spellings: its own path, a symbolic link and a path with a dot in it.
  // Comparing the texts of the paths would catch only the first.
  for (const fs::path& target : {family, dir.path() / "link", dir.path() / "." / "d3plot02"}) {
    std::ostringstream out;
    const std::vector<StagedOutput::Input> inputs = {{dir.path() / "d3plot", "database file"},
                                                     {family, "database file"}};
    // The message gives the target as the caller spelled it and the database file as it was listed
    // in the inputs.
    EXPECT_EQ(testsupport::errorOf([&] { generate(out, target, inputs); }),
              "The output file '" + target.string() + "' is the database file '" + family.string() +
                  "': the input is never overwritten. Choose another output name.");
    EXPECT_EQ(readText(family), "family file");
  }

  const fs::path target = dir.path() / "parameters.json";
  writeText(target, "earlier");
  {
    StagedOutput output;
    generateDefaultAsciiParameterFile(target, output);
    // The new text has been generated by now, but the target keeps its old content until a commit.
    EXPECT_EQ(readText(target), "earlier");
  }
  EXPECT_EQ(readText(target), "earlier");  // not committed: nothing changes
  std::ostringstream out;
  generate(out, target);
  EXPECT_EQ(readText(target), defaultAsciiParameterText());
}

}  // namespace

// Two parsers share one sink, one with a fault only the spcforc reader sees and one with a fault
// of its own. Nothing may go to standard error.
TEST_F(AsciiParser, WarnsToTheSinkItIsGivenAndPassesItToTheSpcforcReader) {
  const fs::path twice =
      writeText(dir.path() / "twice", timeLine("0.0") + nodeLine(3, "1 2 3") + nodeLine(3, "4 5 6"));
  std::ostringstream sink;
  testing::internal::CaptureStderr();
  const ascii::Parser read(ascii::ParameterFile(params(parameterText(twice.string()))), qdcore::WarningSink(sink));
  const ascii::Parser missing(ascii::ParameterFile(dir.path() / "none.json"), qdcore::WarningSink(sink));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(read.isValid());
  EXPECT_FALSE(missing.isValid());
  // read is built first, so its duplicate warning leads. Node 3 listed twice is a warning only and
  // leaves that parser valid.
  EXPECT_THAT(sink.str(), testing::StartsWith("(WW) Spcforc::node-id 2: Duplicate. Node not inserted.\n"
                                              "(WW) ascii::Parser: "));
  EXPECT_THAT(sink.str(), testing::EndsWith(kSkip));
}
