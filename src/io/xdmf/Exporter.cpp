#include "io/xdmf/Exporter.h"

#include <fmt/format.h>

#include <algorithm>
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

// The lines of one element of a document, each ended by a newline.
class Lines {
 public:
  void line(std::string_view text) {
    text_ += text;
    text_ += '\n';
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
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

void writeHeader(Lines& doc, bool temporal, const std::string& domainName) {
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
  // A document left unfinished keeps what was written to it.
  if (document_.isOpen()) document_.close(kClass + "setProxy");
  proxy_ = proxy;
  filename_ = makeFilename_(proxy);
  touched_ = false;
}

void Exporter::openDocument_(const std::string& openFailed, bool restart) {
  if (restart)
    document_.discard();
  else if (document_.isOpen())
    return;
  const fs::path file = documentFile_(openFailed);
  document_.open(file, filename(), restart, openFailed);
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
  openDocument_(unableToOpen(op, path), false);
  document_.append("</Grid>\n", op);
  document_.flush(op);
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
  openDocument_(unableToOpen(op, *filename_), startsDocument);
  Lines doc;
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
  document_.append(doc.text(), op);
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
  openDocument_(op + ": failed to open file '" + filename().string() + "'.", false);
  if (!type)
    throw std::runtime_error(op + ": No data written for '" + std::string(name) + "' at step " +
                             std::to_string(step_) + "; nothing to refer to.");
  Lines doc;
  doc.line(fmt::format(R"(<Attribute Center="{}" AttributeType="{}" Name="{}">)", center,
                       capitalized(attributeName(kind)), xmlEscaped(name)));
  doc.line(dataItemTag(*type, std::to_string(count * attributeDim(kind))));
  doc.line(reference_(path));
  doc.line("</DataItem>");
  doc.line("</Attribute>");
  document_.append(doc.text(), op);
}

// --- document end ------------------------------------------------------------

void Exporter::finish() {
  if (!filename_) throw std::runtime_error(kClass + "finish(): Filename not defined!");
  const std::string op = kClass + "finish()";
  openDocument_(unableToOpen(op, *filename_), false);
  Lines doc;
  if (stepOpen_) doc.line("</Grid>");  // a step left open ends with the document
  doc.line("</Grid>");
  doc.line("</Domain>");
  doc.line("</Xdmf>");
  document_.append(doc.text(), op);
  document_.close(op);
  stepOpen_ = false;
  stepsWritten_ = 0;
  touched_ = false;
  // The HDF5 file written last is complete with the document.
  closeFile();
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
