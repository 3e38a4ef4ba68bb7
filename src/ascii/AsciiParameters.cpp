/*
 * Converts the parameter records to and from JSON, renders the default records as text and writes
 * that text through a staged output. Loading is strict: a missing key or a wrong type throws out
 * of from_json. namedSpcforcFile takes the lenient path instead, looking only at the raw value.
 */
#include "ascii/AsciiParameters.h"

#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ascii/ParameterFile.h"
#include "core/StagedOutput.h"

namespace {

const char* const kDefaultFileName = "default.ascii.parameter.json";

// An integer or floating-point number as a double; anything else is the
// library's type error (its own conversion would also take a boolean).
double numberOf(const nlohmann::json& j) {
  if (!j.is_number())
    throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(),
                                             &j);
  return j.get<double>();
}

}  // namespace

void to_json(nlohmann::json& j, const SpcforcParameters& p) {
  j = nlohmann::json::object();
  // from_json does not read this key, so a file with another dim, or none, loads the same.
  j["dim"] = 3;
  j["file_acomment"] = p.file_acomment;
  j["file"] = p.file;
  j["default_force_acomment"] = p.default_force_acomment;
  j["default_force"] = nlohmann::json::array({p.default_force[0], p.default_force[1], p.default_force[2]});
}

void from_json(const nlohmann::json& j, SpcforcParameters& p) {
  j.at("file_acomment").get_to(p.file_acomment);
  j.at("file").get_to(p.file);
  j.at("default_force_acomment").get_to(p.default_force_acomment);
  const nlohmann::json& force = j.at("default_force");
  // An array of two numbers stores both and then throws at index 2; elements past the third are
  // ignored.
  for (std::size_t i = 0; i < 3; ++i) p.default_force[i] = numberOf(force.at(i));
}

void to_json(nlohmann::json& j, const AsciiParameters& p) {
  j = nlohmann::json::object();
  j["acomment"] = p.acomment;
  j["spcforc"] = p.spcforc;
}

void from_json(const nlohmann::json& j, AsciiParameters& p) {
  j.at("acomment").get_to(p.acomment);
  j.at("spcforc").get_to(p.spcforc);
}

std::string defaultAsciiParameterText() {
  // The conversion runs both to_json functions; the library sorts object keys, so dim follows
  // default_force_acomment in the text whatever the order of assignment.
  const nlohmann::json j = AsciiParameters{};
  return j.dump(4, ' ', false);
}

std::optional<std::filesystem::path> namedSpcforcFile(const ascii::ParameterFile& parameters) {
  // The value is null after a failed read, and valid JSON may still be an array or a number at the
  // top; both give no name.
  if (parameters.value() == nullptr || !parameters.value()->is_object()) return std::nullopt;
  const nlohmann::json& j = *parameters.value();
  const auto spcforc = j.find("spcforc");
  if (spcforc == j.end() || !spcforc->is_object()) return std::nullopt;
  const auto file = spcforc->find("file");
  if (file == spcforc->end() || !file->is_string()) return std::nullopt;
  return std::filesystem::path(file->get<std::string>());
}

std::filesystem::path asciiParameterTarget(const std::optional<std::filesystem::path>& path) {
  return path ? *path : std::filesystem::path(kDefaultFileName);
}

std::string generateDefaultAsciiParameterFile(const std::optional<std::filesystem::path>& path,
                                              StagedOutput& output) {
  const std::filesystem::path target = asciiParameterTarget(path);
  const std::string failed = "generateDefaultAsciiParameterFile: Cannot write file \"" + target.string() + "\"!";
  const std::string text = defaultAsciiParameterText();
  {
    std::ofstream file(output.create(target, failed), std::ios::out | std::ios::trunc | std::ios::binary);
    if (file.is_open()) {
      file << text;
      file.close();
    }
    // Tested after close(), which flushes the buffer, so an error that shows up only then still
    // throws; a failed open leaves the stream in the same failed state.
    if (!file) throw std::runtime_error(failed);
  }
  std::ostringstream out;
  out << '\n';
  out << "Implement JSON generator!" << '\n';
  out << "  -- output written to: " << std::quoted(target.string()) << '\n';
  return out.str();
}
