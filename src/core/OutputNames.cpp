/*
 * Makes the output file names and recognises them again. outputFileOf strips the base's file name,
 * offers the rest to kindInSeries as a model file and, failing that, strips the surface suffix and
 * tries once more. Both directions share the extensions and prefixes, but the separators are
 * spelled out separately, so a change to them must be made on both sides.
 */
#include "core/OutputNames.h"

#include <cctype>
#include <string_view>

namespace fs = std::filesystem;

namespace outputs {

namespace {

constexpr std::string_view kDataExtension = ".h5";
constexpr std::string_view kDocumentExtension = ".xdmf";
constexpr std::string_view kSurfaceSuffix = "_bem";

bool startsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

bool allDigits(std::string_view text, std::size_t minimum) {
  if (text.size() < minimum) return false;
  // isdigit is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast.
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// `rest` follows the base of one series of files whose steps carry `prefix`.
std::optional<Kind> kindInSeries(std::string_view rest, std::string_view prefix) {
  if (rest == kDataExtension) return Kind::AllStatesData;
  // .<ID>.xdmf, the id being two digits
  if (rest.size() == 3 + kDocumentExtension.size() && rest[0] == '.' && allDigits(rest.substr(1, 2), 2) &&
      rest.substr(3) == kDocumentExtension)
    return Kind::Document;
  // _<prefix><digits>.h5
  if (startsWith(rest, "_") && startsWith(rest.substr(1), prefix) && rest.size() > kDataExtension.size() &&
      rest.substr(rest.size() - kDataExtension.size()) == kDataExtension) {
    // For _d3plot_stp12.h5 this takes 16 - 1 - 10 - 3 = 2 characters from position 11, the number
    // 12. Neither prefix contains a dot, so the extension cannot overlap it and the length cannot
    // wrap.
    const std::string_view number =
        rest.substr(1 + prefix.size(), rest.size() - 1 - prefix.size() - kDataExtension.size());
    if (allDigits(number, 1)) return Kind::StepData;
  }
  return std::nullopt;
}

}  // namespace

std::string surfaceBase(const std::string& base) {
  return base + std::string(kSurfaceSuffix);
}

// Appended as text, since replacing an extension would cut a base such as run.v2.
fs::path dataFile(const fs::path& base) {
  return fs::path(base.string() + std::string(kDataExtension));
}

fs::path stepFile(const fs::path& base, const std::string& prefix, const std::string& number) {
  return fs::path(base.string() + "_" + prefix + number + std::string(kDataExtension));
}

std::string stepPattern(const std::vector<std::uint64_t>& steps, const ZeroPaddedNumber& naming) {
  if (steps.size() == 1) return naming.toString(steps.front());
  const std::uint64_t stride = steps[1] - steps[0];
  bool series = steps.size() > 2;
  // Steps 2, 4, 6 keep the stride of 2 and become a range; steps 2, 4, 7 break it and are listed
  // singly.
  for (std::size_t i = 2; series && i < steps.size(); ++i) series = steps[i] - steps[i - 1] == stride;
  if (series)
    return "{" + naming.toString(steps.front()) + ".." + naming.toString(steps.back()) +
           (stride == 1 ? "" : ".." + std::to_string(stride)) + "}";
  std::string text = "{";
  for (std::uint64_t step : steps) text += (text.size() > 1 ? "," : "") + naming.toString(step);
  return text + "}";
}

fs::path documentFile(const fs::path& base, const std::string& gridId) {
  return fs::path(base.string() + "." + gridId + std::string(kDocumentExtension));
}

std::optional<OutputFile> outputFileOf(const fs::path& base, const std::string& fileName) {
  const std::string model = base.filename().string();
  // A base ending in a separator has no file name, and an empty one would match the start of every
  // name.
  if (model.empty() || !startsWith(fileName, model)) return std::nullopt;
  const std::string_view rest = std::string_view(fileName).substr(model.size());
  if (const auto kind = kindInSeries(rest, kModelStepPrefix)) return OutputFile{*kind, Series::Model};
  // For the base run, run_bem.h5 fails as a model file and leaves .h5 after the suffix: the
  // surface's data of all states.
  if (!startsWith(rest, kSurfaceSuffix)) return std::nullopt;
  if (const auto kind = kindInSeries(rest.substr(kSurfaceSuffix.size()), kSurfaceStepPrefix))
    return OutputFile{*kind, Series::Surface};
  return std::nullopt;
}

const char* stepPrefixOf(Series series) {
  return series == Series::Model ? kModelStepPrefix : kSurfaceStepPrefix;
}

}  // namespace outputs
