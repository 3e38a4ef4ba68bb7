/*
 * Each write first hands its data to the HDF5 base class and then adds the matching XML to the
 * current document, so a failed HDF5 write leaves no reference behind. setProxy selects an entry
 * of byGridId_ and points doc_ at it; the step calls, the grid block, the attributes and finish_
 * all work through that pointer. The first grid block writes the header, which leaves the outer
 * elements open, and in temporal mode every block opens a step grid inside them. closeStepGrid_
 * and finish_ supply the closing tags, so fields must follow the grid block of their step and
 * precede its end.
 */
#include "io/xdmf/Exporter.h"

#include <fmt/format.h>

#include <algorithm>
#include <locale>
#include <stdexcept>

#include "core/OutputNames.h"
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
  // Only the first character changes, so "node" becomes "Node"; the check keeps an empty string
  // from being written to.
  if (!text.empty()) text[0] = std::toupper(text[0], std::locale::classic());
  return text;
}

// The opening tag of an HDF data item whose dataset has the HDF5 type `type`.
std::string dataItemTag(hid_t type, const std::string& dimensions) {
  const h5::NumberType number = h5::numberTypeOf(type);
  return fmt::format(R"(<DataItem Format="HDF" NumberType="{}" Precision="{}" Dimensions="{}">)",
                     number.name, number.precision, dimensions);
}

// Leaves Xdmf, Domain and the outer Grid open for finish_ to close in reverse order. In temporal
// mode that Grid is the collection holding the step grids; otherwise it is the mesh's own grid,
// and writeGridBlock_ opens no second one.
void writeHeader(Lines& doc, bool temporal, const std::string& domainName) {
  doc.line(R"(<?xml version="1.0" ?>)");
  doc.line(R"(<!DOCTYPE Xdmf SYSTEM "Xdmf.dtd" []>)");
  doc.line(R"(<Xdmf Version="2.2" xmlns:xi="http://www.w3.org/2001/XInclude">)");
  doc.line(R"(<Domain Name=")" + xmlEscaped(domainName) + R"(">)");
  doc.line(temporal ? R"(<Grid GridType="Collection" CollectionType="Temporal">)" : "<Grid>");
}

}  // namespace

Exporter::Exporter(const fs::path& xdmfBase, const fs::path& h5Base, ExportMode mode,
                   StagedOutput* staging, qdcore::WarningSink warn)
    : h5::Exporter(ExportMode::normalized(mode), staging),
      xdmfBase_(xdmfBase),
      h5Base_(h5Base),
      warn_(warn) {
  // The parameter hides the inherited accessor and still holds the mode as passed, so this-> is
  // needed to test the normalised one.
  if (this->mode().isContradictory())
    throw std::runtime_error(kClass + "Exporter():Invalid (contradictory) mode detected");
  // A default, so that the domain name and the HDF5 annotation have content when the caller never
  // calls setAnnotation.
  setAnnotation(RunInfo{"korvelqd::io::xdmf::Exporter", qdcore::utility::hostname(),
                        qdcore::utility::user(), qdcore::utility::dateTime()});
}

Exporter::Exporter(const fs::path& base, ExportMode mode, StagedOutput* staging,
                   qdcore::WarningSink warn)
    : Exporter(base, base, mode, staging, warn) {}

Exporter::~Exporter() {
  if (failing()) {
    // The run failed and its files go: nothing more is written to them.
    for (auto& [id, doc] : byGridId_) doc.stream.discard();
    abandonFile();
    return;
  }
  for (auto& [id, doc] : byGridId_) {
    if (!doc.touched) continue;  // nothing left to complete
    // An exception must not leave a destructor; caught here, it becomes a warning and the loop
    // still completes the remaining documents.
    try {
      finish_(doc);
    } catch (const std::exception& e) {
      warn_(e.what());
    } catch (...) {
      warn_(kClass, "~Exporter: Cannot complete '", doc.filename.string(), "'.");
    }
  }
}

void Exporter::setAnnotation(const RunInfo& info) {
  annotation_ = info;
}

Exporter::Document& Exporter::current_(const std::string& failed) {
  if (doc_ == nullptr) throw std::runtime_error(failed);
  return *doc_;
}

