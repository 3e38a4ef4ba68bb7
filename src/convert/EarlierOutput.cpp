#include "convert/EarlierOutput.h"

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <set>
#include <string_view>

#include "core/Descriptor.h"
#include "core/FileIdentity.h"
#include "core/OutputNames.h"
#include "core/StringUtil.h"

namespace fs = std::filesystem;

namespace app {

namespace {

using EarlierFiles = std::vector<StagedOutput::EarlierFile>;
using StopCheck = StagedOutput::StopCheck;
using qdcore::utility::xmlCharacters;

constexpr const char* kSpace = " \t\r\n";
// The end of the file of a reference and the start of its path.
constexpr std::string_view kData = ".h5";
constexpr std::string_view kPathStart = ":/";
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

// The text of an element, without the white space around it, as a reference when it is one.
void addReference(const std::string& text, std::vector<DataReference>& references) {
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string::npos) return;
  const std::string_view content = std::string_view(text).substr(begin, text.find_last_not_of(kSpace) + 1 - begin);
  const std::size_t split = content.find(std::string(kData) + std::string(kPathStart));
  if (split == std::string_view::npos) return;
  const std::size_t path = split + kData.size() + 1;
  references.push_back({std::string(content.substr(0, path - 1)), std::string(content.substr(path))});
}

std::optional<std::vector<DataReference>> readReferences(int fd, const fs::path& document, const StopCheck& check) {
  Source source{fd, check, 0, nullptr};
  const std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader(
      xmlReaderForIO(&Source::read, nullptr, &source, document.c_str(), nullptr, kReaderOptions), &xmlFreeTextReader);
  if (source.stopped) std::rethrow_exception(source.stopped);
  if (!reader) return std::nullopt;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), [](void*, xmlErrorPtr) {}, nullptr);
  std::vector<DataReference> references;
  std::string text;  // of the element read, up to its next child or its end
  for (;;) {
    source.taken = 0;
    const int read = xmlTextReaderRead(reader.get());
    if (source.stopped) std::rethrow_exception(source.stopped);
    if (read == 0) return references;
    if (read < 0) return std::nullopt;
    switch (xmlTextReaderNodeType(reader.get())) {
      case XML_READER_TYPE_ELEMENT:
      case XML_READER_TYPE_END_ELEMENT:
        addReference(text, references);
        text.clear();
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        if (const xmlChar* value = xmlTextReaderConstValue(reader.get()))
          text += reinterpret_cast<const char*>(value);
        if (text.size() > kMaxNodeBytes) return std::nullopt;
        break;
      // Its text is that of an entity, which is not substituted.
      case XML_READER_TYPE_ENTITY_REFERENCE:
        return std::nullopt;
      default:  // comments, processing instructions, the document type
        break;
    }
  }
}

// Whether every reference of a document of `base` named as `document` is to data of its own series.
bool namesOnlyItsOwnData(const fs::path& base, const outputs::OutputFile& document,
                         const std::vector<DataReference>& references) {
  if (references.empty()) return false;
  const std::string groups = std::string("/") + outputs::stepPrefixOf(document.series);
  for (const DataReference& r : references) {
    const auto data = outputs::outputFileOf(xmlCharacters(base.filename().string()), r.file);
    if (!data || data->series != document.series || data->kind == outputs::Kind::Document ||
        r.path.compare(0, groups.size(), groups) != 0)
      return false;
  }
  return true;
}

// The files that the documents staying in the folder name: by identity, the
// name of each resolved relative to its document's folder, and as the
// converter writes a name of that folder.
class NamedFiles {
 public:
  void add(const fs::path& document, const std::vector<DataReference>& references) {
    const fs::path folder = document.parent_path().empty() ? fs::path(".") : document.parent_path();
    // A document that is a link may be opened by its own name or by the link's.
    const fs::path target = qdcore::resolved(document).parent_path();
    for (const DataReference& r : references) {
      const fs::path file = r.file;
      names_.insert(r.file);
      if (file.is_absolute()) {
        look_(file);
        continue;
      }
      look_(folder / file);
      look_(target / file);
    }
  }

  bool names(const fs::path& file) const {
    const auto id = qdcore::fileIdOf(file);
    return (id && ids_.count(*id) > 0) || names_.count(xmlCharacters(file.filename().string())) > 0;
  }

 private:
  void look_(const fs::path& file) {
    if (!looked_.insert(file).second) return;
    if (const auto id = qdcore::fileIdOf(file)) ids_.insert(*id);
  }

  std::set<qdcore::FileId> ids_;
  std::set<std::string> names_;
  std::set<fs::path> looked_;
};

EarlierFiles findEarlierOutput(const fs::path& base, const StagedOutput::Written& written, const StopCheck& check) {
  const fs::path folder = base.parent_path();
  const std::vector<std::string> names = qdcore::namesIn(folder.empty() ? fs::path(".") : folder);
  EarlierFiles files;
  std::vector<fs::path> steps;
  NamedFiles named;
  bool allRead = true;
  for (const std::string& name : names) {
    check();
    const fs::path file = folder / name;
    const auto output = outputs::outputFileOf(base, name);
    // BASE.h5 is not among them on purpose: it stays when a split run follows a run into one file.
    // A folder, link or device of such a name is the user's.
    if (output && output->kind == outputs::Kind::StepData) {
      if (isRegularEntry(file)) steps.push_back(file);
      continue;
    }
    // A document the run writes goes with its references.
    if (file.extension() != ".xdmf" || written(file)) continue;
    const auto references = dataReferences(file, check);
    if (!references) {
      allRead = false;
      continue;
    }
    if (output && output->kind == outputs::Kind::Document && isRegularEntry(file) &&
        namesOnlyItsOwnData(base, *output, *references)) {
      files.push_back({file, StagedOutput::Role::Document});
      continue;
    }
    named.add(file, *references);
  }
  // A document that could not be read may name any of them.
  if (allRead)
    for (const fs::path& step : steps)
      if (!named.names(step)) files.push_back({step, StagedOutput::Role::Data});
  return files;
}

}  // namespace

std::optional<std::vector<DataReference>> dataReferences(const fs::path& document, const StopCheck& check) {
  // Only a regular file is read: opening a FIFO or device could wait or act,
  // and reading one need not end. A link to a regular file is read.
  struct stat st {};
  if (::stat(document.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // O_NONBLOCK: should the path become a FIFO after the check, opening does not wait.
  const qdcore::Descriptor fd(::open(document.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return readReferences(fd.get(), document, check ? check : StopCheck([] {}));
}

StagedOutput::EarlierOutput earlierOutputOf(const fs::path& base) {
  return [base](const StagedOutput::Written& written, const StopCheck& check) {
    return findEarlierOutput(base, written, check ? check : StopCheck([] {}));
  };
}

}  // namespace app
