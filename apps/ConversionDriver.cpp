/*
 * Carries one conversion from the control words to the list of written files. The root header is
 * read first, then the geometry, and the number of states found limits what can be selected; the
 * export starts only after the range and the output name have been accepted. ASCII data join
 * through a hook that is made on request of the export loop. Failures leave as exceptions, and the
 * interrupt guard is asked once more after the export has returned.
 */
#include "apps/ConversionDriver.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/Interrupt.h"
#include "apps/RunOutput.h"
#include "ascii/Parser.h"
#include "ascii/StateHook.h"
#include "convert/ExportLoop.h"
#include "convert/Model.h"
#include "convert/RootHeader.h"
#include "core/ExportMode.h"
#include "core/OutOfMemory.h"
#include "core/OutputNames.h"
#include "core/StagedOutput.h"
#include "core/Warnings.h"

namespace fs = std::filesystem;

namespace {

void printOptions(std::ostream& out, const CommandLineSettings& settings) {
  out << "Options:" << std::endl;
  if (settings.timeStep < 0)
    out << "  -- timeSteps:   all" << std::endl;
  else
    out << "  -- timeStep:    " << settings.timeStep << std::endl;
  out << "  -- split files: " << (settings.split ? "true" : "false") << std::endl;
  if (settings.dry) out << "  -- dry run" << std::endl;
  out << std::endl;
}

// The range of the states to export, [begin, end] with a stride.
app::StateSelection selectRange(const CommandLineSettings& settings, std::uint64_t maxNumStates) {
  // An increment of 0 never leaves the loop and a negative one wraps around.
  if (settings.incrementStep < 1)
    throw std::runtime_error("Inconsistent input: increment(=" + std::to_string(settings.incrementStep) +
                             ") must be 1 or greater. Abort!");
  // Step 0 needs no test, as selectStates has already refused a database without states.
  if (settings.timeStep > 0 && static_cast<std::uint64_t>(settings.timeStep) >= maxNumStates)
    throw std::runtime_error("Given time step(" + std::to_string(settings.timeStep) +
                             ") is greater than no. of detected time steps(" + std::to_string(maxNumStates) +
                             "). Abort!");
  // With no states this would wrap around to the largest unsigned value; the caller rules that
  // out.
  const std::uint64_t last = maxNumStates - 1;
  const auto inRange = [last](std::int32_t step) {
    return step >= 0 && static_cast<std::uint64_t>(step) <= last;
  };
  app::StateSelection range;
  range.increment = settings.incrementStep;
  const bool beginGiven = inRange(settings.beginStep);
  const bool endGiven = inRange(settings.endStep);
  // A step outside the database counts as not given and falls back to the first or last state.
  // With 10 states, -b 3 and the default end of -1 give [3, 9], and -e 50 also ends at 9.
  range.begin = beginGiven ? static_cast<std::uint64_t>(settings.beginStep) : 0;
  range.end = endGiven ? static_cast<std::uint64_t>(settings.endStep) : last;
  // A bound that fell back cannot be out of order, so the test is for two given ones: -b 7 -e 3 is
  // refused.
  if (beginGiven && endGiven && range.end < range.begin)
    throw std::runtime_error("Inconsistent input: t0 > tend. Abort!");
  return range;
}

ExportMode exportMode(bool series, bool split) {
  // Without a series the split setting has no influence: the one state goes into a single file.
  if (!series) return ExportMode::SingleGrid | ExportMode::SingleFile;
  return ExportMode::Temporal | (split ? ExportMode::FilePerStep : ExportMode::SingleFile);
}

// The states the settings select of `model`, and how they are written.
app::StateSelection selectStates(const CommandLineSettings& settings, const app::Model& model,
                                 std::uint64_t maxNumStates) {
  // Without states there is nothing to convert; the grid alone is not written.
  if (maxNumStates == 0)
    throw std::runtime_error("convertDatabase: The database '" + model.root().string() +
                             "' holds no states. Nothing to convert. Abort!");
  app::StateSelection s = selectRange(settings, maxNumStates);
  // A database of one state is no series even when all states are asked for; it is then written as
  // state 0, the value `single` takes below.
  s.series = settings.timeStep < 0 && maxNumStates > 1;
  s.mode = exportMode(s.series, settings.split);
  s.single = settings.timeStep < 0 ? 0 : static_cast<std::uint64_t>(settings.timeStep);
  return s;
}

// The ASCII data given with the settings, when they are usable, and their description.
std::unique_ptr<ascii::Parser> openAsciiData(const CommandLineSettings& settings, std::ostream& out,
                                             const qdcore::WarningSink& warn) {
  std::unique_ptr<ascii::Parser> asciiParser;
  if (settings.addon) {
    asciiParser = std::make_unique<ascii::Parser>(settings.addonFile(*settings.addon), warn);
    if (!asciiParser->isValid()) {
      // Unusable data do not end the run: the parser is dropped, NONE is printed and the caller
      // gets a null pointer.
      warn("Skipping ASCII Reading. ASCII parser is in bad shape.");
      asciiParser.reset();
    }
  }
  out << "Additional ASCII Data: " << std::endl;
  if (asciiParser)
    out << *asciiParser;
  else
    out << "  -- NONE";
  out << std::endl << std::endl;
  return asciiParser;
}

void printStateInformation(std::ostream& out, std::uint64_t maxNumStates, const app::StateSelection& selection,
                           const app::ExportedStates& exported) {
  out << "State information:" << std::endl;
  out << "  -- max. no. of states found:   " << maxNumStates << std::endl;
  out << "  -- actual no. of states found: " << exported.count << std::endl;
  if (selection.series) {
    // The stride goes in the middle and is left out when it is 1: states 0 to 9 give "[0:9]", and
    // with a stride of 2 "[0:2:9]".
    out << "  -- state range: [" << selection.begin;
    if (selection.increment != 1) out << ":" << selection.increment;
    out << ":" << selection.end << "]" << std::endl;
  }
  out << std::endl;
}

// The most bytes the run adds to the name of the output base `base`: in the
// documents and data of the surface, and in the step files.
std::size_t longestSuffix(const fs::path& base, const app::StateSelection& selection) {
  const std::string surface = outputs::surfaceBase(base.string());
  std::vector<fs::path> files = {outputs::documentFile(surface, "33"), outputs::dataFile(surface)};
  if (selection.mode.filePerStep()) {
    // The largest step number has the most digits, so its file names stand for those of the
    // smaller steps.
    const std::string largest = std::to_string(selection.series ? selection.end : selection.single);
    files.push_back(outputs::stepFile(base, outputs::kModelStepPrefix, largest));
    files.push_back(outputs::stepFile(surface, outputs::kSurfaceStepPrefix, largest));
  }
  std::size_t longest = 0;
  for (const fs::path& file : files) longest = std::max(longest, file.filename().string().size());
  // The difference is unsigned, so it holds only while the longest name is no shorter than that of
  // the base: 20 bytes over a base of 8 give 12.
  return longest - base.filename().string().size();
}

// The list of the files written, to print once they are in place.
std::string filesWritten(const app::ExportedStates& exported) {
  std::ostringstream out;
  out << "Output written to: " << '\n';
  for (const fs::path& document : exported.documents) out << "  -- " << document.string() << '\n';
  for (const std::string& file : exported.dataFiles) out << "  -- " << file << '\n';
  out << exported.blockFiles;
  return out.str();
}

}  // namespace