const Exporter::Document& Exporter::current_(const std::string& failed) const {
  if (doc_ == nullptr) throw std::runtime_error(failed);
  return *doc_;
}

const fs::path& Exporter::filename() const {
  return current_(kClass + "filename(): Filename has not been set!").filename;
}

// Counts closed steps, so a step still open is not included. Before the first setProxy the result
// is 0, where filename() throws.
std::uint64_t Exporter::numStepsWritten() const { return doc_ ? doc_->stepsWritten : 0; }

fs::path Exporter::extension() {
  return "xdmf";
}

fs::path Exporter::makeFilename_(const GridProxy& proxy) const {
  return outputs::documentFile(xdmfBase_, gridId_(proxy));
}

void Exporter::setProxy(const GridProxy& proxy) {
  if (proxy_)
    throw std::runtime_error(kClass +
                             "setProxy: Proxy is currently locked. Free it using the "
                             "'unsetProxy' method first!");
  // An existing entry is left untouched, so a returning mesh finds its stream, open step and count
  // again. Map nodes do not move on insertion, which keeps doc_ valid while other meshes are
  // added.
  auto [entry, added] = byGridId_.try_emplace(gridId_(proxy));
  if (added) entry->second.filename = makeFilename_(proxy);
  proxy_ = proxy;
  doc_ = &entry->second;
}

void Exporter::openDocument_(const std::string& openFailed, bool restart) {
  Document& doc = current_(openFailed);
  // A restart discards gathered text and reopens truncated, even if the stream is open. Otherwise
  // an open stream is kept, and a closed one is opened for appending.
  if (restart)
    doc.stream.discard();
  else if (doc.stream.isOpen())
    return;
  const fs::path file = documentFile_(openFailed);
  doc.stream.open(file, doc.filename, restart, openFailed);
}

fs::path Exporter::documentFile_(const std::string& openFailed) {
  Document& doc = current_(openFailed);
  const fs::path& target = doc.filename;
  // A document whose temporary is refused has nothing to complete.
  if (staging() && std::find(documents_.begin(), documents_.end(), target) == documents_.end()) {
    // Registered once per path; later openings reuse the temporary. The path is recorded only
    // after create returns, so one whose creation threw is tried again at the next opening.
    staging()->create(target, openFailed, StagedOutput::Role::Document);
    documents_.push_back(target);
  }
  doc.touched = true;
  // The dereference relies on the target having been registered, just above or at an earlier
  // opening.
  return staging() ? *staging()->temporary(target) : target;
}

void Exporter::unsetProxy() {
  // Releases only the view. doc_ stays set, so endStep and finish still work afterwards, while
  // writing grids, fields or global variables throws until the next setProxy.
  proxy_.reset();
}

// --- steps -------------------------------------------------------------------

void Exporter::beginStep(std::uint64_t step, double time) {
  // Without temporal mode the document keeps its initial step 0 and time 0.0, and the single grid
  // is written with these.
  if (!mode().temporal()) return;
  Document& doc = current_(kClass + "beginStep(): Grid is not initialized. Call 'setProxy' method first!");
  // A step left open is closed and counted here, so calling beginStep for step 0 and then for step
  // 10 without endStep still gives two separate grids.
  if (doc.stepOpen) {
    closeStepGrid_("beginStep");
    ++doc.stepsWritten;
  }
  doc.step = step;
  doc.time = time;
  doc.stepOpen = true;
}

void Exporter::endStep() {
  // With no step open this returns silently, so a second endStep neither adds a closing tag nor
  // raises the count.
  if (!mode().temporal() || doc_ == nullptr || !doc_->stepOpen) return;
  closeStepGrid_("endStep");
  // Counted and marked closed only after the closing tag was flushed; if that throws, the step
  // still stands as open.
  ++doc_->stepsWritten;
  doc_->stepOpen = false;
}

void Exporter::closeStepGrid_(const char* operation) {
  const fs::path& path = filename();
  const std::string op = kClass + operation + "()";
  openDocument_(unableToOpen(op, path), false);
  // Ends the step's own grid only; the temporal collection around it stays open until finish_.
  doc_->stream.append("</Grid>\n", op);
  doc_->stream.flush(op);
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
  // Plain text: writeHeader escapes it when it becomes an attribute value.
  return "Creator:" + annotation_.application + ",Host:" + annotation_.hostname +
         ",User:" + annotation_.user + ",date/time:" + annotation_.creationDate;
}

