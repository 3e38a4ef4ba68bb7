#include "convert/EarlierOutput.h"

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Descriptor.h"
#include "core/FileIdentity.h"
#include "core/OutputNames.h"
#include "core/StringUtil.h"
#include "core/ZeroPaddedNumber.h"
#include "io/h5/Links.h"

namespace fs = std::filesystem;

namespace app {

namespace {

using StopCheck = StagedOutput::StopCheck;
using ReferenceTaker = std::function<void(const DataReference&)>;
using qdcore::utility::xmlCharacters;

constexpr const char* kSpace = " \t\r\n";
// What ends the file of a reference and starts its path.
constexpr char kPathStart = ':';
// The extension of a data file.
constexpr std::string_view kData = ".h5";
// As many bytes as the reader may take in for one node, and as long as the
// text of one element may be: a document with more is not read.
constexpr std::size_t kMaxNodeBytes = std::size_t{1} << 20;
// No network, no external entity or subset loaded, no entity substituted, no
// XInclude; CDATA is text; errors are not printed.
constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

bool isRegularEntry(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What the XML reader reads: a descriptor of ours, piece by piece, asking the stop check before each.
struct Source {
  int fd;
  const StopCheck& check;
  std::size_t taken = 0;  // since the last node
  std::exception_ptr stopped;

  static int read(void* context, char* buffer, int size) {
    Source& self = *static_cast<Source*>(context);
    // No exception may cross the library.
    try {
      self.check();
    } catch (...) {
      self.stopped = std::current_exception();
      return -1;
    }
    if (self.taken > kMaxNodeBytes) return -1;
    for (;;) {
      const ssize_t n = ::read(self.fd, buffer, static_cast<std::size_t>(size));
      if (n >= 0) {
        self.taken += static_cast<std::size_t>(n);
        return static_cast<int>(n);
      }
      if (errno != EINTR) return -1;
    }
  }
};

// The text of an element, without the white space around it, to `take` when it is a reference.
void takeReference(const std::string& text, const ReferenceTaker& take) {
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string::npos) return;
  const std::string_view content = std::string_view(text).substr(begin, text.find_last_not_of(kSpace) + 1 - begin);
  const std::size_t split = content.find(kPathStart);
  if (split == std::string_view::npos) return;
  take({std::string(content.substr(0, split)), std::string(content.substr(split + 1))});
}

bool isXInclude(const xmlChar* uri) {
  if (uri == nullptr) return false;
  const std::string_view name = reinterpret_cast<const char*>(uri);
  return name == "http://www.w3.org/2001/XInclude" || name == "http://www.w3.org/2003/XInclude";
}

bool readReferences(int fd, const fs::path& document, const ReferenceTaker& take, const StopCheck& check) {
  Source source{fd, check, 0, nullptr};
  const std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader(
      xmlReaderForIO(&Source::read, nullptr, &source, document.c_str(), nullptr, kReaderOptions), &xmlFreeTextReader);
  if (source.stopped) std::rethrow_exception(source.stopped);
  if (!reader) return false;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), [](void*, xmlErrorPtr) {}, nullptr);
  std::string text;  // of the element read, up to its next child or its end
  for (;;) {
    source.taken = 0;
    const int read = xmlTextReaderRead(reader.get());
    if (source.stopped) std::rethrow_exception(source.stopped);
    if (read == 0) return true;
    if (read < 0) return false;
    switch (xmlTextReaderNodeType(reader.get())) {
      case XML_READER_TYPE_ELEMENT:
        // The references of a part it draws in are not its own to read.
        if (isXInclude(xmlTextReaderConstNamespaceUri(reader.get()))) return false;
        [[fallthrough]];
      case XML_READER_TYPE_END_ELEMENT:
        takeReference(text, take);
        text.clear();
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        if (const xmlChar* value = xmlTextReaderConstValue(reader.get()))
          text += reinterpret_cast<const char*>(value);
        if (text.size() > kMaxNodeBytes) return false;
        break;
      // Its text is that of an entity, which is not substituted.
      case XML_READER_TYPE_ENTITY_REFERENCE:
        return false;
      default:  // comments, processing instructions, the document type
        break;
    }
  }
}

