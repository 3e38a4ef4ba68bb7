#pragma once
// Writes meshes, fields, global variables and raw lists into the HDF5 files of
// an export: one file for all steps, or one file per step. The file of the
// last operation stays open, with the groups of its current step or top group,
// until an operation needs another file or closeFile is called.
#include <hdf5.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/AttributeKind.h"
#include "core/ElementType.h"
#include "core/EntityType.h"
#include "core/ExportMode.h"
#include "core/FieldPayload.h"
#include "core/GridProxy.h"
#include "core/RunInfo.h"
#include "core/StagedOutput.h"
#include "core/ZeroPaddedNumber.h"
#include "io/h5/Handle.h"
#include "io/h5/StepTypes.h"

namespace korvelqd::io::h5 {

class Exporter {
 public:
  // Value types of the grid datasets and of global variables (TypeTraits
  // gives their HDF5 types).
  using ConnectivityValue = std::uint64_t;
  using CoordinateValue = double;
  using GlobalValue = double;

  // With `staging` (not owned; it outlives the exporter) every file is written
  // under its temporary name and registered there; without, in place. HDF5's
  // own error report on standard error is switched off: failures are errors.
  explicit Exporter(ExportMode mode, StagedOutput* staging = nullptr);
  Exporter(Exporter&&) = default;
  Exporter& operator=(Exporter&&) = default;
  // Closes an open file without reporting; closeFile reports. While an
  // exception unwinds, the open file is abandoned instead (abandonFile).
  ~Exporter();

  // Gives up the open file without another call of the library on it, which
  // may not survive one after a failure: nothing more is written, and its
  // identifiers stay with the library, the file open until the process ends
  // (so that no file made later takes its identity). For a file that is
  // going to be deleted.
  void abandonFile();

  // Closes the open file and its groups; a failure throws
  // "korvelqd::io::h5::Exporter::closeFile: Cannot close file '<path>'". The
  // next operation on that file opens it again. Nothing open: nothing happens.
  void closeFile();

  // Step naming: prefix ("step" by default) and zero padding to the digit
  // count of the largest step index (plain decimal until set).
  void setStepPrefix(std::string prefix);
  void setStepDigitsFor(std::uint64_t largestStep);

  ExportMode mode() const { return mode_; }
  StagedOutput* staging() const { return staging_; }

  // --- names -------------------------------------------------------------

  static std::filesystem::path extension();  // "h5"

  // The file that holds `step`: single file: `base` + ".h5" (a dot in the
  // base is kept); one file per step: `base` + "_" + prefix + number + ".h5".
  std::filesystem::path filePath_(const std::filesystem::path& base, std::uint64_t step) const;

  // The file-name part of filePath_: the name that links and XDMF references use.
  std::string fileName(const std::filesystem::path& base, std::uint64_t step) const;

  // The files this exporter created, as lines of an output list: the file of
  // each base (single file), or per base one name whose step number is a
  // shell brace pattern of exactly the steps written ("run_stp{0..9..3}.h5").
  std::vector<std::string> createdFilesText() const;

  // "/" + prefix + number of the step (single file) or of 0 (one file per step).
  std::string stepGroupPath_(std::uint64_t step) const;

  static std::string gridId_(const GridProxy& proxy);           // dimMesh then dimWorld: "33"
  static std::string gridGroupName_(const GridProxy& proxy);    // "grid" + id
  static std::string fieldsGroupName_(const GridProxy& proxy);  // "fields" + id
  static std::string entityName_(EntityType entity);            // "node", "cell", "UNKNOWN"
  static std::string connectivityName() { return "connectivity"; }
  static std::string coordinatesName() { return "coordinates"; }

  // A field or variable name as an HDF5 link name: the name as an XML reader
  // reads it back from an XDMF document (qdcore::utility::xmlCharacters), so
  // that references resolve, with "/" written as "_".
  static std::string h5Name(std::string_view name);

  // Path of a field's dataset (or link) in the step's file.
  std::string fieldPath(const GridProxy& proxy, std::uint64_t step, std::string_view name,
                        EntityType entity, AttributeKind kind) const;

