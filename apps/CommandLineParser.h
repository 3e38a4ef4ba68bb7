#pragma once
// The command line of vexmora, on CLI11. The help text is framed by the start
// banner and the termination line.
#include <filesystem>
#include <memory>

#include "apps/CommandLineSettings.h"

namespace CLI {
class App;
}

namespace app {

class CommandLineParser {
 public:
  CommandLineParser();
  ~CommandLineParser();
  CommandLineParser(const CommandLineParser&) = delete;
  CommandLineParser& operator=(const CommandLineParser&) = delete;

  // Defines the options and parses the arguments; call once per parser.
  // Help requests and command-line errors are thrown as CLI::ParseError kinds.
  CommandLineSettings parse(const std::filesystem::path& programName, int argc, const char* const* argv);

  // The application object, for CLI::App::exit; throws before the first parse.
  CLI::App& app();

 private:
  void createApp_(const std::filesystem::path& programName);

  std::unique_ptr<CLI::App> app_;
  // The options write here; it outlives every use of the application object.
  CommandLineSettings settings_;
};

}  // namespace app
