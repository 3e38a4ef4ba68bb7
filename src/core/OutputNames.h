#pragma once
// The names of a conversion's output files, for an output base BASE: made
// here for the writers and recognised here for the checks and the commit.
//
//   BASE.h5                    the data of every state (one file)
//   BASE_d3plot_stp<N>.h5      the data of state N (one file per state)
//   BASE.<ID>.xdmf             the document of mesh ID
// and the same for the boundary-element surface under BASE_bem, whose step
// files are BASE_bem_step<N>.h5.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ZeroPaddedNumber.h"

namespace outputs {

// The state groups and step files of the model, and of the surface.
inline constexpr const char* kModelStepPrefix = "d3plot_stp";
inline constexpr const char* kSurfaceStepPrefix = "step";

// BASE_bem: the base of the boundary-element surface's files.
std::string surfaceBase(const std::string& base);

// BASE.h5
std::filesystem::path dataFile(const std::filesystem::path& base);
// BASE_<prefix><number>.h5; `number` may be a pattern of numbers.
std::filesystem::path stepFile(const std::filesystem::path& base, const std::string& prefix,
                               const std::string& number);
// Step numbers as a shell brace pattern, each written by `naming`: one number
// as it is, three or more at a constant stride as {first..last} or
// {first..last..stride}, any other set as {a,b,...}. `steps` is sorted, not
// empty and holds no duplicates.
std::string stepPattern(const std::vector<std::uint64_t>& steps, const ZeroPaddedNumber& naming);
// BASE.<gridId>.xdmf
std::filesystem::path documentFile(const std::filesystem::path& base, const std::string& gridId);

// The data of all states (BASE.h5), the data of one state (a step file), a document.
enum class Kind { AllStatesData, StepData, Document };
// The model's files, or those of the boundary-element surface (BASE_bem...).
enum class Series { Model, Surface };

struct OutputFile {
  Kind kind;
  Series series;
};

// What `fileName` (a name without folder) is among the files a conversion into
// `base` may write, the surface's included; nothing for any other name.
std::optional<OutputFile> outputFileOf(const std::filesystem::path& base, const std::string& fileName);

// The prefix of the state groups and step files of `series`.
const char* stepPrefixOf(Series series);

}  // namespace outputs