  // Path of a global variable for writeGlobalVars:
  // step group + "/fields" + id + "/grid/" + kind + "/" + name.
  std::string globalVarPath(const GridProxy& proxy, std::uint64_t step, std::string_view name,
                            AttributeKind kind) const;

  // HDF5 type of the field dataset that `fieldPath` names at `step` (data
  // written, or a link to data written, by this exporter); none otherwise.
  std::optional<hid_t> fieldType(const std::filesystem::path& base, const GridProxy& proxy,
                                 std::uint64_t step, std::string_view name, EntityType entity,
                                 AttributeKind kind) const;

  // Length of the Mixed topology array: one code per entity, its node indices,
  // and one node count for every Point or Segment2 entity.
  static std::uint64_t connectivityLength_(const GridProxy& proxy);

  // XDMF Mixed topology code of a type; a type without a code throws.
  static std::uint64_t vtuType_(qdcore::grid::ElementType type);

  // Components of a path, without the root and without empty components.
  static std::vector<std::string> splitPath_(std::string_view path);

  // --- writers -------------------------------------------------------------

  // Writes the group "annotation" into the step's file unless it is there.
  bool annotate(const std::filesystem::path& base, std::uint64_t step, const RunInfo& info);

  // Step group, its "Time" and the grid group with "connectivity" and
  // "coordinates". Returns true (and touches no file) for an empty grid.
  bool writeGrid(const std::filesystem::path& base, const GridProxy& proxy, std::uint64_t step,
                 double time);

  // Step group, its "Time" and a link to the grid written at `linkStep`.
  void linkToGrid_(const std::filesystem::path& base, const GridProxy& proxy, std::uint64_t step,
                   std::uint64_t linkStep, double time);
  void softLinkToGrid_(const std::filesystem::path& base, const GridProxy& proxy,
                       std::uint64_t step, std::uint64_t linkStep, bool singleFile, double time);

  // Writes a field's values, or a link to the same field at an earlier step
  // (soft link with `singleFile`, else external link into that step's file).
  // A name that exists already is left unchanged. `count` is the entity
  // count; the values hold count * attributeDim(kind) entries. Instances for
  // std::int32_t, float, std::int64_t and double. Returns the field's type at
  // `step` as fieldType does.
  template <class T>
  std::optional<hid_t> writeOrLinkField_(const std::filesystem::path& base, const GridProxy& proxy,
                         std::uint64_t step, std::string_view name, EntityType entity,
                         AttributeKind kind, const FieldPayload<T>& payload, bool singleFile,
                         std::uint64_t count);

  // A link to the field of the same name at `linkStep`; any value type.
  std::optional<hid_t> writeOrLinkField(const std::filesystem::path& base, const GridProxy& proxy,
                        std::uint64_t step, std::string_view name, EntityType entity,
                        AttributeKind kind, std::uint64_t linkStep, std::uint64_t count);

  // count * attributeDim(kind) doubles at a "/"-separated path in the step's
  // file; groups along the path are created as needed. Returns true.
  bool writeGlobalVars(const std::filesystem::path& base, std::uint64_t step, std::string_view path,
                       AttributeKind kind, const double* values, std::uint64_t count);

  // A list of integers at a path in the file of `step` (std::int64_t). Only
  // the file name depends on the step; the path is taken from the file's root.
  template <class T>
  void writeRawList(const std::filesystem::path& base, std::string_view path, const T* values,
                    std::uint64_t count, std::uint64_t step = 0);

  // Fixed-length text attributes; an existing attribute is left unchanged.
  static void writeAttribute_(hid_t object, const std::string& name, const std::string& value);
  static void writeAttribute_(hid_t object, const std::string& name, std::uint64_t n,
                              const std::string* values);

