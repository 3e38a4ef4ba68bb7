#include "convert/EarlierOutput.h"

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Descriptor.h"
#include "core/FileIdentity.h"
#include "core/OutputNames.h"
#include "core/StringUtil.h"

namespace fs = std::filesystem;

namespace app {

namespace {

using EarlierFiles = std::vector<StagedOutput::EarlierFile>;
using StopCheck = StagedOutput::StopCheck;
using ReferenceTaker = std::function<void(const DataReference&)>;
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

// The text of an element, without the white space around it, to `take` when it is a reference.
void takeReference(const std::string& text, const ReferenceTaker& take) {
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string::npos) return;
  const std::string_view content = std::string_view(text).substr(begin, text.find_last_not_of(kSpace) + 1 - begin);
  const std::size_t split = content.find(std::string(kData) + std::string(kPathStart));
  if (split == std::string_view::npos) return;
  const std::size_t path = split + kData.size() + 1;
  take({std::string(content.substr(0, path - 1)), std::string(content.substr(path))});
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

// The step files of the base in the folder, to be told which of them a reference names.
class StepFiles {
 public:
  void add(const fs::path& file) {
    const std::size_t index = files_.size();
    files_.push_back(file);
    if (const auto id = qdcore::fileIdOf(file)) ids_.emplace(*id, index);
    names_.emplace(xmlCharacters(file.filename().string()), index);
  }
  const std::vector<fs::path>& files() const { return files_; }

  // Marks in `named` the step files that a reference in a document in
  // `folder` names: the file resolved relative to that folder and to
  // `target`, the folder of the file a link to the document reaches, is one
  // of them, or it is the name of one as the converter writes it.
  void mark(const std::string& file, const fs::path& folder, const fs::path& target, std::vector<bool>& named) const {
    const auto markAll = [&named](auto range) {
      for (auto it = range.first; it != range.second; ++it) named[it->second] = true;
    };
    markAll(names_.equal_range(file));
    const fs::path path = file;
    for (const fs::path& from : {folder, target}) {
      if (const auto id = qdcore::fileIdOf(path.is_absolute() ? path : from / path)) markAll(ids_.equal_range(*id));
      if (path.is_absolute()) break;
    }
  }

 private:
  std::vector<fs::path> files_;
  std::multimap<qdcore::FileId, std::size_t> ids_;
  std::multimap<std::string, std::size_t> names_;
};

EarlierFiles findEarlierOutput(const fs::path& base, const StagedOutput::Written& written, const StopCheck& check) {
  const fs::path folder = base.parent_path().empty() ? fs::path(".") : base.parent_path();
  StepFiles steps;
  std::vector<std::pair<fs::path, std::optional<outputs::OutputFile>>> documents;
  for (const std::string& name : qdcore::namesIn(folder)) {
    const fs::path file = base.parent_path() / name;
    const auto output = outputs::outputFileOf(base, name);
    // BASE.h5 is not among them on purpose: it stays when a split run follows a run into one file.
    // A folder, link or device of such a name is the user's.
    if (output && output->kind == outputs::Kind::StepData) {
      if (isRegularEntry(file)) steps.add(file);
      continue;
    }
    // A document the run writes goes with its references.
    if (file.extension() == ".xdmf" && !written(file)) documents.emplace_back(file, output);
  }
  EarlierFiles files;
  std::vector<bool> named(steps.files().size(), false);  // by a document that stays
  bool allRead = true;
  for (const auto& [document, output] : documents) {
    check();
    // The series of a document that may be the base's own.
    std::optional<outputs::Series> series;
    if (output && output->kind == outputs::Kind::Document && isRegularEntry(document)) series = output->series;
    bool own = series.has_value();
    bool any = false;
    std::vector<bool> names(named.size(), false);
    const fs::path target = qdcore::resolved(document).parent_path();
    std::string last;  // the file of the reference before, often the same
    const bool read = forEachDataReference(
        document,
        [&](const DataReference& r) {
          own = own && isOwnData(base, *series, r);
          if (any && r.file == last) return;
          any = true;
          last = r.file;
          steps.mark(r.file, folder, target, names);
        },
        check);
    if (!read) {
      allRead = false;
      continue;
    }
    if (own && any) {
      files.push_back({document, StagedOutput::Role::Document});
      continue;
    }
    for (std::size_t i = 0; i < named.size(); ++i) named[i] = named[i] || names[i];
  }
  // A document that could not be read may name any of them.
  if (allRead)
    for (std::size_t i = 0; i < named.size(); ++i)
      if (!named[i]) files.push_back({steps.files()[i], StagedOutput::Role::Data});
  return files;
}

}  // namespace

bool forEachDataReference(const fs::path& document, const ReferenceTaker& take, const StopCheck& check) {
  // Only a regular file is read: opening a FIFO or device could wait or act,
  // and reading one need not end. A link to a regular file is read.
  struct stat st {};
  if (::stat(document.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // O_NONBLOCK: should the path become a FIFO after the check, opening does not wait.
  const qdcore::Descriptor fd(::open(document.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return readReferences(fd.get(), document, take, check ? check : StopCheck([] {}));
}

StagedOutput::EarlierOutput earlierOutputOf(const fs::path& base) {
  return [base](const StagedOutput::Written& written, const StopCheck& check) {
    return findEarlierOutput(base, written, check ? check : StopCheck([] {}));
  };
}

}  // namespace app