std::string Exporter::reference_(std::string_view path) const {
  // Joins the HDF5 file of the current step and the path inside it with a colon, as in
  // "out.h5:/a/b". The whole is escaped, since both parts can hold markup characters.
  return xmlEscaped(fileName(h5Base_, doc_->step) + ":" + std::string(path));
}

void Exporter::writeGridBlock_(std::optional<std::uint64_t> linkStep, const char* operation) {
  const GridProxy& proxy = *proxy_;
  Document& current = *doc_;  // set with the proxy
  const std::uint64_t step = current.step;
  // The HDF5 side comes before the document is opened, so an exception here leaves the XML as it
  // was.
  annotate(h5Base_, step, annotation_);
  if (linkStep)
    linkToGrid_(h5Base_, proxy, step, *linkStep, current.time);
  else
    h5::Exporter::writeGrid(h5Base_, proxy, step, current.time);

  const bool temporal = mode().temporal();
  // A single grid starts its document anew at every call, a temporal one as long as no step has
  // been counted. A second block within the first step thus replaces the first block, while from a
  // count of 1 onwards blocks are appended.
  const bool startsDocument = !temporal || current.stepsWritten == 0;
  const std::string op = kClass + operation;
  openDocument_(unableToOpen(op, current.filename), startsDocument);
  Lines doc;
  if (startsDocument) writeHeader(doc, temporal, domainName_());
  if (temporal) {
    doc.line("<Grid>");
    doc.line(fmt::format(R"(<Time Value="{}"/>)", current.time));
  }
  const std::string gridPath = stepGroupPath_(step) + "/" + gridGroupName_(proxy) + "/";
  doc.line(fmt::format(R"(<Topology TopologyType="Mixed" NumberOfElements="{}">)",
                       proxy.numEntities));
  // Mixed topology stores the cells as one flat list with varying entry lengths, so the dimension
  // is the length of that list and not the number of cells.
  doc.line(dataItemTag(h5::TypeTraits<ConnectivityValue>::fileType(),
                       std::to_string(connectivityLength_(proxy))));
  doc.line(reference_(gridPath + connectivityName()));
  doc.line("</DataItem>");
  doc.line("</Topology>");
  doc.line(R"(<Geometry GeometryType="XYZ">)");
  // Three coordinates per node: 8 nodes give the dimensions "8 3".
  doc.line(dataItemTag(h5::TypeTraits<CoordinateValue>::fileType(),
                       std::to_string(proxy.numNodes) + " 3"));
  doc.line(reference_(gridPath + coordinatesName()));
  doc.line("</DataItem>");
  doc.line("</Geometry>");
  // The grid is left open on purpose, because the attributes appended next belong inside it.
  current.stream.append(doc.text(), op);
}

// --- fields and global variables ---------------------------------------------

template <class T>
void Exporter::writeField(std::string_view name, EntityType entity, AttributeKind kind,
                          const FieldPayload<T>& payload) {
  if (!proxy_) throw std::runtime_error(kClass + "writeField: proxy is not set. Abort!");
  const GridProxy& proxy = *proxy_;
  // doc_ needs no check of its own: setProxy sets it together with proxy_, and nothing resets it
  // to null.
  const std::uint64_t step = doc_->step;
  const std::uint64_t count = entity == EntityType::Node ? proxy.numNodes : proxy.numEntities;
  // Receives the HDF5 type of the stored data. It may stay empty, and appendAttribute_ then throws
  // instead of describing data that is not there.
  std::optional<hid_t> type;
  if (const std::uint64_t* linkStep = std::get_if<std::uint64_t>(&payload)) {
    type = writeOrLinkField(h5Base_, proxy, step, name, entity, kind, *linkStep, count);
  } else {
    // The null check applies only when the payload holds a pointer; other kinds of payload pass
    // straight on.
    if (const T* const* data = std::get_if<const T*>(&payload); data && *data == nullptr)
      throw std::runtime_error("xdmf::Exporter::writeField: No data provided");
    type = writeOrLinkField_<T>(h5Base_, proxy, step, name, entity, kind, payload,
                                mode().singleFile(), count);
  }
  appendAttribute_("writeField", capitalized(entityName_(entity)), kind, name, count,
                   fieldPath(proxy, step, name, entity, kind), type);
}

