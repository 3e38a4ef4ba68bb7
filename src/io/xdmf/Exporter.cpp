#include "io/xdmf/Exporter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <stdexcept>

#include "core/SystemInfo.h"
#include "io/h5/TypeTraits.h"
#include "io/xdmf/XmlText.h"

namespace fs = std::filesystem;

namespace korvelqd::io::xdmf {

namespace {

const std::string kClass = "korvelqd::io::xdmf::Exporter::";

// One opening of a document: `file` is written, `shown` (the document's
// name) appears in errors. Every line is flushed at once; a line that cannot
// be written, or a close that fails, throws. An open that fails throws
// `openFailed` and the system's reason.
class Document {
 public:
  Document(const fs::path& file, const fs::path& shown, std::ios::openmode mode, std::string operation,
           const std::string& openFailed)
      : path_(shown), operation_(std::move(operation)) {
    errno = 0;
    out_.open(file, std::ios::out | mode);
    if (!out_.is_open())
      throw std::runtime_error(openFailed + (errno != 0 ? std::string(" ") + std::strerror(errno) : ""));
  }

  void line(std::string_view text) {
    out_ << text << '\n';
    out_.flush();
    if (!out_) throw std::runtime_error(writeFailed_());
  }

  void close() {
    out_.close();
    if (out_.fail()) throw std::runtime_error(writeFailed_());
  }

 private:
  std::string writeFailed_() const {
    return operation_ + ": Unable to write file '" + path_.string() + "'.";
  }