// Whether a reference of a document of `base` in `series` is to data of that series, in its state groups.
bool isOwnData(const fs::path& base, outputs::Series series, const DataReference& r) {
  const std::string groups = std::string("/") + outputs::stepPrefixOf(series);
  const auto data = outputs::outputFileOf(xmlCharacters(base.filename().string()), r.file);
  return data && data->series == series && data->kind != outputs::Kind::Document &&
         r.path.compare(0, groups.size(), groups) == 0;
}

// Whether `document`, named as a document of `base` in `series`, goes with the
// data the run replaces: it is certainly the base's own (every reference names
// data of the series) and one of its references names a file the run writes.
bool goesWithReplacedData(const fs::path& base, outputs::Series series, const fs::path& document,
                          const StagedOutput::Written& written, const StopCheck& check) {
  bool own = true;
  bool replaced = false;
  std::string last;  // the file of the reference before, often the same
  const bool read = forEachDataReference(
      document,
      [&](const DataReference& r) {
        own = own && isOwnData(base, series, r);
        if (!own || r.file == last) return;
        last = r.file;
        replaced = replaced || written(document.parent_path() / r.file);
      },
      check);
  return read && own && replaced;
}

// As many digits as every step number of that width fits into 64 bits with.
constexpr std::size_t kMaxStepDigits = 19;

// The base of the files of `series` of the model base `model`.
std::string seriesBaseOf(const std::string& model, outputs::Series series) {
  return series == outputs::Series::Model ? model : outputs::surfaceBase(model);
}

// The digits of the step number of `name`, a step file of `series` of the model base `model`.
std::string stepDigitsOf(const std::string& model, outputs::Series series, const std::string& name) {
  const std::size_t from = seriesBaseOf(model, series).size() + 1 + std::strlen(outputs::stepPrefixOf(series));
  return name.substr(from, name.size() - from - kData.size());
}

// The names (without folder) of output files of `base`, sorted: the data of
// each series, its file of all states before its step files of each width,
// the step files as a brace pattern of their numbers; then the documents.
std::string fileList(const fs::path& base, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  struct Group {
    std::vector<std::uint64_t> steps;
    std::vector<std::string> names;
  };
  std::map<std::tuple<bool, outputs::Series, outputs::Kind, std::size_t>, Group> groups;
  const std::string model = base.filename().string();
  for (const std::string& name : names) {
    const auto output = outputs::outputFileOf(base, name);
    if (!output) continue;
    const bool document = output->kind == outputs::Kind::Document;
    if (output->kind != outputs::Kind::StepData) {
      groups[{document, output->series, output->kind, 0}].names.push_back(name);
      continue;
    }
    const std::string number = stepDigitsOf(model, output->series, name);
    Group& group = groups[{false, output->series, output->kind, number.size()}];
    // Numbers too long for 64 bits are named as they are.
    if (number.size() > kMaxStepDigits)
      group.names.push_back(name);
    else
      group.steps.push_back(std::stoull(number));
  }
  std::string list;
  const auto add = [&list](const std::string& name) { list += (list.empty() ? "" : ", ") + name; };
  for (auto& [key, group] : groups) {
    if (!group.steps.empty()) {
      const outputs::Series series = std::get<outputs::Series>(key);
      const std::size_t width = std::get<std::size_t>(key);
      // Written as wide as the smallest number of that width.
      ZeroPaddedNumber naming;
      std::uint64_t smallest = 1;
      for (std::size_t digit = 1; digit < width; ++digit) smallest *= 10;
      naming.setMaxDigitsFor(smallest);
      std::sort(group.steps.begin(), group.steps.end());
      const std::string pattern = outputs::stepPattern(group.steps, naming);
      add(outputs::stepFile(seriesBaseOf(model, series), outputs::stepPrefixOf(series), pattern).string());
    }
    for (const std::string& name : group.names) add(name);
  }
  return list;
}

