#pragma once
// The records of the ASCII parameter file, their JSON form and the writer of
// the default parameter file.
#include <array>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

class StagedOutput;

namespace ascii {
class ParameterFile;
}

struct SpcforcParameters {
  std::string file_acomment =
      "The forces will be read from this input file (absolute path; backspaces and whitespaces must be "
      "escaped with a backspace, i.e. '\\')";
  std::string file = "SPCFORCE";  // used exactly as written
  std::string default_force_acomment =
      "The spcforces are typically only a subset of nodal values. Define an extension (arbitrary, but "
      "constant) for all other nodes here.";
  std::array<double, 3> default_force{0.0, 0.0, 0.0};

  bool operator==(const SpcforcParameters& o) const {
    return file_acomment == o.file_acomment && file == o.file &&
           default_force_acomment == o.default_force_acomment && default_force == o.default_force;
  }
};

struct AsciiParameters {
  std::string acomment =
      "THESE PARAMETERS ARE USED TO INCLUDE DATA FROM ADDITIONAL ASCII-FILES THAT ARE NOT PART OF "
      "LS-DYNA'S D3PLOT-BINARIES. CURRENTLY, ONLY 'SPCFORCE'-FILES ARE PROCESSED, BUT THE INTERFACE IS "
      "INTENDED TO DEAL WITH OTHER FILES, TOO. THE 'ACOMMENT'-FIELD IS WHAT IT IS...JUST A COMMENT.";
  SpcforcParameters spcforc;

  bool operator==(const AsciiParameters& o) const { return acomment == o.acomment && spcforc == o.spcforc; }
};

// Errors of the JSON library pass through unchanged.
void to_json(nlohmann::json& j, const SpcforcParameters& p);
void from_json(const nlohmann::json& j, SpcforcParameters& p);
void to_json(nlohmann::json& j, const AsciiParameters& p);
void from_json(const nlohmann::json& j, AsciiParameters& p);

// The default parameter file rendered as written: four-blank indent, no final line end.
std::string defaultAsciiParameterText();

// Where the default parameter file goes: `path`, or
// "default.ascii.parameter.json" in the working directory without one.
std::filesystem::path asciiParameterTarget(const std::optional<std::filesystem::path>& path);

// The spcforc file that the parameter file names, as written; none when the
// file holds no such name. The rest of the file need not be valid.
std::optional<std::filesystem::path> namedSpcforcFile(const ascii::ParameterFile& parameters);

// Writes the default parameter file to its target (asciiParameterTarget) as
// an output staged in `output`, which moves it into place. Returns the text
// that reports it, to print once it is in place. A target that is a file of
// the database being converted, or that cannot be written, is an error.
std::string generateDefaultAsciiParameterFile(const std::optional<std::filesystem::path>& path,
                                              StagedOutput& output);
