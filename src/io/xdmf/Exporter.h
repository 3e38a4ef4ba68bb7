#pragma once
// Writes the HDF5 data of meshes through the HDF5 exporter and describes each
// mesh in an XDMF 2.2 document of its own (<base>.<grid id>.xdmf).
//
// Calling order: construct; setStepPrefix, setStepDigitsFor, setAnnotation;
// then per mesh: setProxy; per step beginStep, writeGrid (first step) or
// linkToGrid (later steps), fields and global variables, endStep (temporal
// mode), or one writeGrid with its fields (single grid); then finish and
// unsetProxy. The meshes may take turns: setProxy installs a mesh and selects
// its document, whose steps go on where that mesh left them, so that the
// steps of several meshes interleave (each state written for every mesh in
// turn). A document stays open from its first line to its finish; its lines
// reach the file at the end of each step (endStep, or the next beginStep) and
// at finish, which also closes the HDF5 file written last. A document that
// cannot be opened or written raises an error.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/AttributeKind.h"
#include "core/EntityType.h"
#include "core/ExportMode.h"
#include "core/FieldPayload.h"
#include "core/GridProxy.h"
#include "core/RunInfo.h"
#include "core/Warnings.h"
#include "io/h5/Exporter.h"
#include "io/xdmf/DocumentStream.h"

namespace korvelqd::io::xdmf {

class Exporter : public h5::Exporter {
 public:
  // The mode is normalised; a contradictory mode throws. With `staging` the
  // documents and HDF5 files are written under temporary names (h5::Exporter).
  // Warnings go to `warn`.
  Exporter(const std::filesystem::path& xdmfBase, const std::filesystem::path& h5Base,
           ExportMode mode, StagedOutput* staging = nullptr, qdcore::WarningSink warn = {});
  Exporter(const std::filesystem::path& base, ExportMode mode, StagedOutput* staging = nullptr,
           qdcore::WarningSink warn = {});
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  // Completes every document that has lines and was not finished; a failure
  // there is a warning. A document that nothing was written to stays unwritten.
  // While an exception unwinds, nothing is completed: the documents are left
  // as they are and the HDF5 file open is abandoned (abandonFile).
  ~Exporter();

  // --- configuration ---------------------------------------------------------

  // setStepPrefix and setStepDigitsFor (inherited) name the steps of the HDF5
  // groups and files and of the document's references alike.
  void setAnnotation(const RunInfo& info);

  // --- queries -----------------------------------------------------------------

  const std::filesystem::path& h5BaseName() const { return h5Base_; }
  h5::Exporter& h5Exporter() { return *this; }
  const h5::Exporter& h5Exporter() const { return *this; }
  // Steps of the current document since its start.
  std::uint64_t numStepsWritten() const;

  // The current document; throws before the first setProxy.
  const std::filesystem::path& filename() const;

  static std::filesystem::path extension();  // "xdmf"

  // --- mesh --------------------------------------------------------------------

  // Installs a copy of the view (its arrays must stay unchanged until
  // unsetProxy) and selects the document named after its grid id: the one of
  // an earlier mesh with that id, as that mesh left it, or a new one.
  void setProxy(const GridProxy& proxy);
  void unsetProxy();

  // --- steps (temporal mode only; no effect otherwise) ---------------------------

  void beginStep(std::uint64_t step, double time);
  void endStep();

  // --- writing -------------------------------------------------------------------

  // The grid of the current step, written, or linked to the grid of `linkStep`.
  void writeGrid();
  void linkToGrid(std::uint64_t linkStep);

  // One field of the current step: values (count * components of T,
  // entity-major; count is the proxy's node or cell count) or a link to the
  // same field at an earlier step. T: std::int32_t, float, std::int64_t, double.
  template <class T>
  void writeField(std::string_view name, EntityType entity, AttributeKind kind,
                  const FieldPayload<T>& payload);
  template <class T>
  void writeField(std::string_view name, EntityType entity, AttributeKind kind, const T* data);
  void linkField(std::string_view name, EntityType entity, AttributeKind kind,
                 std::uint64_t linkStep);

  // count * components doubles of the current step attached to the whole grid.
  void writeGlobalVars(std::string_view name, AttributeKind kind, const double* data,
                       std::uint64_t count);

  // Closes the current document, and a step of it that is still open; then
  // the HDF5 file written last (h5::Exporter::closeFile).
  void finish();

 private:
  std::filesystem::path makeFilename_(const GridProxy& proxy) const;
  // The file to open for the current document: the document itself, or its
  // temporary (registered at the first opening).
  std::filesystem::path documentFile_(const std::string& openFailed);
  // Opens the current document unless it is open; `restart` truncates it and
  // drops what was gathered. A failure throws `openFailed` and the reason.
  void openDocument_(const std::string& openFailed, bool restart);
  void writeGridBlock_(std::optional<std::uint64_t> linkStep, const char* operation);
  void closeStepGrid_(const char* operation);
  std::string domainName_() const;
  std::string reference_(std::string_view path) const;
  // One Attribute of the data at `path`, stored as `type`; without a type
  // (nothing written there) it throws and adds nothing.
  void appendAttribute_(const char* operation, const std::string& center, AttributeKind kind,
                        std::string_view name, std::uint64_t count, const std::string& path,
                        std::optional<hid_t> type);

  // One mesh's document and where its steps stand.
  struct Document {
    std::filesystem::path filename;
    std::uint64_t step = 0;
    double time = 0.0;
    bool stepOpen = false;
    std::uint64_t stepsWritten = 0;
    bool touched = false;  // has lines that no finish closed
    DocumentStream stream;
  };
  // The current document; throws `failed` before the first setProxy.
  Document& current_(const std::string& failed);
  const Document& current_(const std::string& failed) const;
  // Completes the document; see finish.
  void finish_(Document& doc);

  std::filesystem::path xdmfBase_;
  std::filesystem::path h5Base_;
  RunInfo annotation_;
  std::optional<GridProxy> proxy_;
  std::map<std::string, Document> byGridId_;
  Document* doc_ = nullptr;                        // the current document
  std::vector<std::filesystem::path> documents_;  // registered with the staging
  qdcore::WarningSink warn_;
};

extern template void Exporter::writeField<std::int32_t>(std::string_view, EntityType,
                                                        AttributeKind,
                                                        const FieldPayload<std::int32_t>&);
extern template void Exporter::writeField<float>(std::string_view, EntityType, AttributeKind,
                                                 const FieldPayload<float>&);
extern template void Exporter::writeField<std::int64_t>(std::string_view, EntityType,
                                                        AttributeKind,
                                                        const FieldPayload<std::int64_t>&);
extern template void Exporter::writeField<double>(std::string_view, EntityType, AttributeKind,
                                                  const FieldPayload<double>&);

template <class T>
void Exporter::writeField(std::string_view name, EntityType entity, AttributeKind kind,
                          const T* data) {
  if (data == nullptr) throw std::runtime_error("xdmf::Exporter::writeField: No data provided");
  writeField<T>(name, entity, kind, FieldPayload<T>(data));
}

}  // namespace korvelqd::io::xdmf
