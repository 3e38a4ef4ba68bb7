/*
 * Turns the argument list into a CommandLineSettings by binding the options to fields of the
 * parser's own settings, which CLI11 fills while it parses; the caller gets a copy. The
 * application object is made on the first parse and stays in place when parsing throws, so that
 * app() can still serve the handling of help and errors. A formatter local to this source lays out
 * the help text.
 */
#include "apps/CommandLineParser.h"

#include <CLI/CLI.hpp>

#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/Banner.h"

namespace app {

namespace {

// Assembles the help from the library's sections, with the banner and the
// termination line taken as they are. Option names fill a column of 30
// characters, their descriptions are wrapped to lines of at most 65.
class Formatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    return make_description(app) + make_usage(app, name) + make_positionals(app) + make_groups(app, mode) +
           make_subcommands(app, mode) + make_footer(app);
  }

  std::string make_option(const CLI::Option* opt, bool isPositional) const override {
    const std::string name = "  " + make_option_name(opt, isPositional) + make_option_opts(opt);
    const std::vector<std::string> lines = wrapped(make_option_desc(opt));
    const std::string indent(column_width_, ' ');
    std::ostringstream out;
    out << std::setw(static_cast<int>(column_width_)) << std::left << name;
    // setw pads but never cuts: with a column of 30, a name of 29 characters leaves one blank
    // before its description, while a name of 30 or more sends the description to the next line at
    // the same indent.
    if (!lines.empty() && name.size() >= column_width_) out << '\n' << indent;
    for (std::size_t i = 0; i < lines.size(); ++i) out << (i > 0 ? "\n" + indent : "") << lines[i];
    out << '\n';
    return out.str();
  }

 private:
  static constexpr std::size_t kDescriptionWidth = 65;

  // The text's own line breaks kept, each line filled word by word up to the
  // description width; a longer word stands on a line of its own.
  static std::vector<std::string> wrapped(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
      std::istringstream words(paragraph);
      std::string line;
      for (std::string word; words >> word;) {
        // The 1 is the blank between two words: a line of 60 characters takes a word of 4 (65) but
        // not one of 5 (66). An empty line takes a word of whatever length, so an overlong one is
        // not split.
        if (!line.empty() && line.size() + 1 + word.size() > kDescriptionWidth) {
          lines.push_back(line);
          line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
      }
      // Pushed even when empty, so that a blank line in the text stays; an empty text has no
      // paragraph and yields no lines at all.
      lines.push_back(line);
    }
    return lines;
  }
};

}  // namespace

// Defined here, where CLI::App is complete: the unique_ptr member needs that to delete it, and the
// header only declares the class.
CommandLineParser::CommandLineParser() = default;
CommandLineParser::~CommandLineParser() = default;

CLI::App& CommandLineParser::app() {
  if (!app_) throw std::runtime_error("app::CommandLineParser::CLI::App not available");
  return *app_;
}

void CommandLineParser::createApp_(const std::filesystem::path& programName) {
  std::ostringstream banner;
  printBanner(banner, programName.string());
  auto app = std::make_unique<CLI::App>(banner.str(), "");
  app->set_help_flag("-h,--help", "Print this help message and exit");
  app_ = std::move(app);
  app_->formatter(std::make_shared<Formatter>());
  std::ostringstream termination;
  printTerminationBanner(termination);
  // The time in the footer is that of this call, not of the moment the help is printed.
  app_->footer(termination.str());
}

CommandLineSettings CommandLineParser::parse(const std::filesystem::path& programName, int argc,
                                             const char* const* argv) {
  if (!app_) createApp_(programName);
  // The options below are bound to these fields by reference, so the defaults are put in first and
  // are what remains for an option not given.
  settings_ = CommandLineSettings{};
  CommandLineSettings& s = settings_;
  CLI::App& a = *app_;
  // A name without dashes makes it a positional argument; it is not marked as required, so without
  // it the path stays empty.
  a.add_option("d3plot-file", s.d3plotname, "The d3plot database that will be converted")->type_name("TEXT");
  a.add_flag("-d,--dry", s.dry,
             "Dry run, no hdf5 file generated. Useful to determine max. no. of states [false]");
  a.add_flag("-v,--verbose", s.verbose, "Turn on verbosity output");
  a.add_flag("-s,--split", s.split, "Split output into one h5-file per time step");
  a.add_flag("-u,--updateCheck", s.updateCheck, "Additionally check for updates during run");
  a.add_option("-b,--beginStep", s.beginStep, "Output time range. Begin 't0' of range {t0,tend} [0]");
  a.add_option("-e,--endStep", s.endStep,
               "Output time range. End 'tend' of range {t0,tend} [maxNumStates-1]");
  a.add_option("-i,--incrementStep", s.incrementStep, "A stride size for the time range [1]");
  a.add_flag("-p,--postprocess", s.postprocess,
             "If turned on, min/max/average values of fields defined\n"
             "at Gaussian points will be evaluated and exported [true]");
  a.add_flag("-k,--keepGpFields", s.keepGpFields,
             "Keep fields defined at Gaussian points. Delete otherwise [false]");
  a.add_option("-o,--outfile", s.outbasename, "Set output filename without extension [<file>]")
      ->type_name("TEXT");
  a.add_option("-a,--addon", s.addon, "Parse add. ASCII data with settings from parameter file arg []")
      ->type_name("TEXT");
  a.add_flag("-g,--generate", s.generate, "Generate default parameter file and exit [false]");
  a.add_option("-l,--logfile", s.logfile, "Redirect output to given logfile []")->type_name("TEXT");
  a.parse(argc, argv);
  return settings_;
}

}  // namespace app
