/*
 * Tests the command line parser from argument list to settings, and from faulty lists or the help
 * flag to the text and status of the CLI library's exit routine. parse builds an argv and returns
 * the settings; exitOf expects an error and keeps what exit writes to each stream. The help text
 * is checked in three passes: its frame, its columns and wrapping, and its full wording. Expected
 * lines are built from blank counts so that the column rules stay visible.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apps/CommandLineParser.h"
#include "support/ErrorText.h"

namespace {

// Parses the arguments after the program path "/opt/bin/vexmora".
CommandLineSettings parse(app::CommandLineParser& parser, std::vector<std::string> args) {
  // The program path has to go in before any pointer is taken, because the insertion moves the
  // strings and may reallocate the vector.
  args.insert(args.begin(), "/opt/bin/vexmora");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  // argv ends with a null pointer that is not counted: for {"-g"} argc is 2 and the array has
  // three entries.
  argv.push_back(nullptr);
  return parser.parse("vexmora", static_cast<int>(args.size()), argv.data());
}

// For tests that need only the settings, which are returned by value and outlive this parser.
CommandLineSettings parse(std::vector<std::string> args) {
  app::CommandLineParser parser;
  return parse(parser, std::move(args));
}

struct Exit {
  // Stays -1 if no error is raised, a value that matches none of the expected statuses.
  int status = -1;
  std::string out;
  std::string err;
  bool help = false;  // the error was the help request
};

// What the library's exit routine makes of the arguments.
Exit exitOf(std::vector<std::string> args) {
  // Declared outside the try block because the handler still needs its App to format the error.
  app::CommandLineParser parser;
  Exit result;
  try {
    parse(parser, std::move(args));
    ADD_FAILURE() << "no error";
  } catch (const CLI::ParseError& e) {
    // Separate streams show where the text went: help to `out`, errors to `err`.
    std::ostringstream out;
    std::ostringstream err;
    result.status = parser.app().exit(e, out, err);
    result.out = out.str();
    result.err = err.str();
    // The error is caught by reference, so its real type is still there to ask for.
    result.help = dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr;
  }
  return result;
}

// Blank lines are kept as empty entries; whether the last line had a line end is lost.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Each case starts from default settings and names only the fields its arguments change. The full
// comparison then also shows that no other field was touched.
TEST(CommandLineParser, SettingsOfArgumentLists) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(CommandLineSettings&)> expect;  // changes from the defaults
  };
  using S = CommandLineSettings;
  const std::vector<Case> cases = {
      {{}, [](S&) {}},
      {{"run.d3plot"}, [](S& s) { s.d3plotname = "run.d3plot"; }},
      {{"run.d3plot", "-p"}, [](S& s) { s.d3plotname = "run.d3plot"; }},
      {{"run.d3plot", "--postprocess=false"},
       [](S& s) {
         s.d3plotname = "run.d3plot";
         // The flag is on by default, so the value after '=' is the way this list turns it off.
         s.postprocess = false;
       }},
      {{"run.d3plot", "-b", "2", "-e", "5", "-i", "2"},
       [](S& s) {
         s.d3plotname = "run.d3plot";
         s.beginStep = 2;
         s.endStep = 5;
         s.incrementStep = 2;
       }},
      {{"--beginStep=-3", "--endStep", "7", "--incrementStep=-1", "x/d3plot"},
       [](S& s) {
         // Covers the long names with '=' and with a blank, negative numbers, and a file name that
         // comes after the options.
         s.d3plotname = "x/d3plot";
         s.beginStep = -3;
         s.endStep = 7;
         s.incrementStep = -1;
       }},
      {{"run.d3plot", "-o", "/tmp/out"},
       [](S& s) {
         s.d3plotname = "run.d3plot";
         s.outbasename = "/tmp/out";
       }},
      {{"-dvsuk", "-g", "a/d3plot"},
       [](S& s) {
         s.d3plotname = "a/d3plot";
         // "-dvsuk" packs five flags into one word, and generate comes from the separate -g. The
         // file name after -g is not taken as its value.
         s.dry = s.verbose = s.split = s.updateCheck = s.keepGpFields = s.generate = true;
       }},
      {{"--addon", "p.json", "--logfile=run.log", "--outfile", "out"},
       [](S& s) {
         s.addon = "p.json";
         s.logfile = "run.log";
         s.outbasename = "out";
       }},
      {{"-g", "-a", "my.json"},
       [](S& s) {
         // Generating a parameter file needs no d3plot file, so d3plotname stays empty.
         s.generate = true;
         s.addon = "my.json";
       }},
  };
  for (const auto& c : cases) {
    // Joins the arguments so that a failure names its case; the label is empty for the empty list.
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    S expected;
    c.expect(expected);
    const S s = parse(c.args);
    EXPECT_EQ(s.d3plotname, expected.d3plotname);
    EXPECT_EQ(s.verbose, expected.verbose);
    EXPECT_EQ(s.addon, expected.addon);
    EXPECT_EQ(s.generate, expected.generate);
    EXPECT_EQ(s.dry, expected.dry);
    EXPECT_EQ(s.split, expected.split);
    EXPECT_EQ(s.updateCheck, expected.updateCheck);
    // Compared with a constant, since no argument list in the table sets it.
    EXPECT_EQ(s.timeStep, -1);
    EXPECT_EQ(s.beginStep, expected.beginStep);
    EXPECT_EQ(s.endStep, expected.endStep);
    EXPECT_EQ(s.incrementStep, expected.incrementStep);
    EXPECT_EQ(s.postprocess, expected.postprocess);
    EXPECT_EQ(s.keepGpFields, expected.keepGpFields);
    EXPECT_EQ(s.outbasename, expected.outbasename);
    EXPECT_EQ(s.logfile, expected.logfile);
  }
}

// The table above compares with a default-built struct and would follow a changed default. The
// values are therefore written out here, and absent paths are told apart from empty ones.
TEST(CommandLineParser, DefaultsLeaveOptionalPathsAbsent) {
  const CommandLineSettings s = parse({});
  EXPECT_TRUE(s.d3plotname.empty());
  EXPECT_FALSE(s.addon.has_value());
  EXPECT_FALSE(s.outbasename.has_value());
  EXPECT_FALSE(s.logfile.has_value());
  EXPECT_TRUE(s.postprocess);
  EXPECT_EQ(s.endStep, -1);
  EXPECT_EQ(s.incrementStep, 1);
}

// One case or more for each kind of error: text or a fraction where an integer is expected, a
// second file name, an unknown option, an option without its value, and a word that is no flag
// value.
TEST(CommandLineParser, ErrorsOfTheLibrary) {
  struct Case {
    std::vector<std::string> args;
    CLI::ExitCodes status;
  };
  const std::vector<Case> cases = {
      {{"run.d3plot", "-b", "x"}, CLI::ExitCodes::ConversionError},
      {{"run.d3plot", "--incrementStep=1.5"}, CLI::ExitCodes::ConversionError},
      {{"a.d3plot", "b.d3plot"}, CLI::ExitCodes::ExtrasError},
      {{"run.d3plot", "--frobnicate"}, CLI::ExitCodes::ExtrasError},
      {{"run.d3plot", "-e"}, CLI::ExitCodes::ArgumentMismatch},
      {{"run.d3plot", "--dry=maybe"}, CLI::ExitCodes::ConversionError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Exit e = exitOf(c.args);
    EXPECT_FALSE(e.help);
    // The library's exit code becomes the status returned by exit.
    EXPECT_EQ(e.status, static_cast<int>(c.status));
    // An error must leave the normal output empty, and its message must not be empty.
    EXPECT_TRUE(e.out.empty());
    EXPECT_FALSE(e.err.empty());
  }
}

// The App comes into being during parse. exitOf depends on this: it calls app() after a parse that
// threw, which works because the App already exists by then.
TEST(CommandLineParser, AppBeforeTheFirstParseFails) {
  app::CommandLineParser parser;
  EXPECT_EQ(testsupport::errorOf([&] { parser.app(); }), "app::CommandLineParser::CLI::App not available");
  parse(parser, {"run.d3plot"});
  EXPECT_NO_THROW(parser.app());
}

TEST(CommandLineParser, HelpIsFramedByBannerAndTerminationLine) {
  for (const std::string flag : {"-h", "--help"}) {
    SCOPED_TRACE(flag);
    // The file name is given as well, so help must win over an otherwise valid command line.
    const Exit e = exitOf({"run.d3plot", flag});
    EXPECT_TRUE(e.help);
    EXPECT_EQ(e.status, 0);
    EXPECT_TRUE(e.err.empty());
    const auto lines = linesOf(e.out);
    // Fatal, because fixed indices up to 14 are read below.
    ASSERT_GT(lines.size(), 20u);

    // The banner, whole, then the usage line with the program path.
    const std::string border = "+" + std::string(68, '-') + "+";
    EXPECT_EQ(lines[0], border);
    // The banner shows the plain program name handed to parse, while the usage line shows the path
    // from argv[0].
    EXPECT_EQ(lines[5], "| Program                 :: vexmora" + std::string(33, ' ') + "|");
    EXPECT_EQ(lines[14], border);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    const auto usage = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("Usage:", 0) == 0; });
    ASSERT_NE(usage, lines.end());
    EXPECT_NE(usage->find("/opt/bin/vexmora"), std::string::npos) << *usage;

    // The help flag first among the options, every option listed once.
    const auto options = std::find(lines.begin(), lines.end(), "Options:");
    ASSERT_NE(options, lines.end());
    // The line after the heading is read next, so it has to exist.
    ASSERT_NE(options + 1, lines.end());
    EXPECT_EQ((options + 1)->rfind("  -h,--help", 0), 0u) << *(options + 1);
    for (const char* name : {"-d,--dry", "-v,--verbose", "-s,--split", "-u,--updateCheck",
                             "-b,--beginStep INT", "-e,--endStep INT", "-i,--incrementStep INT",
                             "-p,--postprocess", "-k,--keepGpFields", "-o,--outfile TEXT", "-a,--addon TEXT",
                             "-g,--generate", "-l,--logfile TEXT"})
      EXPECT_EQ(std::count_if(options, lines.end(),
                              [&](const std::string& l) {
                                // The two leading blanks tie the match to the name column, so an
                                // option mentioned inside a description is not counted.
                                return l.rfind(std::string("  ") + name, 0) == 0;
                              }),
                1)
          << name;
    // Searched in the whole text, as the positional argument has its own section ahead of the
    // options.
    EXPECT_NE(e.out.find("  d3plot-file TEXT"), std::string::npos);

    // The termination line of today closes the text.
    EXPECT_TRUE(std::regex_match(
        lines.back(), std::regex(R"(N O R M A L   T E R M I N A T I O N {18}\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")))
        << lines.back();
    // Checked on the raw text, since splitting into lines removes the line end.
    EXPECT_EQ(e.out.back(), '\n');
  }
}

// Checks the layout on two options, one wrapped by the width limit and one broken by its own text.
TEST(CommandLineParser, HelpDescriptionsStartAtColumnThirtyAndWrapAtSixtyFive) {
  const Exit e = exitOf({"--help"});
  const auto lines = linesOf(e.out);
  const auto dry = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("  -d,--dry", 0) == 0; });
  ASSERT_NE(dry, lines.end());
  ASSERT_NE(dry + 1, lines.end());
  const std::string indent(30, ' ');
  // 2 + 8 characters of name and 20 blanks put the text at column 30. The first part has 64
  // characters, and " states" would make 71, past the limit of 65, so it moves down.
  EXPECT_EQ(*dry,
            "  -d,--dry" + std::string(20, ' ') +
                "Dry run, no hdf5 file generated. Useful to determine max. no. of");
  EXPECT_EQ(*(dry + 1), indent + "states [false]");

  // The text's own line break is kept.
  const auto post = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("  -p,--postprocess", 0) == 0; });
  ASSERT_NE(post, lines.end());
  ASSERT_NE(post + 1, lines.end());
  // This line has 54 characters and " at" would still fit, which shows that the break comes from
  // the text and not from the wrapping.
  EXPECT_EQ(*post, "  -p,--postprocess" + std::string(12, ' ') +
                       "If turned on, min/max/average values of fields defined");
  EXPECT_EQ(*(post + 1), indent + "at Gaussian points will be evaluated and exported [true]");

  // Between the usage line and the termination line no line is longer than the
  // two columns.
  const auto usage = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.rfind("Usage:", 0) == 0; });
  // Names of 30 columns and text of 65 give 95. The usage line is left out because its length
  // depends on the program path.
  for (auto it = usage + 1; it + 1 < lines.end(); ++it) EXPECT_LE(it->size(), 95u) << *it;
}

// Compares the whole text between banner and termination line, so order, blank lines and wording
// count as well. A changed option or description has to be changed here too.
TEST(CommandLineParser, HelpListsEveryOptionWithItsText) {
  const Exit e = exitOf({"--help"});
  const std::string usage = "Usage: /opt/bin/vexmora [OPTIONS] [d3plot-file]\n";
  const auto begin = e.out.find(usage);
  ASSERT_NE(begin, std::string::npos) << e.out;
  // Searches from the end because the termination line closes the text; its date and time change
  // and stay out of the comparison.
  const auto end = e.out.rfind("N O R M A L");
  ASSERT_NE(end, std::string::npos) << e.out;
  ASSERT_LT(begin, end);

  // Names in a column of 30, then the description; a continuation line starts
  // at the same column.
  const auto line = [](const std::string& names, const std::string& text) {
    // Two blanks and a name padded to 28 make the 30 columns. Names must not exceed 28 characters,
    // or the unsigned difference wraps; the longest here, "-i,--incrementStep INT", has 22 and
    // gets 6 blanks.
    return "  " + names + std::string(28 - names.size(), ' ') + text + "\n";
  };
  const std::string more(30, ' ');
  // The two wrapped descriptions are written out with `more`, as `line` makes a single line. The
  // defaults in brackets are part of the expected text.
  const std::string expected =
      usage + "\n" + "Positionals:\n" +
      line("d3plot-file TEXT", "The d3plot database that will be converted") + "\n" + "Options:\n" +
      line("-h,--help", "Print this help message and exit") +
      line("-d,--dry", "Dry run, no hdf5 file generated. Useful to determine max. no. of") + more +
      "states [false]\n" + line("-v,--verbose", "Turn on verbosity output") +
      line("-s,--split", "Split output into one h5-file per time step") +
      line("-u,--updateCheck", "Additionally check for updates during run") +
      line("-b,--beginStep INT", "Output time range. Begin 't0' of range {t0,tend} [0]") +
      line("-e,--endStep INT", "Output time range. End 'tend' of range {t0,tend} [maxNumStates-1]") +
      line("-i,--incrementStep INT", "A stride size for the time range [1]") +
      line("-p,--postprocess", "If turned on, min/max/average values of fields defined") + more +
      "at Gaussian points will be evaluated and exported [true]\n" +
      line("-k,--keepGpFields", "Keep fields defined at Gaussian points. Delete otherwise [false]") +
      line("-o,--outfile TEXT", "Set output filename without extension [<file>]") +
      line("-a,--addon TEXT", "Parse add. ASCII data with settings from parameter file arg []") +
      line("-g,--generate", "Generate default parameter file and exit [false]") +
      line("-l,--logfile TEXT", "Redirect output to given logfile []");
  EXPECT_EQ(e.out.substr(begin, end - begin), expected);
}