 private:
  // The file that holds `step`, opened or created when it is not the open one
  // (which is closed first).
  hid_t openFile_(const std::filesystem::path& base, std::uint64_t step);
  // The group `name` below the open group or file `parent` whose path is
  // `parentPath` ("" for the root); a name with a leading "/" is looked up
  // from the root. Kept open until the next top group or file; created when
  // absent and `create` is set. A failed test, open or creation throws `failed`.
  hid_t group_(hid_t parent, const std::string& parentPath, const std::string& name, bool create,
               const std::string& failed);
  std::string stepGroupName_(std::uint64_t index) const;
  std::string stepFileName_(const std::filesystem::path& base, std::uint64_t index) const;
  std::string fieldRelPath_(const GridProxy& proxy, std::string_view name, EntityType entity,
                            AttributeKind kind) const;

  static void writeAnnotation_(hid_t group, const RunInfo& info);
  static void writeStringAttribute_(hid_t object, const std::string& name, std::uint64_t n,
                                    const std::string& buffer, std::size_t length);
  static void writeTimeAttribute_(hid_t group, double time);
  static void writeConnectivity_(hid_t gridGroup, const GridProxy& proxy);
  static void writeCoordinates_(hid_t gridGroup, const GridProxy& proxy);
  template <class T>
  static void writeField_(hid_t group, const std::string& name, std::string_view fieldName,
                          const T* values, std::uint64_t n);
  static void writeGlobalVarsForGroup_(hid_t group, const std::string& name, AttributeKind kind,
                                       const double* values, std::uint64_t count);
  template <class T>
  static void writeRawListForGroup_(hid_t group, const std::string& name, const T* values,
                                    std::uint64_t count);
  template <class WriteDataset>
  void writeAtPath_(const std::filesystem::path& base, std::uint64_t step, std::string_view path,
                    const char* operation, WriteDataset&& write);

  // The field's key in fieldTypes_: base and path below the step group.
  std::string fieldKey_(const std::filesystem::path& base, const GridProxy& proxy, std::string_view name,
                        EntityType entity, AttributeKind kind) const;
  void recordFieldType_(const std::string& key, std::uint64_t step, hid_t type);
  std::optional<hid_t> fieldType_(const std::string& key, std::uint64_t step) const;

  ExportMode mode_;
  StagedOutput* staging_;
  std::vector<std::string> createdFiles_;  // sorted; texts, not paths, are small
  // The HDF5 type of each field at each step that holds it (data or link), by fieldKey_.
  std::map<std::string, StepTypes> fieldTypes_;
  // The bases of the files created, in the order of their first file, and
  // the base (its position there) and step of every file created, in order.
  std::vector<std::filesystem::path> createdBases_;
  std::vector<std::pair<std::size_t, std::uint64_t>> creations_;
  ZeroPaddedNumber stepNaming_;
  // The last answer of fileName, asked for once per field and variable.
  struct NameCache {
    std::optional<std::filesystem::path> base;
    std::uint64_t step = 0;
    std::string name;
  };
  mutable NameCache lastName_;

  // The file kept open between operations, and the groups kept open in it:
  // those below one top group (a step group, or another group of the root).
  struct OpenFile {
    // Last asked for as: the same ask again needs no new file name.
    std::optional<std::filesystem::path> base;
    std::uint64_t step = 0;
    std::filesystem::path target;
    File file;
    std::string top;
    std::map<std::string, Group> groups;  // by path in the file
    // The group of the last writeAtPath_, by the path's part before its last "/".
    std::string lastDir;
    hid_t lastDirGroup = H5I_INVALID_HID;
    // Steps begun in a file of all steps since it was opened.
    std::uint64_t stepsBegun = 0;
  };
  void closeGroups_(OpenFile& file);
  static void abandon_(OpenFile& file);
  std::optional<OpenFile> open_;
  // Whether the address space had a limit when the last file was set up.
  bool addressLimited_ = true;
  // Exceptions in flight when the exporter was made.
  int unwinding_ = std::uncaught_exceptions();

 protected:
  // Whether an exception thrown since the exporter was made unwinds now: in
  // a destructor, the run failed.
  bool failing() const { return std::uncaught_exceptions() > unwinding_; }
};

}  // namespace korvelqd::io::h5