std::string runConversion(const CommandLineSettings& settings, std::ostream& out, const fs::path& programName,
                          const fs::path& d3plotname, StagedOutput& output, const app::InterruptGuard& interrupts) {
  printOptions(out, settings);
  const RunInfo runInfo = makeRunInfo(programName);
  return launchProcess(d3plotname, runInfo, settings, out, output, interrupts).filesWritten;
}

app::Conversion launchProcess(fs::path d3plotname, const RunInfo& runInfo, CommandLineSettings settings,
                            std::ostream& out, StagedOutput& output, const app::InterruptGuard& interrupts) {
  return process(d3plotname, runInfo, settings, out, output, interrupts);
}

app::Conversion process(fs::path d3plotname, const RunInfo& runInfo, CommandLineSettings settings,
                      std::ostream& out, StagedOutput& output, const app::InterruptGuard& interrupts) {
  // convertDatabase takes the header by reference, so it has to live here until that call returns.
  const app::RootHeader rootHeader = qdcore::inStep(
      "reading the control words", [&] { return app::RootHeader(d3plotname, settings.verbose, out); });
  return convertDatabase(d3plotname, runInfo, settings, rootHeader, out, output, interrupts);
}

app::Conversion convertDatabase(fs::path d3plotname, const RunInfo& runInfo, CommandLineSettings settings,
                              const app::RootHeader& rootHeader, std::ostream& out, StagedOutput& output,
                              const app::InterruptGuard& interrupts) {
  // The warnings of the readers and writers of the run go to standard error.
  const qdcore::WarningSink warn;
  // The callback lets a stop signal end a long scan: check() throws out of the constructor, before
  // the output has been given its name.
  app::Model model = qdcore::inStep("reading the geometry", [&] {
    return app::Model(d3plotname, rootHeader, out, settings.verbose, warn, [&interrupts] { interrupts.check(); });
  });
  const std::uint64_t maxNumStates = model.maxNumStates();
  // Comes before the selection, so a dry run gives back the number of states even when there are
  // none or when the given range would be refused.
  if (settings.dry) {
    out << std::endl << "No output generated!" << std::endl;
    return {maxNumStates, ""};
  }
  // --- state range and mode ------------------------------------------------------
  const app::StateSelection selection = selectStates(settings, model, maxNumStates);
  app::ExportOptions options;
  options.base = outputBase(settings, d3plotname);
  // The name is checked together with the longest ending the run may add, so that a step number
  // with more digits is accounted for before the export begins.
  checkOutputBase(options.base, longestSuffix(options.base, selection));
  output.setOutputName(options.base);
  output.refuseOutputSpelledOtherwise();
  options.runInfo = runInfo;
  options.postprocess = settings.postprocess;
  options.keepGpFields = settings.keepGpFields;
  options.verbose = settings.verbose;
  // The spcforc file lists user node numbers.
  options.userNodes = settings.addon.has_value();

  // --- export: the ASCII data join once the rest of the output is set up ---------------
  std::unique_ptr<ascii::Parser> asciiParser;
  std::optional<ascii::StateHook> stateHook;
  const auto makeHook = [&](std::vector<std::int64_t> userNodes) -> app::StateHook {
    // Runs when the export asks for the hook and not earlier, so the ASCII data are read, and
    // described in the output, at that point.
    asciiParser = qdcore::inStep("reading the ASCII data", [&] { return openAsciiData(settings, out, warn); });
    ascii::StateHook& hook = stateHook.emplace(&asciiParser, std::move(userNodes), warn);
    return [&hook](const auto& mesh, const auto& nodes, auto& state, std::uint64_t step) {
      hook.apply(mesh, nodes, state, step);
    };
  };
  // Each state names itself when memory runs out in it.
  const app::ExportedStates exported = qdcore::inStep("writing the output", [&] {
    return app::exportSelectedStates(model, selection, options, output, out, warn, makeHook,
                                     [&interrupts] { interrupts.check(); });
  });
  // A signal that came after the last check of the export is still acted upon here, before the
  // state information is printed and the caller gets its list.
  interrupts.check();
  printStateInformation(out, maxNumStates, selection, exported);
  return {maxNumStates, filesWritten(exported)};
}
