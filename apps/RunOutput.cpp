/*
 * Derives the output base of a run, lists the files it reads, and refuses output names and log
 * files that would cause trouble later. A refusal is a std::runtime_error whose text says what to
 * choose instead. The list from runInputs feeds checkLogFile, which main calls before it opens,
 * and thereby truncates, the log. The control character helpers serve both the test of a name and
 * its escaped form in the messages.
 */
#include "apps/RunOutput.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ascii/AsciiParameters.h"
#include "convert/RunFiles.h"
#include "core/CaseFolding.h"
#include "core/FileIdentity.h"
#include "core/OutputNames.h"
#include "core/StagedOutput.h"
#include "core/StringUtil.h"

namespace fs = std::filesystem;

fs::path outputBase(const CommandLineSettings& settings, const fs::path& d3plotname) {
  if (settings.outbasename) return *settings.outbasename;
  fs::path base = d3plotname;
  // Only the last extension goes: "run.a.b" becomes "run.a", while "out/d3plot" stays as it is. A
  // given output name is returned above with its extension kept.
  base.replace_extension();
  return base;
}

namespace {

// The bytes of the control character that `text` begins with: C0, DEL, or
// C1 in UTF-8; 0 when it begins with none.
std::size_t controlLength(std::string_view text) {
  // The first byte is read without a size test, so the text must not be empty; both callers pass
  // substr(i) with i below the size.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (byte(0) < 0x20 || byte(0) == 0x7F) return 1;
  // U+0085 is C2 85 and gives 2; the no-break space, C2 A0, lies above the range and gives 0.
  if (byte(0) == 0xC2 && text.size() > 1 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
  return 0;
}

bool holdsControlCharacter(std::string_view text) {
  // Going byte by byte gives no false hit inside a UTF-8 sequence, since neither 0xC2 nor a byte
  // below 0x80 occurs as a continuation byte.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (controlLength(text.substr(i)) > 0) return true;
  return false;
}

// `text` with each byte that is not part of UTF-8 text, or is part of a
// control character, written as \xHH: a message carries it to a terminal and
// a report.
std::string shown(std::string_view text) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t control = controlLength(text.substr(i));
    // The number of bytes to copy unchanged; 0 sends the position to the escaping loop below.
    const std::size_t n = control > 0 ? 0 : c < 0x80 ? 1 : qdcore::utility::xmlSequenceLength(text.substr(i));
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    // Escapes a whole control character or one stray byte: C2 85 becomes \xC2\x85. The minimum of
    // 1 keeps the outer loop moving when the byte is no control character.
    for (const std::size_t end = i + std::max<std::size_t>(control, 1); i < end; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += {'\\', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
    }
  }
  return out;
}

}  // namespace

void checkOutputBase(const fs::path& base, std::size_t longestSuffix) {
  const std::string name = base.filename().string();
  const std::string refused = "The output name '" + shown(base.string()) + "' ";
  // The files would be hidden ones named by their extensions alone.
  if (name.empty() || name == "." || name == "..") {
    // An empty base has an empty name too, so it is tested first; "out/" also has an empty name
    // and is reported by its slash.
    const std::string which = base.empty() ? "is empty" : name.empty() ? "ends in '/'" : "ends in '" + name + "'";
    throw std::runtime_error(refused + which + ", which names no file: the run's files would be hidden files " +
                             "such as '" + shown(outputs::dataFile(base).string()) + "'. Choose another output name.");
  }
  // A reference is "file:path" and names the file by its name alone.
  if (name.find(':') != std::string::npos)
    throw std::runtime_error(refused +
                             "holds a colon, which ends the file name in the references of the XDMF documents. "
                             "Choose another output name.");
  // Both tests are needed: XML 1.0 itself admits tab, newline, DEL and the C1 range, which the
  // second one refuses.
  if (qdcore::utility::xmlCharacters(name) != name || holdsControlCharacter(name))
    throw std::runtime_error(refused +
                             "is not UTF-8 text without control characters, as the references of the XDMF "
                             "documents need. Choose another output name.");
  // Readers trim the text of a reference.
  if (name.front() == ' ') {
    // Testing for a space is enough here, as tabs and line breaks were refused above as control
    // characters. For a name of spaces alone the search gives npos, and erase then empties the
    // copy.
    std::string trimmed = name;
    trimmed.erase(0, name.find_first_not_of(' '));
    throw std::runtime_error(refused + "begins with white space, which readers of the XDMF documents drop from "
                                       "the file names in the references ('" +
                             shown(outputs::dataFile(name).string()) + "' would be read as '" +
                             shown(outputs::dataFile(trimmed).string()) + "'). Choose another output name.");
  }
  const fs::path parent = base.parent_path();
  // pathconf gives -1 when there is no limit or the folder cannot be queried, for instance because
  // it does not exist; NAME_MAX then stands in. An empty parent means the current folder.
  const long folderLimit = ::pathconf(parent.empty() ? "." : parent.c_str(), _PC_NAME_MAX);
  const std::size_t nameLimit = folderLimit > 0 ? static_cast<std::size_t>(folderLimit) : NAME_MAX;
  const std::size_t extra = longestSuffix + hiddenNameExtra();
  // Adding avoids the unsigned wrap that nameLimit - extra would have when extra is larger. With a
  // limit of 255 and an extra of 30, a name of 225 bytes passes and one of 226 is refused.
  if (name.size() + extra > nameLimit)
    throw std::runtime_error(refused + "is too long: the file system takes names of up to " +
                             std::to_string(nameLimit) + " bytes, the run's files and their temporaries add up to " +
                             std::to_string(extra) + " to it, so it may have at most " +
                             std::to_string(nameLimit > extra ? nameLimit - extra : 0) +
                             " bytes. Choose a shorter output name.");
}

std::vector<StagedOutput::Input> runInputs(const CommandLineSettings& settings, const fs::path& d3plotname) {
  std::vector<StagedOutput::Input> inputs;
  // The order matters for messages only: checkLogFile stops at the first match and names its kind.
  for (const fs::path& file : app::databaseFiles(d3plotname)) inputs.push_back({file, "database file"});
  if (settings.addon && !settings.generate) {
    inputs.push_back({*settings.addon, "parameter file"});
    if (const std::optional<fs::path> spcforc = namedSpcforcFile(settings.addonFile(*settings.addon)))
      inputs.push_back({*spcforc, "spcforc file"});
  }
  return inputs;
}

void checkLogFile(const CommandLineSettings& settings, const std::vector<StagedOutput::Input>& inputs) {
  if (!settings.logfile) return;
  const fs::path& log = *settings.logfile;
  const std::string refused = "The log file '" + log.string() + "' ";
  for (const StagedOutput::Input& input : inputs)
    if (qdcore::sameFile(log, input.path))
      throw std::runtime_error(refused + "is the " + input.kind + " '" + input.path.string() +
                               "': the input is never overwritten. Choose another log file.");
  const fs::path parameters = asciiParameterTarget(settings.addon);
  // Without generate, the base comes from the same outputBase rule, so a given output name changes
  // which log names are refused.
  const bool output = settings.generate
                          ? qdcore::sameFile(log, parameters) || qdcore::spellingsOfOneName(log, parameters)
                          : app::isConversionOutput(outputBase(settings, settings.d3plotname), log);
  if (output) throw std::runtime_error(refused + "is an output file of the run. Choose another log file.");
}