void Exporter::linkField(std::string_view name, EntityType entity, AttributeKind kind,
                         std::uint64_t linkStep) {
  // The payload carries just a step number, so writeField takes its link branch and the element
  // type chosen here has no influence on the type in the document.
  writeField<std::int32_t>(name, entity, kind, FieldPayload<std::int32_t>(linkStep));
}

void Exporter::writeGlobalVars(std::string_view name, AttributeKind kind, const double* data,
                               std::uint64_t count) {
  if (!proxy_) throw std::runtime_error(kClass + "writeGlobalVars: No grid proxy defined!");
  const std::uint64_t step = doc_->step;
  // One path serves both the HDF5 write and the reference, so the two cannot drift apart.
  const std::string path = globalVarPath(*proxy_, step, name, kind);
  h5::Exporter::writeGlobalVars(h5Base_, step, path, kind, data, count);
  appendAttribute_("writeGlobalVars", "Grid", kind, name, count, path,
                   h5::TypeTraits<GlobalValue>::fileType());
}

void Exporter::appendAttribute_(const char* operation, const std::string& center,
                                AttributeKind kind, std::string_view name, std::uint64_t count,
                                const std::string& path, std::optional<hid_t> type) {
  const std::string op = kClass + operation;
  if (doc_ == nullptr || !doc_->stream.isOpen())
    openDocument_(op + ": failed to open file '" + filename().string() + "'.", false);
  // Tested before any line is built, so the document never receives part of an element.
  if (!type)
    throw std::runtime_error(op + ": No data written for '" + std::string(name) + "' at step " +
                             std::to_string(doc_->step) + "; nothing to refer to.");
  Lines doc;
  doc.line(fmt::format(R"(<Attribute Center="{}" AttributeType="{}" Name="{}">)", center,
                       capitalized(attributeName(kind)), xmlEscaped(name)));
  // The size is given flat, as values and not as rows: 100 nodes with 3 components each give
  // "300".
  doc.line(dataItemTag(*type, std::to_string(count * attributeDim(kind))));
  doc.line(reference_(path));
  doc.line("</DataItem>");
  doc.line("</Attribute>");
  doc_->stream.append(doc.text(), op);
}

// --- document end ------------------------------------------------------------

void Exporter::finish() { finish_(current_(kClass + "finish(): Filename not defined!")); }

void Exporter::finish_(Document& doc) {
  // openDocument_ works on doc_, and the destructor passes documents other than the current one,
  // so the one to finish must become current first.
  doc_ = &doc;
  const std::string op = kClass + "finish()";
  openDocument_(unableToOpen(op, doc.filename), false);
  Lines end;
  if (doc.stepOpen) end.line("</Grid>");  // a step left open ends with the document
  end.line("</Grid>");
  end.line("</Domain>");
  end.line("</Xdmf>");
  doc.stream.append(end.text(), op);
  doc.stream.close(op);
  // Reset only once the close has succeeded. With the count back at 0, the next temporal grid
  // block truncates the file and writes a new header.
  doc.stepOpen = false;
  doc.stepsWritten = 0;
  doc.touched = false;
  // The HDF5 file written last is complete with the document.
  closeFile();
}

// The header declares these four instantiations extern, so a further element type needs a line
// both there and here.
template void Exporter::writeField<std::int32_t>(std::string_view, EntityType, AttributeKind,
                                                 const FieldPayload<std::int32_t>&);
template void Exporter::writeField<float>(std::string_view, EntityType, AttributeKind,
                                          const FieldPayload<float>&);
template void Exporter::writeField<std::int64_t>(std::string_view, EntityType, AttributeKind,
                                                 const FieldPayload<std::int64_t>&);
template void Exporter::writeField<double>(std::string_view, EntityType, AttributeKind,
                                           const FieldPayload<double>&);

}  // namespace korvelqd::io::xdmf
