#include "convert/EarlierOutput.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "core/FileIdentity.h"
#include "core/OutputNames.h"
#include "io/xdmf/XmlText.h"

namespace fs = std::filesystem;

namespace app {

namespace {

using EarlierFiles = std::vector<StagedOutput::EarlierFile>;
using korvelqd::io::xdmf::xmlEscaped;

constexpr const char* kSpace = " \t\r\n";
constexpr std::string_view kData = ".h5";
// Between the file and the path of a reference.
constexpr std::string_view kPathStart = ":/";

// Whether every reference of a document of `base` named as `document` is to data of its own series.
bool namesOnlyItsOwnData(const fs::path& base, const outputs::OutputFile& document,
                         const std::vector<DataReference>& references) {
  if (references.empty()) return false;
  const std::string groups = std::string("/") + outputs::stepPrefixOf(document.series);
  for (const DataReference& r : references) {
    const auto data = outputs::outputFileOf(xmlEscaped(base.filename().string()), r.file);
    if (!data || data->series != document.series || data->kind == outputs::Kind::Document ||
        r.path.compare(0, groups.size(), groups) != 0)
      return false;
  }
  return true;
}

EarlierFiles findEarlierOutput(const fs::path& base, const StagedOutput::Written& written) {
  const fs::path folder = base.parent_path();
  const std::vector<std::string> names = qdcore::namesIn(folder.empty() ? fs::path(".") : folder);
  EarlierFiles files;
  std::vector<fs::path> steps;
  std::set<std::string> named;  // the data files that staying documents name
  bool allRead = true;
  for (const std::string& name : names) {
    const fs::path file = folder / name;
    const auto output = outputs::outputFileOf(base, name);
    // BASE.h5 is not among them on purpose: it stays when a split run follows a run into one file.
    if (output && output->kind == outputs::Kind::StepData) {
      steps.push_back(file);
      continue;
    }
    // A document the run writes goes with its references.
    if (file.extension() != ".xdmf" || written(file)) continue;
    const auto references = dataReferences(file);
    if (!references) {
      allRead = false;
      continue;
    }
    if (output && output->kind == outputs::Kind::Document && namesOnlyItsOwnData(base, *output, *references)) {
      files.push_back({file, StagedOutput::Role::Document});
      continue;
    }
    for (const DataReference& r : *references) named.insert(r.file);
  }
  // A document that could not be read may name any of them.
  if (allRead)
    for (const fs::path& step : steps)
      if (named.count(xmlEscaped(step.filename().string())) == 0)
        files.push_back({step, StagedOutput::Role::Data});
  return files;
}

}  // namespace

std::optional<std::vector<DataReference>> dataReferences(const fs::path& document) {
  std::string text;
  try {
    std::ifstream in(document, std::ios::binary);
    if (!in) return std::nullopt;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
  } catch (const std::ios_base::failure&) {
    // A read error (a folder of that name) ends the reading with this.
    return std::nullopt;
  }
  std::vector<DataReference> references;
  // The text of each element, without the white space around it.
  for (std::size_t open = text.find('>'); open != std::string::npos; open = text.find('>', open + 1)) {
    const std::size_t close = std::min(text.find('<', open), text.size());
    const std::size_t begin = text.find_first_not_of(kSpace, open + 1);
    if (begin >= close) continue;
    const std::size_t end = text.find_last_not_of(kSpace, close - 1) + 1;
    const std::string_view content = std::string_view(text).substr(begin, end - begin);
    const std::size_t split = content.find(kPathStart);
    if (split == std::string_view::npos || split < kData.size() ||
        content.substr(split - kData.size(), kData.size()) != kData)
      continue;
    references.push_back({std::string(content.substr(0, split)), std::string(content.substr(split + 1))});
  }
  return references;
}

StagedOutput::EarlierOutput earlierOutputOf(const fs::path& base) {
  return [base](const StagedOutput::Written& written) { return findEarlierOutput(base, written); };
}

}  // namespace app