// Whether the step file `name` of `series` of `base` is numbered above
// `first`: only such a file can link to a step file the run writes, none of
// which is numbered below the run's first state.
bool numberedAbove(const fs::path& base, outputs::Series series, const std::string& name, std::uint64_t first) {
  const std::string digits = stepDigitsOf(base.filename().string(), series, name);
  return digits.size() > kMaxStepDigits || std::stoull(digits) > first;
}

// The files the run writes that the external links of the earlier step file
// `file` name, as the links name them (a name is taken beside the file), in
// one text; empty when there is none or the links cannot be read.
std::string writtenLinkTargets(const fs::path& file, const StagedOutput::Written& written, const StopCheck& check) {
  std::string targets;
  if (const auto linked = korvelqd::io::h5::externalLinkFiles(file, check))
    for (const std::string& target : *linked)
      if (written(file.parent_path() / target)) targets += (targets.empty() ? "" : ", ") + target;
  return targets;
}

// The line on the earlier step files of `base` that stay with links into
// files the run writes, by the files their links name; empty when there is none.
std::string linkedLine(const fs::path& base, const std::map<std::string, std::vector<std::string>>& byTargets) {
  std::string text;
  for (const auto& [targets, names] : byTargets)
    text += (text.empty() ? "" : "; ") + fileList(base, names) + (names.size() == 1 ? " links to " : " link to ") +
            targets;
  if (text.empty()) return {};
  return "Earlier step files of '" + base.string() + "' stay with links to data this run replaced: " + text +
         ". Through those links they now show this run's grids and constant data: delete them when nothing else "
         "needs them.";
}

StagedOutput::Earlier findEarlierOutput(const fs::path& base, std::optional<std::uint64_t> firstStep,
                                        const StagedOutput::Written& written, const StopCheck& check) {
  const fs::path folder = base.parent_path().empty() ? fs::path(".") : base.parent_path();
  StagedOutput::Earlier earlier;
  std::vector<std::string> stays;
  std::map<std::string, std::vector<std::string>> linked;  // by the written files their links name
  for (const std::string& name : qdcore::namesIn(folder)) {
    const auto output = outputs::outputFileOf(base, name);
    const fs::path file = base.parent_path() / name;
    // A folder, link or device of such a name is the user's; what the run writes it replaces.
    if (!output || !isRegularEntry(file) || written(file)) continue;
    check();
    if (output->kind == outputs::Kind::Document && goesWithReplacedData(base, output->series, file, written, check)) {
      earlier.files.push_back({file, StagedOutput::Role::Document});
      continue;
    }
    stays.push_back(name);
    if (output->kind == outputs::Kind::StepData && firstStep && numberedAbove(base, output->series, name, *firstStep))
      if (std::string targets = writtenLinkTargets(file, written, check); !targets.empty())
        linked[targets].push_back(name);
  }
  earlier.stays = earlierOutputStays(base, std::move(stays));
  earlier.linked = linkedLine(base, linked);
  return earlier;
}

}  // namespace

bool forEachDataReference(const fs::path& document, const ReferenceTaker& take, const StopCheck& check) {
  // Only a regular file is read: opening a FIFO or device could wait or act,
  // and reading one need not end.
  if (!isRegularEntry(document)) return false;
  // Should the path become a FIFO or link after the check, opening neither waits nor follows it.
  struct stat st {};
  const qdcore::Descriptor fd(::open(document.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return readReferences(fd.get(), document, take, check ? check : StopCheck([] {}));
}

std::string earlierOutputStays(const fs::path& base, std::vector<std::string> names) {
  if (names.empty()) return {};
  return "Earlier output of '" + base.string() + "' stays, as this run does not replace it: " +
         fileList(base, std::move(names)) + ". Delete it when nothing else needs it.";
}

StagedOutput::EarlierOutput earlierOutputOf(const fs::path& base, std::optional<std::uint64_t> firstStep) {
  return [base, firstStep](const StagedOutput::Written& written, const StopCheck& check) {
    return findEarlierOutput(base, firstStep, written, check ? check : StopCheck([] {}));
  };
}

}  // namespace app