  fs::path path_;
  std::string operation_;
  std::ofstream out_;
};

std::string unableToOpen(const std::string& operation, const fs::path& path) {
  return operation + ": Unable to open file '" + path.string() + "'.";
}

// The first character upper-cased in the classic locale.
std::string capitalized(std::string text) {
  if (!text.empty()) text[0] = std::toupper(text[0], std::locale::classic());
  return text;
}

// The opening tag of an HDF data item whose dataset has the HDF5 type `type`.
std::string dataItemTag(hid_t type, const std::string& dimensions) {
  const h5::NumberType number = h5::numberTypeOf(type);
  return fmt::format(R"(<DataItem Format="HDF" NumberType="{}" Precision="{}" Dimensions="{}">)",
                     number.name, number.precision, dimensions);
}

void writeHeader(Document& doc, bool temporal, const std::string& domainName) {
  doc.line(R"(<?xml version="1.0" ?>)");
  doc.line(R"(<!DOCTYPE Xdmf SYSTEM "Xdmf.dtd" []>)");
  doc.line(R"(<Xdmf Version="2.2" xmlns:xi="http://www.w3.org/2001/XInclude">)");
  doc.line(R"(<Domain Name=")" + xmlEscaped(domainName) + R"(">)");
  doc.line(temporal ? R"(<Grid GridType="Collection" CollectionType="Temporal">)" : "<Grid>");
}

}  // namespace

Exporter::Exporter(const fs::path& xdmfBase, const fs::path& h5Base, ExportMode mode,
                   StagedOutput* staging)
    : h5::Exporter(ExportMode::normalized(mode), staging), xdmfBase_(xdmfBase), h5Base_(h5Base) {
  if (this->mode().isContradictory())
    throw std::runtime_error(kClass + "Exporter():Invalid (contradictory) mode detected");
  setAnnotation(RunInfo{"korvelqd::io::xdmf::Exporter", qdcore::utility::hostname(),
                        qdcore::utility::user(), qdcore::utility::dateTime()});
}

Exporter::Exporter(const fs::path& base, ExportMode mode, StagedOutput* staging)
    : Exporter(base, base, mode, staging) {}

Exporter::~Exporter() {
  if (!touched_) return;  // nothing left to complete
  try {
    finish();
  } catch (const std::exception& e) {
    std::cerr << "(WW) " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "(WW) " << kClass << "~Exporter: Cannot complete '" << filename_->string()
              << "'." << std::endl;
  }
}

void Exporter::setAnnotation(const RunInfo& info) {
  annotation_ = info;
}

const fs::path& Exporter::filename() const {
  if (!filename_) throw std::runtime_error(kClass + "filename(): Filename has not been set!");
  return *filename_;
}

fs::path Exporter::extension() {
  return "xdmf";
}

fs::path Exporter::makeFilename_(const GridProxy& proxy) const {
  return fs::path(xdmfBase_.string() + "." + gridId_(proxy) + "." + extension().string());
}

void Exporter::setProxy(const GridProxy& proxy) {
  if (proxy_)
    throw std::runtime_error(kClass +
                             "setProxy: Proxy is currently locked. Free it using the "
                             "'unsetProxy' method first!");
  proxy_ = proxy;
  filename_ = makeFilename_(proxy);
  touched_ = false;
}

fs::path Exporter::documentFile_(const std::string& openFailed) {
  const fs::path& target = filename();
  touched_ = true;
  if (!staging()) return target;
  if (std::find(documents_.begin(), documents_.end(), target) != documents_.end())
    return *staging()->temporary(target);
  const fs::path temporary = staging()->create(target, openFailed, StagedOutput::Role::Document);
  documents_.push_back(target);
  return temporary;
}

void Exporter::unsetProxy() {
  proxy_.reset();
}

// --- steps -------------------------------------------------------------------

void Exporter::beginStep(std::uint64_t step, double time) {
  if (!mode().temporal()) return;
  if (stepOpen_) {
    closeStepGrid_("beginStep");
    ++stepsWritten_;
  }
  step_ = step;
  time_ = time;
  stepOpen_ = true;
}

void Exporter::endStep() {
  if (!mode().temporal() || !stepOpen_) return;
  closeStepGrid_("endStep");
  ++stepsWritten_;
  stepOpen_ = false;
}

void Exporter::closeStepGrid_(const char* operation) {
  const fs::path& path = filename();
  const std::string op = kClass + operation + "()";
  const std::string failed = unableToOpen(op, path);
  Document doc(documentFile_(failed), path, std::ios::app, op, failed);
  doc.line("</Grid>");
  doc.close();
}

// --- grids -------------------------------------------------------------------

void Exporter::writeGrid() {
  if (!proxy_)
    throw std::runtime_error(kClass +
                             "writeGrid(): Grid is not initialized. Call 'setProxy' method first!");
  writeGridBlock_(std::nullopt, "writeGrid()");
}

void Exporter::linkToGrid(std::uint64_t linkStep) {
  if (!proxy_)
    throw std::runtime_error(
        kClass +
        "linkToGrid(): Some former grid must be active. Call 'setProxy' method first!");
  writeGridBlock_(linkStep, "linkToGrid()");
}

std::string Exporter::domainName_() const {
  return "Creator:" + annotation_.application + ",Host:" + annotation_.hostname +
         ",User:" + annotation_.user + ",date/time:" + annotation_.creationDate;
}

std::string Exporter::reference_(std::string_view path) const {
  return xmlEscaped(fileName(h5Base_, step_) + ":" + std::string(path));
}

void Exporter::writeGridBlock_(std::optional<std::uint64_t> linkStep, const char* operation) {
  const GridProxy& proxy = *proxy_;
  annotate(h5Base_, step_, annotation_);
  if (linkStep)
    linkToGrid_(h5Base_, proxy, step_, *linkStep, time_);
  else
    h5::Exporter::writeGrid(h5Base_, proxy, step_, time_);

  const bool temporal = mode().temporal();
  const bool startsDocument = !temporal || stepsWritten_ == 0;
  const std::string op = kClass + operation;
  const std::string failed = unableToOpen(op, *filename_);
  Document doc(documentFile_(failed), *filename_, startsDocument ? std::ios::trunc : std::ios::app, op,
               failed);
  if (startsDocument) writeHeader(doc, temporal, domainName_());
  if (temporal) {
    doc.line("<Grid>");
    doc.line(fmt::format(R"(<Time Value="{}"/>)", time_));
  }
  const std::string gridPath = stepGroupPath_(step_) + "/" + gridGroupName_(proxy) + "/";
  doc.line(fmt::format(R"(<Topology TopologyType="Mixed" NumberOfElements="{}">)",
                       proxy.numEntities));
  doc.line(dataItemTag(h5::TypeTraits<ConnectivityValue>::fileType(),
                       std::to_string(connectivityLength_(proxy))));
  doc.line(reference_(gridPath + connectivityName()));
  doc.line("</DataItem>");
  doc.line("</Topology>");
  doc.line(R"(<Geometry GeometryType="XYZ">)");
  doc.line(dataItemTag(h5::TypeTraits<CoordinateValue>::fileType(),
                       std::to_string(proxy.numNodes) + " 3"));
  doc.line(reference_(gridPath + coordinatesName()));
  doc.line("</DataItem>");
  doc.line("</Geometry>");
  doc.close();
}

// --- fields and global variables ---------------------------------------------

template <class T>
void Exporter::writeField(std::string_view name, EntityType entity, AttributeKind kind,
                          const FieldPayload<T>& payload) {
  if (!proxy_) throw std::runtime_error(kClass + "writeField: proxy is not set. Abort!");
  const GridProxy& proxy = *proxy_;
  const std::uint64_t count = entity == EntityType::Node ? proxy.numNodes : proxy.numEntities;
  if (const std::uint64_t* linkStep = std::get_if<std::uint64_t>(&payload)) {
    writeOrLinkField(h5Base_, proxy, step_, name, entity, kind, *linkStep, count);
  } else {
    if (const T* const* data = std::get_if<const T*>(&payload); data && *data == nullptr)
      throw std::runtime_error("xdmf::Exporter::writeField: No data provided");
    writeOrLinkField_<T>(h5Base_, proxy, step_, name, entity, kind, payload, mode().singleFile(),
                         count);
  }
  appendAttribute_("writeField", capitalized(entityName_(entity)), kind, name, count,
                   fieldPath(proxy, step_, name, entity, kind),
                   fieldType(h5Base_, proxy, step_, name, entity, kind));
}

void Exporter::linkField(std::string_view name, EntityType entity, AttributeKind kind,
                         std::uint64_t linkStep) {
  writeField<std::int32_t>(name, entity, kind, FieldPayload<std::int32_t>(linkStep));
}

void Exporter::writeGlobalVars(std::string_view name, AttributeKind kind, const double* data,
                               std::uint64_t count) {
  if (!proxy_) throw std::runtime_error(kClass + "writeGlobalVars: No grid proxy defined!");
  const std::string path = globalVarPath(*proxy_, step_, name, kind);
  h5::Exporter::writeGlobalVars(h5Base_, step_, path, kind, data, count);
  appendAttribute_("writeGlobalVars", "Grid", kind, name, count, path,
                   h5::TypeTraits<GlobalValue>::fileType());
}

void Exporter::appendAttribute_(const char* operation, const std::string& center,
                                AttributeKind kind, std::string_view name, std::uint64_t count,
                                const std::string& path, std::optional<hid_t> type) {
  const std::string op = kClass + operation;
  const std::string failed = op + ": failed to open file '" + filename().string() + "'.";
  Document doc(documentFile_(failed), filename(), std::ios::app, op, failed);
  if (!type)
    throw std::runtime_error(op + ": No data written for '" + std::string(name) + "' at step " +
                             std::to_string(step_) + "; nothing to refer to.");
  doc.line(fmt::format(R"(<Attribute Center="{}" AttributeType="{}" Name="{}">)", center,
                       capitalized(attributeName(kind)), xmlEscaped(name)));
  doc.line(dataItemTag(*type, std::to_string(count * attributeDim(kind))));
  doc.line(reference_(path));
  doc.line("</DataItem>");
  doc.line("</Attribute>");
  doc.close();
}

// --- document end ------------------------------------------------------------

void Exporter::finish() {
  if (!filename_) throw std::runtime_error(kClass + "finish(): Filename not defined!");
  const std::string op = kClass + "finish()";
  const std::string failed = unableToOpen(op, *filename_);
  Document doc(documentFile_(failed), *filename_, std::ios::app, op, failed);
  if (stepOpen_) doc.line("</Grid>");  // a step left open ends with the document
  doc.line("</Grid>");
  doc.line("</Domain>");
  doc.line("</Xdmf>");
  doc.close();
  stepOpen_ = false;
  stepsWritten_ = 0;
  touched_ = false;
}

template void Exporter::writeField<std::int32_t>(std::string_view, EntityType, AttributeKind,
                                                 const FieldPayload<std::int32_t>&);
template void Exporter::writeField<float>(std::string_view, EntityType, AttributeKind,
                                          const FieldPayload<float>&);
template void Exporter::writeField<std::int64_t>(std::string_view, EntityType, AttributeKind,
                                                 const FieldPayload<std::int64_t>&);
template void Exporter::writeField<double>(std::string_view, EntityType, AttributeKind,
                                           const FieldPayload<double>&);

}  // namespace korvelqd::io::xdmf
