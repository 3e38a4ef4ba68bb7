/*
 * Writes the grids, fields, global variables and raw lists of time steps into HDF5 files, one file
 * for all steps or one per step as the mode says. Writers find their place through openFile_,
 * which keeps at most one file open, and group_, which keeps groups below one top-level group open
 * for reuse. Data that repeats another step becomes a link, soft within a file and external
 * between step files. Fields open the step group without making it, so the step's grid or its link
 * must be written first. Failures are thrown, and closeFile reports those of closing.
 */
#include "io/h5/Exporter.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <variant>

#include "BuildConfig.h"
#include "core/OutputNames.h"
#include "core/StringUtil.h"
#include "io/h5/TypeTraits.h"

namespace fs = std::filesystem;

namespace korvelqd::io::h5 {

namespace {

using qdcore::grid::ElementType;

// A new group `name` below `parent`; a failure throws `failed`.
Group createGroup(hid_t parent, const std::string& name, const std::string& failed) {
  // The default link properties make no missing parents and refuse a name that exists, so `name`
  // has to be new and its parent present.
  Group group(H5Gcreate2(parent, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (!group.valid()) fail(failed);
  return group;
}

// A simple dataspace of the given dimensions; a failure throws `failed`.
Dataspace createSpace(int rank, const hsize_t* dims, const hsize_t* maxDims, const std::string& failed) {
  // Null maxDims fixes the extent at dims.
  Dataspace space(H5Screate_simple(rank, dims, maxDims));
  if (!space.valid()) fail(failed);
  return space;
}

// File access with a small metadata cache: a file stays open for the whole run,
// and the default cache grows to 32 MB with the objects of its steps. Without
// the library's own file lock: the run's files are its private temporaries,
// the folder lock orders the runs, and many cluster file systems refuse flock.
PropertyList fileAccess(const std::string& failed) {
  PropertyList access(H5Pcreate(H5P_FILE_ACCESS));
  H5AC_cache_config_t config{};
  // The library reads the version before it fills the structure, so it has to be set ahead of
  // H5Pget_mdc_config.
  config.version = H5AC__CURR_CACHE_CONFIG_VERSION;
  if (!access.valid() || H5Pget_mdc_config(access.get(), &config) < 0) fail(failed);
  // Without this flag the library ignores initial_size. The initial size must also lie between
  // min_size and max_size: here 1 MiB, within 1 to 4 MiB.
  config.set_initial_size = true;
  config.initial_size = std::size_t{1} << 20;
  config.min_size = std::size_t{1} << 20;
  config.max_size = std::size_t{4} << 20;
  if (H5Pset_mdc_config(access.get(), &config) < 0) fail(failed);
  if (H5Pset_file_locking(access.get(), false, true) < 0) fail(failed);
  return access;
}

// Bytes the library's free lists keep, over all lists of a kind and in each list.
constexpr int kFreeListGlobal = 256 << 10;
// Four lists filled to this limit reach the global one: 4 * 64 KiB = 256 KiB.
constexpr int kFreeListEach = 64 << 10;

// Steps of a file of all steps between its openings.
constexpr std::uint64_t kStepsPerOpening = 500;

// The loaded library must not be older than the one the program was built with.
bool libraryUsable() {
  if (H5open() < 0) return false;
  unsigned major = 0, minor = 0, release = 0;
  if (H5get_libversion(&major, &minor, &release) < 0) return false;
  // Tuples compare the major number first, then minor, then release, so a higher minor number
  // passes even with a lower release number.
  return std::make_tuple(major, minor, release) >= std::make_tuple(unsigned{H5_VERS_MAJOR},
                                                                   unsigned{H5_VERS_MINOR},
                                                                   unsigned{H5_VERS_RELEASE});
}

// "StorageDescription" of a kind group by its component count; none for scalars.
std::optional<std::string> storageDescription(std::uint64_t components) {
  // The text names the components in the order in which they are stored for one node or cell. A
  // count without a text makes writeOrLinkField_ leave the attribute out.
  switch (components) {
    case 3:
      return "[V_X, V_Y, V_Z]";
    case 6:
      return "[T_XX T_YY T_ZZ T_XY T_YZ T_ZX]";
    case 9:
      return "[T_XX T_XY T_XZ T_YX T_YY T_YZ T_ZX T_ZY T_ZZ]";
    default:
      return std::nullopt;
  }
}

}  // namespace

// The exporter keeps the `staging` pointer, so the object must live as long as files are opened or
// closed here. With null, the targets are written directly under their own names.
Exporter::Exporter(ExportMode mode, StagedOutput* staging) : mode_(mode), staging_(staging) {
  // No shutdown of the library at exit: a file whose close failed keeps its
  // identifier over state the library has freed, and the shutdown would close
  // it again and crash. Every file is closed by its owner before the process
  // ends, so the shutdown has nothing to write. Only the first call in the
  // process, before anything starts the library, takes effect.
  H5dont_atexit();
  // The next call starts the library.
  addressLimited_ = addressSpaceLimited();
  if (addressLimited_) ensureRoom(kSetUpBytes);
  // The library keeps the blocks it frees on free lists for reuse, by default
  // up to some 40 MB; a run creates objects by the hundred thousand, so the
  // lists are kept small: the blocks go back to the heap.
  H5set_free_list_limits(kFreeListGlobal, kFreeListEach, kFreeListGlobal, kFreeListEach, kFreeListGlobal,
                         kFreeListEach);
  // Failures are reported as errors; the library's trace would only repeat them.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

void Exporter::setStepPrefix(std::string prefix) {
  // The prefix is part of the step group names as well as of the file names. What is already
  // written keeps its old name, so a later link to it would miss: set the prefix before the first
  // step.
  stepNaming_.setPrefix(std::move(prefix));
  // File names change.
  lastName_.base.reset();
  // Without a base the open file fails the quick match in openFile_, which then works out the
  // target path again and keeps the file only if that path is unchanged.
  if (open_) open_->base.reset();
}

// As with the prefix, set this before the first step is written: links work out the names of their
// target steps afresh from the current naming.
void Exporter::setStepDigitsFor(std::uint64_t largestStep) {
  stepNaming_.setMaxDigitsFor(largestStep);
  lastName_.base.reset();
  if (open_) open_->base.reset();
}

// --- names -------------------------------------------------------------------

fs::path Exporter::extension() {
  return "h5";
}

// With one file for all steps the step plays no part, and every step of a base gives the same
// path.
fs::path Exporter::filePath_(const fs::path& base, std::uint64_t step) const {
  if (mode_.singleFile()) return outputs::dataFile(base);
  return outputs::stepFile(base, stepNaming_.prefix(), stepNaming_.toString(step));
}

// Gives one line for each base: the path of its single file, or one path in which a pattern stands
// for the steps whose files were created.
std::vector<std::string> Exporter::createdFilesText() const {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < createdBases_.size(); ++k) {
    const fs::path& base = createdBases_[k];
    if (mode_.singleFile()) {
      // The step is ignored in this mode, so 0 serves as well as another.
      lines.push_back(filePath_(base, 0).string());
      continue;
    }
    std::vector<std::uint64_t> steps;
    // creations_ pairs an index into createdBases_ with a step, so the entries of base k are
    // picked out by that index.
    for (const auto& [b, step] : creations_)
      if (b == k) steps.push_back(step);
    // Files are recorded in the order of their creation, which need not be ascending.
    std::sort(steps.begin(), steps.end());
    lines.push_back(outputs::stepFile(base, stepNaming_.prefix(), outputs::stepPattern(steps, stepNaming_)).string());
  }
  return lines;
}

std::string Exporter::fileName(const fs::path& base, std::uint64_t step) const {
  // Remembers the last name, since many calls in a row ask for the same base and step. The native
  // strings are compared, so a/b and a//b count as different and merely cost a new computation.
  // The method writes this memory although it is const, so calls from several threads need a lock
  // outside.
  if (!lastName_.base || lastName_.base->native() != base.native() || lastName_.step != step) {
    lastName_.name = filePath_(base, step).filename().string();
    lastName_.base = base;
    lastName_.step = step;
  }
  return lastName_.name;
}

// The leading slash makes the path absolute; group_ relies on it to tell a top-level group from
// one below a parent.
std::string Exporter::stepGroupName_(std::uint64_t index) const {
  return "/" + stepNaming_.prefix() + stepNaming_.toString(index);
}

std::string Exporter::stepGroupPath_(std::uint64_t step) const {
  // A file of its own holds a single step, whose group has index 0 whatever the step: step 7 is
  // found under index 7 in a file of all steps, but under index 0 in its own file.
  return stepGroupName_(mode_.singleFile() ? step : 0);
}

// Name of the per-step file of step `index`, whatever the mode: the target
// file of external links.
std::string Exporter::stepFileName_(const fs::path& base, std::uint64_t index) const {
  // Only the last path component goes into the link. The library also looks for the target in the
  // folder of the file that holds the link, so the step files can be moved together.
  return outputs::stepFile(base, stepNaming_.prefix(), stepNaming_.toString(index)).filename().string();
}

// The two dimensions are written one after the other: a surface mesh (2) in space (3) gives 23,
// hence the groups grid23 and fields23. Grids of equal dimensions share these names, so a step has
// room for one grid of each pair.
std::string Exporter::gridId_(const GridProxy& proxy) {
  return std::to_string(proxy.dimMesh) + std::to_string(proxy.dimWorld);
}

std::string Exporter::gridGroupName_(const GridProxy& proxy) {
  return "grid" + gridId_(proxy);
}

std::string Exporter::fieldsGroupName_(const GridProxy& proxy) {
  return "fields" + gridId_(proxy);
}

std::string Exporter::entityName_(EntityType entity) {
  switch (entity) {
    case EntityType::Node:
      return "node";
    case EntityType::Cell:
      return "cell";
  }
  // Reached only by a value outside the enumeration.
  return "UNKNOWN";
}

// HDF5 takes a slash as a path separator, so a/b becomes a_b and stays one link name rather than a
// group with a dataset in it.
std::string Exporter::h5Name(std::string_view name) {
  std::string out = qdcore::utility::xmlCharacters(name);
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

std::string Exporter::fieldRelPath_(const GridProxy& proxy, std::string_view name,
                                    EntityType entity, AttributeKind kind) const {
  // The path starts below the step group and is therefore the same in every step: a link target is
  // the other step's group followed by this path.
  return fieldsGroupName_(proxy) + "/" + entityName_(entity) + "/" + attributeName(kind) + "/" +
         h5Name(name);
}

std::string Exporter::fieldPath(const GridProxy& proxy, std::uint64_t step, std::string_view name,
                                EntityType entity, AttributeKind kind) const {
  return stepGroupPath_(step) + "/" + fieldRelPath_(proxy, name, entity, kind);
}

// The key leaves the step out: fieldTypes_ keeps the types of all steps of one field under one
// key. The base is part of it because two bases may hold fields of the same name.
std::string Exporter::fieldKey_(const fs::path& base, const GridProxy& proxy, std::string_view name,
                                EntityType entity, AttributeKind kind) const {
  return base.string() + ":" + fieldRelPath_(proxy, name, entity, kind);
}

std::optional<hid_t> Exporter::fieldType(const fs::path& base, const GridProxy& proxy,
                                         std::uint64_t step, std::string_view name,
                                         EntityType entity, AttributeKind kind) const {
  return fieldType_(fieldKey_(base, proxy, name, entity, kind), step);
}

std::optional<hid_t> Exporter::fieldType_(const std::string& key, std::uint64_t step) const {
  const auto it = fieldTypes_.find(key);
  // No step of this field has been recorded yet.
  if (it == fieldTypes_.end()) return std::nullopt;
  return it->second.at(step);
}

void Exporter::recordFieldType_(const std::string& key, std::uint64_t step, hid_t type) {
  fieldTypes_[key].set(step, type);
}

// Global variables sit beside the node and cell groups, under the fixed name grid in place of an
// entity name.
std::string Exporter::globalVarPath(const GridProxy& proxy, std::uint64_t step,
                                    std::string_view name, AttributeKind kind) const {
  return stepGroupPath_(step) + "/" + fieldsGroupName_(proxy) + "/grid/" + attributeName(kind) +
         "/" + h5Name(name);
}

// Counts the values that writeConnectivity_ will write, so the two must follow the same layout: a
// type code, a node count for Point and Segment2 only, then the nodes. An element of 4 nodes takes
// 1 + 4 = 5 values, a Segment2 of 2 nodes 1 + 1 + 2 = 4.
std::uint64_t Exporter::connectivityLength_(const GridProxy& proxy) {
  std::uint64_t n = 0;
  for (std::uint64_t i = 0; i < proxy.numEntities; ++i) {
    const ElementType t = proxy.elementTypes[i];
    n += 1 + static_cast<std::uint64_t>(qdcore::grid::numElementNodes(t));
    if (t == ElementType::Point || t == ElementType::Segment2) ++n;
  }
  return n;
}

// The table is indexed by the numeric value of the element type, so its order must follow the
// enumeration: value 2 gives 34, while value 3 holds 0 and throws. A new type needs its entry at
// the matching position.
std::uint64_t Exporter::vtuType_(ElementType type) {
  // 0 marks the types that have no XDMF code.
  static constexpr std::array<std::uint64_t, qdcore::grid::numElementTypes> codes = {
      1, 2, 34, 0, 4, 36, 0, 5, 37, 35, 0, 6, 38, 9, 48, 8, 40, 7, 39};
  // Converted to unsigned, a negative value turns into a huge one and fails the range check too.
  const auto value = static_cast<std::uint64_t>(type);
  if (value < codes.size() && codes[value] != 0) return codes[value];
  std::ostringstream text;
  text << "korvelqd::io::h5::Exporter::vtuType_:: Unknown element type '" << type << "'!";
  throw std::runtime_error(text.str());
}

// Empty parts are dropped, so /a//b/ gives a and b, and a path of slashes alone gives nothing.
std::vector<std::string> Exporter::splitPath_(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    // Without a further slash find returns npos, and the minimum makes the rest of the path the
    // last part.
    const std::size_t end = std::min(path.find('/'), path.size());
    if (end > 0) parts.emplace_back(path.substr(0, end));
    // The last part has no slash behind it to skip; removing more than the view holds would be
    // undefined behaviour.
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return parts;
}

// --- files and annotation ----------------------------------------------------

hid_t Exporter::openFile_(const fs::path& base, std::uint64_t step) {
  // Returns the open file of this base and step, after closing another file and creating or
  // reopening this one as needed. The identifier belongs to open_ and holds until the next call
  // that changes or closes the file, so callers ask for it again in each operation.
  static const std::string failed = "korvelqd::io::h5::Exporter::openFile_: Operation failed!";
  // Every operation on a file begins here.
  if (addressLimited_) ensureRoom(kOperationBytes);
  if (open_ && open_->base && open_->base->native() == base.native()) {
    if (open_->step == step) return open_->file.get();
    if (mode_.singleFile()) {
      // The library keeps a record of each piece of an open file that it
      // frees, and a file of all steps frees some with every step: it is
      // closed and opened again now and then, which drops the records.
      open_->step = step;
      // The count starts at 0 with the opening, whose own step is not counted. The next 499
      // changes of step reuse the file and the 500th closes it, so one opening serves 500 steps.
      if (++open_->stepsBegun < kStepsPerOpening) return open_->file.get();
      closeFile();
    }
  }
  fs::path target = filePath_(base, step);
  // The quick match also fails when a naming change has reset the base. If the path is still the
  // same, the file stays open and its base is filled in again.
  if (open_ && open_->target == target) {
    open_->base = base;
    open_->step = step;
    return open_->file.get();
  }
  // Closes the previous file before the next is touched; if that throws, no file is left open and
  // nothing has been recorded for the new one.
  closeFile();
  // createdFiles_ is kept sorted for this search. The position found is used again for the
  // insertion below, so nothing in between may change the list.
  const auto it = std::lower_bound(createdFiles_.begin(), createdFiles_.end(), target.native());
  const bool created = it != createdFiles_.end() && *it == target.native();
  if (!libraryUsable()) throw std::runtime_error(failed);
  const std::string what = failed + " Cannot " + (created ? "open" : "create") + " file '" + target.string() + "'";
  fs::path path = target;
  // A file this run has created before is opened again with its contents. While staged it exists
  // under its temporary name, so that is the path to open.
  if (created) {
    if (staging_) {
      const fs::path* temporary = staging_->temporary(target);
      if (!temporary) throw std::runtime_error(what + ": it is not an output of this run");
      path = *temporary;
    }
  } else if (staging_) {
    path = staging_->create(target, what + ":");
  } else {
    createEmptyFile(path, what + ":");
  }
  const PropertyList access = fileAccess(what + ": Cannot set the file access");
  addressLimited_ = addressSpaceLimited();
  if (addressLimited_) ensureRoom(kSetUpBytes);
  // A new file is opened with H5F_ACC_TRUNC, which accepts a path that already exists;
  // H5F_ACC_EXCL would refuse it.
  File file(created ? H5Fopen(path.c_str(), H5F_ACC_RDWR, access.get())
                    : H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()));
  if (!file.valid()) {
    // Lack of memory is thrown as its own type, so that callers can tell it from a file error.
    if (memoryRanOut()) throw std::bad_alloc();
    // A staged file fails as its temporary.
    throw std::runtime_error(failure(what, path == target ? std::string() : path.string(), libraryReason()));
  }
  // Recorded only once the library has the file open: after a failure the next attempt creates it
  // again instead of opening it, and createdFilesText does not list it.
  if (!created) {
    createdFiles_.insert(it, target.native());
    // Bases stay in the order of their first file. creations_ refers to them by index, so entries
    // may be appended but not moved or removed.
    auto known = std::find(createdBases_.begin(), createdBases_.end(), base);
    if (known == createdBases_.end()) known = createdBases_.insert(known, base);
    creations_.emplace_back(static_cast<std::size_t>(known - createdBases_.begin()), step);
  }
  // target is moved from here on, so the insertion into createdFiles_ has to come first. The new
  // entry starts without cached groups and with stepsBegun at 0.
  open_.emplace(OpenFile{base, step, std::move(target), std::move(file), {}, {}, {}, H5I_INVALID_HID, 0});
  return open_->file.get();
}

// Closes the cached groups one by one and throws at the first that fails. lastDirGroup is a
// borrowed identifier of one of them, or of the file, so it is cleared before it can go stale.
void Exporter::closeGroups_(OpenFile& file) {
  file.lastDir.clear();
  file.lastDirGroup = H5I_INVALID_HID;
  // Innermost first: a path sorts before the paths below it.
  while (!file.groups.empty()) {
    auto last = std::prev(file.groups.end());
    // Taken out of the map before it is closed: if the close throws, the map holds just the groups
    // that are still to be dealt with, which closeFile then abandons.
    Group group = std::move(last->second);
    const std::string path = last->first;
    file.groups.erase(last);
    group.close("korvelqd::io::h5::Exporter::closeFile: Cannot close group '" + path + "' of '" +
                file.target.string() + "'");
  }
}

// Gives up the identifiers without closing them, so that the owners' destructors do not try a
// close that would fail or write.
void Exporter::abandon_(OpenFile& file) {
  file.lastDirGroup = H5I_INVALID_HID;
  for (auto& [path, group] : file.groups) group.release();
  file.groups.clear();
  file.file.release();
}

// Lets go of the open file without closing it; the next operation on this exporter opens its file
// anew.
void Exporter::abandonFile() {
  if (!open_) return;
  abandon_(*open_);
  open_.reset();
}

Exporter::~Exporter() {
  // A run that fails deletes its files: the file open is left as it is.
  if (failing()) abandonFile();
}

// Closes the cached groups, then the file. Call it after the last write: it is the place where a
// failed close is reported, and without an open file it does nothing.
void Exporter::closeFile() {
  if (!open_) return;
  // The file is moved out and open_ emptied first, so that after an exception the exporter holds
  // no half-closed file that openFile_ might hand out again.
  OpenFile file = std::move(*open_);
  open_.reset();
  try {
    // The groups go before the file: with the library's default settings an open group would keep
    // the file open behind its closed identifier.
    closeGroups_(file);
  } catch (...) {
    // With one group failed, the remaining groups and the file are given up, and the first error
    // goes on to the caller.
    abandon_(file);
    throw;
  }
  std::string reason;
  bool outOfMemory = false;
  // release() hands the identifier over, so the local owner does not close it a second time,
  // whether or not this succeeds.
  if (releaseFile(file.file.release(), reason, outOfMemory) < 0) {
    if (outOfMemory) throw std::bad_alloc();
    // The file that failed is the temporary the target is written under.
    const fs::path* temporary = staging_ ? staging_->temporary(file.target) : nullptr;
    throw std::runtime_error("korvelqd::io::h5::Exporter::closeFile: Cannot close file '" + file.target.string() +
                             "'" + (temporary ? " (written as '" + temporary->string() + "')" : std::string()) +
                             ": " + reason);
  }
}

// Finds, opens or creates one group and keeps it in open_->groups, which owns it. The identifier
// returned is borrowed and holds until the file is closed or a group below another top-level group
// is asked for. `name` must not be empty, and `parentPath` must be the path of `parent`, since the
// cache goes by the path alone.
hid_t Exporter::group_(hid_t parent, const std::string& parentPath, const std::string& name, bool create,
                       const std::string& failed) {
  if (!open_) throw std::runtime_error(failed);
  const std::string path = (name.front() == '/' ? "" : parentPath + "/") + name;
  if (const auto it = open_->groups.find(path); it != open_->groups.end()) return it->second.get();
  // The search starts behind the leading slash: /a/b/c gives /a. For /a itself nothing is found,
  // and substr keeps the whole path.
  const std::string top = path.substr(0, path.find('/', 1));
  if (top != open_->top) {
    // Only one top-level group has its groups cached, so a run over many steps does not collect
    // open groups. `parent` stays valid through this because a new top-level group is asked for
    // with the file as its parent.
    closeGroups_(*open_);
    open_->top = top;
  }
  // H5Lexists checks the last link alone, which suffices because the parent is open already.
  const htri_t exists = H5Lexists(parent, name.c_str(), H5P_DEFAULT);
  if (exists < 0) fail(failed);
  // The caller expected the group to be there, as fields do with the step group.
  if (exists == 0 && !create) throw std::runtime_error(failed);
  Group group(exists > 0 ? H5Gopen2(parent, name.c_str(), H5P_DEFAULT)
                         : H5Gcreate2(parent, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (!group.valid()) fail(failed);
  return open_->groups.emplace(path, std::move(group)).first->second.get();
}

// Writes the run information once per file: later calls find the group and leave it alone. With a
// file per step, each step file needs its own call. The result is true whether or not something
// was written.
bool Exporter::annotate(const fs::path& base, std::uint64_t step, const RunInfo& info) {
  const hid_t file = openFile_(base, step);
  const htri_t exists = H5Lexists(file, "annotation", H5P_DEFAULT);
  if (exists < 0)
    fail("korvelqd::io::h5::Exporter:writeGrid: Call 'H5Lexists' failed!");
  if (exists == 0) {
    static const std::string cannotCreate =
        "korvelqd::io::h5::Exporter::annotate: Cannot create annotation group";
    // Made outside group_, which would take it for a new top-level group and close the cached
    // groups of the current step.
    Group group = createGroup(file, "annotation", cannotCreate);
    writeAnnotation_(group.get(), info);
    group.close(cannotCreate);
  }
  return true;
}

void Exporter::writeAnnotation_(hid_t group, const RunInfo& info) {
  writeAttribute_(group, "producer", vexmora::config::producerName);
  writeAttribute_(group, "mailto", vexmora::config::supportAddress);
  writeAttribute_(group, "www", vexmora::config::webAddress);
  writeAttribute_(group, "application", info.application);
  writeAttribute_(group, "hostname", info.hostname);
  writeAttribute_(group, "user", info.user);
  writeAttribute_(group, "creation date", info.creationDate);
}

void Exporter::writeAttribute_(hid_t object, const std::string& name, const std::string& value) {
  writeStringAttribute_(object, name, 1, value, value.size());
}

// Stores n strings as one array of fixed-length strings. The longest sets the length and the
// others are filled with blanks: ab and abcd give the length 4 and a buffer of 8 characters, ab
// with two blanks followed by abcd.
void Exporter::writeAttribute_(hid_t object, const std::string& name, std::uint64_t n,
                               const std::string* values) {
  std::size_t length = 0;
  for (std::uint64_t i = 0; i < n; ++i) length = std::max(length, values[i].size());
  std::string buffer;
  buffer.reserve(n * length);
  for (std::uint64_t i = 0; i < n; ++i) {
    buffer += values[i];
    buffer.append(length - values[i].size(), ' ');
  }
  writeStringAttribute_(object, name, n, buffer, length);
}

// Writes n strings of `length` characters each, laid end to end in `buffer`, which must hold n *
// length characters.
void Exporter::writeStringAttribute_(hid_t object, const std::string& name, std::uint64_t n,
                                     const std::string& buffer, std::size_t length) {
  const htri_t exists = H5Aexists(object, name.c_str());
  if (exists < 0)
    fail(
        "korvelqd::io::h5::Exporter::writeAttribute_: Cannot check existence of attribute");
  // An attribute that exists keeps its value, even if the new one differs. writeOrLinkField_
  // relies on this when it offers the same description for each field of a kind.
  if (exists > 0) return;
  const hsize_t dims[1] = {n};
  Dataspace space = createSpace(1, dims, nullptr,
                                "korvelqd::io::h5::Exporter::writeAttribute_: Cannot create dataspace");
  const Datatype fileType = TypeTraits<std::string>::memType(length);
  Attribute attribute(
      H5Acreate2(object, name.c_str(), fileType.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
  if (!attribute.valid())
    fail(
        "korvelqd::io::h5::Exporter::writeAttributeForType_: Cannot create attribute");
  const Datatype memType = TypeTraits<std::string>::memType(length);
  if (H5Awrite(attribute.get(), memType.get(), buffer.data()) < 0)
    fail(
        "korvelqd::io::h5::Exporter::writeAttributeForType_: Cannot write attribute");
  attribute.close("korvelqd::io::h5::Exporter::writeAttributeForType_: Cannot close attribute");
  space.close("korvelqd::io::h5::Exporter::writeAttribute_: Cannot close dataspace");
}

// --- grids -------------------------------------------------------------------

void Exporter::writeTimeAttribute_(hid_t group, double time) {
  const htri_t exists = H5Aexists(group, "Time");
  if (exists < 0)
    fail(
        "korvelqd::io::h5::Exporter:writeTimeAttribute_: H5Aexists has thrown an error");
  // The first time written for a step stays: a second grid or link in the same step does not
  // change it.
  if (exists > 0) return;
  const hsize_t dims[1] = {1};
  Dataspace space = createSpace(1, dims, nullptr,
                                "korvelqd::io::h5::Exporter::writeTimeAttribute_: Cannot create dataspace");
  // The file type is fixed to little-endian doubles; the library converts from the machine's own
  // doubles as it writes.
  Attribute attribute(
      H5Acreate2(group, "Time", H5T_IEEE_F64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT));
  if (!attribute.valid())
    fail(
        "korvelqd::io::h5::Exporter::writeTimeAttribute_: Cannot create attribute");
  if (H5Awrite(attribute.get(), H5T_NATIVE_DOUBLE, &time) < 0)
    fail(
        "korvelqd::io::h5::Exporter::writeTimeAttribute_: Cannot write attribute");
  attribute.close("korvelqd::io::h5::Exporter::writeTimeAttribute_: Cannot close attribute");
  space.close("korvelqd::io::h5::Exporter::writeTimeAttribute_: Cannot close dataspace");
}

// Writes the grid in full below the step group, which is made here if need be. The result is true
// for an empty grid, which leaves the file untouched, and false once the grid is written.
bool Exporter::writeGrid(const fs::path& base, const GridProxy& proxy, std::uint64_t step,
                         double time) {
  // No step group is made in this case, so fields of the step find none unless another grid or
  // link of the same step has made it.
  if (korvel::grid::proxy::isEmpty(proxy)) return true;
  const hid_t file = openFile_(base, step);
  const hid_t stepGroup = group_(file, "", stepGroupPath_(step), true,
                                 "korvelqd::io::h5::Exporter:writeGrid: Call 'H5Lexists' failed!");
  writeTimeAttribute_(stepGroup, time);
  // Unlike a link to a grid, which is skipped if the name exists, a second grid of the same
  // dimensions in one step is refused by the library and throws.
  Group grid = createGroup(stepGroup, gridGroupName_(proxy),
                           "h5::Exporter::writeConnectivity_: Cannot write connectivity");
  writeConnectivity_(grid.get(), proxy);
  writeCoordinates_(grid.get(), proxy);
  grid.close("h5:Exporter::writeGrid: Cannot close grid");
  return false;
}

void Exporter::writeConnectivity_(hid_t gridGroup, const GridProxy& proxy) {
  static const char* const cannotWrite =
      "h5::Exporter::writeConnectivity_: Cannot write connectivity";
  if (gridGroup < 0) throw std::runtime_error(cannotWrite);
  // The dataset gets its full length before the first block is written, so the length has to be
  // counted in a pass of its own.
  const std::uint64_t n = connectivityLength_(proxy);
  using Value = ConnectivityValue;
  const hsize_t dims[1] = {n};
  Dataspace space = createSpace(1, dims, nullptr, cannotWrite);
  Dataset dataset(H5Dcreate2(gridGroup, connectivityName().c_str(), TypeTraits<Value>::fileType(),
                             space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (!dataset.valid()) failOn(cannotWrite, gridGroup);
  // Written in blocks, so that the mesh's connectivity is never held a second time whole.
  constexpr std::size_t blockValues = std::size_t{1} << 16;
  std::vector<Value> block;
  // A block is flushed once it reaches 65536 values, so it holds at most 65535 before an element
  // is added. With 32 values to spare an element of up to 33 values fits without a reallocation; a
  // longer one just makes the vector grow.
  block.reserve(blockValues + 32);
  hsize_t written = 0;
  // Writes the block behind the values already in the file: the first starts at 0, the next at the
  // length of the first. The file dataspace is reused, its selection replaced each time.
  const auto flush = [&] {
    if (block.empty()) return;
    const hsize_t start[1] = {written};
    const hsize_t count[1] = {block.size()};
    // Checked before the write, as a selection beyond the n values of the dataset would be
    // invalid.
    if (written + block.size() > n) throw std::runtime_error(cannotWrite);
    Dataspace memory = createSpace(1, count, nullptr, cannotWrite);
    if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0 ||
        H5Dwrite(dataset.get(), TypeTraits<Value>::memType(), memory.get(), space.get(), H5P_DEFAULT,
                 block.data()) < 0)
      failOn(cannotWrite, dataset.get());
    written += block.size();
    // clear() keeps the capacity, so the next block needs no new memory.
    block.clear();
  };
  for (std::uint64_t i = 0; i < proxy.numEntities; ++i) {
    const ElementType t = korvel::grid::proxy::elementType(i, proxy);
    const auto nodes = korvel::grid::proxy::entityNodes(i, proxy);
    block.push_back(vtuType_(t));
    // The same condition as in connectivityLength_: these two types carry their node count between
    // the code and the nodes.
    if (t == ElementType::Point || t == ElementType::Segment2) block.push_back(nodes.size());
    block.insert(block.end(), nodes.begin(), nodes.end());
    if (block.size() >= blockValues) flush();
  }
  // Writes what is left after the last full block; an empty block is skipped.
  flush();
  // Fewer values than counted would leave the end of the dataset holding fill values instead of
  // elements.
  if (written != n) throw std::runtime_error(cannotWrite);
  dataset.close("h5::Exporter::writeConnectivity_: Cannot close connectivity");
  space.close("h5::Exporter::writeConnectivity_: Cannot close dataspace");
}

// Coordinates are stored as rows of three whatever the dimension of the space; missing components
// are 0.
void Exporter::writeCoordinates_(hid_t gridGroup, const GridProxy& proxy) {
  static const char* const cannotWrite = "h5::Exporter::writeCoordinates_: Cannot write coords";
  const std::uint64_t dimWorld = proxy.dimWorld;
  if (dimWorld < 1 || dimWorld > 3) throw std::runtime_error(cannotWrite);
  static_assert(std::is_same_v<CoordinateValue, double>, "the proxy holds doubles");
  // In three dimensions the proxy's array already has this layout and is written without a copy.
  const double* data = proxy.coordinates;
  std::vector<double> padded;
  if (dimWorld != 3) {
    // Zeroed first, so the copy only has to place the components that exist: the plane nodes (1,
    // 2) and (3, 4) become 1, 2, 0, 3, 4, 0.
    padded.assign(proxy.numNodes * 3, 0.0);
    for (std::uint64_t k = 0; k < proxy.numNodes; ++k)
      std::copy_n(proxy.coordinates + k * dimWorld, dimWorld, padded.begin() + k * 3);
    data = padded.data();
  }
  const hsize_t dims[2] = {proxy.numNodes, 3};
  Dataspace space = createSpace(2, dims, nullptr, cannotWrite);
  Dataset dataset(H5Dcreate2(gridGroup, coordinatesName().c_str(),
                             TypeTraits<CoordinateValue>::fileType(), space.get(), H5P_DEFAULT,
                             H5P_DEFAULT, H5P_DEFAULT));
  if (!dataset.valid() || H5Dwrite(dataset.get(), TypeTraits<CoordinateValue>::memType(), H5S_ALL,
                                   H5S_ALL, H5P_DEFAULT, data) < 0)
    failOn(cannotWrite, gridGroup);
  dataset.close("h5::Exporter::writeCoordinates_: Cannot close dataset");
  space.close("h5::Exporter::writeCoordinates_: Cannot close dataspace");
}

void Exporter::linkToGrid_(const fs::path& base, const GridProxy& proxy, std::uint64_t step,
                           std::uint64_t linkStep, double time) {
  // Both kinds of link are made by softLinkToGrid_, despite its name; the mode picks between them.
  softLinkToGrid_(base, proxy, step, linkStep, mode_.singleFile(), time);
}

// Lets `step` show the grid of `linkStep` without storing it again. The step group and its time
// are still made here, so fields can follow as they do after writeGrid.
void Exporter::softLinkToGrid_(const fs::path& base, const GridProxy& proxy, std::uint64_t step,
                               std::uint64_t linkStep, bool singleFile, double time) {
  const hid_t file = openFile_(base, step);
  const hid_t stepGroup =
      group_(file, "", stepGroupPath_(step), true,
             "korvelqd::io::h5::Exporter:softLinkToGrid_ Call 'H5Lexists' failed!");
  writeTimeAttribute_(stepGroup, time);
  const std::string name = gridGroupName_(proxy);
  const htri_t exists = H5Lexists(stepGroup, name.c_str(), H5P_DEFAULT);
  if (exists < 0)
    fail(
        "korvelqd::io::h5::Exporter::softLinkToGrid_: Cannot determinte whether link exists!");
  // A grid or link already under this name is left as it is.
  if (exists == 0) {
    if (singleFile) {
      // In a shared file the target lies below the group of the step linked to. The library does
      // not check that it exists, so a link to a step without this grid is made without an error
      // and fails when it is read.
      const std::string target = stepGroupName_(linkStep) + "/" + name;
      if (H5Lcreate_soft(target.c_str(), stepGroup, name.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
        fail("h5:Exporter::softLinkToGrid_: Link creation failed.");
    } else {
      const std::string targetFile = stepFileName_(base, linkStep);
      // Step files hold their step under index 0, so linkStep picks the file and not the group.
      // This target is not checked when the link is made either.
      const std::string target = stepGroupName_(0) + "/" + name;
      if (H5Lcreate_external(targetFile.c_str(), target.c_str(), stepGroup, name.c_str(),
                             H5P_DEFAULT, H5P_DEFAULT) < 0)
        fail("h5:Exporter::externalLinkToGrid_: Link creation failed.");
    }
  }
}

// --- fields ------------------------------------------------------------------

template <class T>
std::optional<hid_t> Exporter::writeOrLinkField_(const fs::path& base, const GridProxy& proxy, std::uint64_t step,
                                 std::string_view name, EntityType entity, AttributeKind kind,
                                 const FieldPayload<T>& payload, bool singleFile,
                                 std::uint64_t count) {
  // A variant is in this state after an exception during an assignment; it then holds neither
  // values nor a step.
  if (payload.valueless_by_exception())
    throw std::runtime_error("Exporter::writeOrLinkField_: The impossible happened!");
  static const std::string noFields = "h5:Exporter::writeField: Cannot check existance of fieldid";
  const hid_t file = openFile_(base, step);
  const std::string stepPath = stepGroupPath_(step);
  // The step group is only opened: the grid writer made it.
  const hid_t stepGroup = group_(file, "", stepPath, false, noFields);
  const std::string fieldsPath = stepPath + "/" + fieldsGroupName_(proxy);
  // The groups are gone through from the outside in, since each call needs the open parent and its
  // path. For later fields of the same step they come from the cache.
  const hid_t fields = group_(stepGroup, stepPath, fieldsGroupName_(proxy), true, noFields);
  const std::string entityPath = fieldsPath + "/" + entityName_(entity);
  const hid_t entityGroup =
      group_(fields, fieldsPath, entityName_(entity), true,
             "h5:Exporter::writeField: Cannot check existance of entity_gid");
  const hid_t kindGroup =
      group_(entityGroup, entityPath, attributeName(kind), true,
             "h5:Exporter::writeField: Cannot check existance of attr_gid");
  const std::uint64_t components = attributeDim(kind);
  if (const auto description = storageDescription(components))
    writeAttribute_(kindGroup, "StorageDescription", 1, &*description);

  // The cleaned name goes into the file, while messages show the name as the caller gave it.
  const std::string h5name = h5Name(name);
  const std::string rel = fieldRelPath_(proxy, name, entity, kind);
  // Must be built as fieldKey_ builds it, or fieldType would not find what is recorded here.
  const std::string key = base.string() + ":" + rel;
  const htri_t exists = H5Lexists(kindGroup, h5name.c_str(), H5P_DEFAULT);
  if (exists < 0)
    fail(
        "korvelqd::io::h5::Exporter::writeField_: Cannot determine whether dataset '" +
        std::string(name) + "' already exists");
  // A field that exists in this step is kept, and neither new values nor a new link replace it.
  if (exists == 0) {
    // The payload holds either a pointer to the values or the number of the step to link to.
    if (const T* const* values = std::get_if<const T*>(&payload)) {
      // `count` is the number of nodes or cells: 100 of them with 3 components make 300 values.
      writeField_(kindGroup, h5name, name, *values, components * count);
      recordFieldType_(key, step, TypeTraits<T>::fileType());
    } else {
      // From here on T plays no part: the type comes from the record of the step linked to. If
      // that step has none, the link is made all the same, but no type is recorded.
      const std::uint64_t linkStep = std::get<std::uint64_t>(payload);
      // The link holds what its target holds.
      if (const auto type = fieldType_(key, linkStep)) recordFieldType_(key, step, *type);
      if (singleFile) {
        const std::string target = stepGroupName_(linkStep) + "/" + rel;
        if (H5Lcreate_soft(target.c_str(), kindGroup, h5name.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
          fail("h5::Exporter::writeOrLinkField_: Soft-Link creation failed");
      } else {
        const std::string targetFile = stepFileName_(base, linkStep);
        // As with the grid, a step file keeps its step under index 0, and the file name alone
        // tells the steps apart.
        const std::string target = stepGroupName_(0) + "/" + rel;
        if (H5Lcreate_external(targetFile.c_str(), target.c_str(), kindGroup, h5name.c_str(),
                               H5P_DEFAULT, H5P_DEFAULT) < 0)
          fail(
              "h5::Exporter::writeOrLinkField_: External-Link creation failed");
      }
    }
  }
  // Also answers for a field that was already there; without a recorded type the result is empty.
  return fieldType_(key, step);
}

// Writes the n values as one flat dataset. n counts single values, not nodes or cells, and
// `values` must hold that many.
template <class T>
void Exporter::writeField_(hid_t group, const std::string& name, std::string_view fieldName,
                           const T* values, std::uint64_t n) {
  const std::string cannotCreate =
      "h5::Exporter: Field '" + std::string(fieldName) + "' already exists. Abort";
  const hsize_t dims[1] = {n};
  // Giving the extent as its own maximum means the same as null: the dataset cannot grow.
  Dataspace space = createSpace(1, dims, dims, cannotCreate);
  Dataset dataset(H5Dcreate2(group, name.c_str(), TypeTraits<T>::fileType(), space.get(),
                             H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  // The caller has just found the name free, yet the message names an existing field for whatever
  // made the creation fail.
  if (!dataset.valid()) fail(cannotCreate);
  if (H5Dwrite(dataset.get(), TypeTraits<T>::memType(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values) < 0)
    failOn("h5::Exporter::writeField_: Cannot write field data", dataset.get());
  dataset.close("h5::Exporter::writeField_: Cannot close dataset");
  space.close("h5::Exporter::writeField_: Cannot close dataspace");
}

// The public way to link a field to another step. The payload type has to be named but has no
// effect, because a payload that holds a step never touches values; `count` is unused for the same
// reason.
std::optional<hid_t> Exporter::writeOrLinkField(const fs::path& base, const GridProxy& proxy,
                                                std::uint64_t step, std::string_view name,
                                                EntityType entity, AttributeKind kind,
                                                std::uint64_t linkStep, std::uint64_t count) {
  return writeOrLinkField_<std::int32_t>(base, proxy, step, name, entity, kind,
                                         FieldPayload<std::int32_t>(linkStep), mode_.singleFile(),
                                         count);
}

// The template is defined in this source file, so a value type used elsewhere needs its
// instantiation here, or the program does not link.
template std::optional<hid_t> Exporter::writeOrLinkField_<std::int32_t>(
    const fs::path&, const GridProxy&, std::uint64_t, std::string_view, EntityType, AttributeKind,
    const FieldPayload<std::int32_t>&, bool, std::uint64_t);
template std::optional<hid_t> Exporter::writeOrLinkField_<float>(
    const fs::path&, const GridProxy&, std::uint64_t, std::string_view, EntityType, AttributeKind,
    const FieldPayload<float>&, bool, std::uint64_t);
template std::optional<hid_t> Exporter::writeOrLinkField_<std::int64_t>(
    const fs::path&, const GridProxy&, std::uint64_t, std::string_view, EntityType, AttributeKind,
    const FieldPayload<std::int64_t>&, bool, std::uint64_t);
template std::optional<hid_t> Exporter::writeOrLinkField_<double>(
    const fs::path&, const GridProxy&, std::uint64_t, std::string_view, EntityType, AttributeKind,
    const FieldPayload<double>&, bool, std::uint64_t);

// --- global variables and raw lists -------------------------------------------

template <class WriteDataset>
void Exporter::writeAtPath_(const fs::path& base, std::uint64_t step, std::string_view path,
                            const char* operation, WriteDataset&& write) {
  // Variables come in runs below one group: the group of the last one serves.
  const std::size_t slash = path.rfind('/');
  // False for a path without a slash or with one at its end. Such paths take the long way below
  // and are not remembered.
  const bool hasDir = slash != std::string_view::npos && slash + 1 < path.size();
  if (hasDir) {
    // Must come before the look at lastDirGroup: it may open another file, and a newly opened one
    // starts without a remembered group.
    openFile_(base, step);
    // The text is compared as given, so a/b and /a/b differ here; the second then goes the long
    // way and still finds the same cached groups.
    if (open_->lastDirGroup != H5I_INVALID_HID && path.substr(0, slash) == open_->lastDir) {
      write(open_->lastDirGroup, std::string(path.substr(slash + 1)));
      return;
    }
  }
  const std::vector<std::string> parts = splitPath_(path);
  // An empty path or one made of slashes has no name for the dataset.
  if (parts.empty())
    throw std::runtime_error(std::string("korvelqd::io::h5::Exporter::") + operation +
                             ":Empty path '" + std::string(path) + "'.");
  // Starts at the root of the file; for a path of a single part the dataset is written right
  // there.
  hid_t top = openFile_(base, step);
  std::string topPath;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // The first part gets the leading slash that marks a top-level group for group_, so a/b and
    // /a/b share one cache entry.
    const std::string name = i == 0 ? "/" + parts[i] : parts[i];
    top = group_(top, topPath, name, true,
                 std::string("korvelqd::io::h5::Exporter:") + operation + ":Cannot process directory '" +
                     name + "'.");
    topPath += "/" + parts[i];
  }
  if (hasDir) {
    // Set after the loop, because group_ clears both when it moves to another top-level group. For
    // a path such as /c the directory is empty and the remembered group is the file itself.
    open_->lastDir = std::string(path.substr(0, slash));
    open_->lastDirGroup = top;
  }
  write(top, parts.back());
}

// Writes `count` tuples of the given kind under `path`, making missing groups on the way. The
// result is true in every case that returns; failures are thrown.
bool Exporter::writeGlobalVars(const fs::path& base, std::uint64_t step, std::string_view path,
                               AttributeKind kind, const double* values, std::uint64_t count) {
  writeAtPath_(base, step, path, "writeGlobalVars",
               [&](hid_t group, const std::string& name) {
                 writeGlobalVarsForGroup_(group, name, kind, values, count);
               });
  return true;
}

void Exporter::writeGlobalVarsForGroup_(hid_t group, const std::string& name, AttributeKind kind,
                                        const double* values, std::uint64_t count) {
  // `count` is in tuples: 2 vectors of 3 components give 6 values.
  const hsize_t dims[1] = {count * attributeDim(kind)};
  Dataspace space = createSpace(1, dims, nullptr,
                                "korvelqd::io::Exporter::writeGlobalVarsForGroup_: Cannot create dataspace");
  static_assert(std::is_same_v<GlobalValue, double>, "global variables are doubles");
  // There is no check for an existing dataset as there is for fields: the library refuses a second
  // write to the same path, and that throws.
  Dataset dataset(H5Dcreate2(group, name.c_str(), TypeTraits<GlobalValue>::fileType(), space.get(),
                             H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (!dataset.valid())
    failOn("korvelqd::io::Exporter::writeGlobalVarsForGroup_: Cannot create dataset", group);
  if (H5Dwrite(dataset.get(), TypeTraits<GlobalValue>::memType(), H5S_ALL, H5S_ALL, H5P_DEFAULT,
               values) < 0)
    failOn("korvelqd::io::Exporter::writeGlobalVarsForGroup_: Cannot write dataset", dataset.get());
  dataset.close("korvelqd::io::Exporter::writeGlobalVarsForGroup_: Cannot close dataset");
  space.close("korvelqd::io::Exporter::writeGlobalVarsForGroup_: Cannot close dataspace");
}

// Writes a plain list under `path`. The path is taken from the root of the file, so the step picks
// the file and is not added to the path.
template <class T>
void Exporter::writeRawList(const fs::path& base, std::string_view path, const T* values,
                            std::uint64_t count, std::uint64_t step) {
  writeAtPath_(base, step, path, "writeRawList",
               [&](hid_t group, const std::string& name) {
                 writeRawListForGroup_(group, name, values, count);
               });
}

template <class T>
void Exporter::writeRawListForGroup_(hid_t group, const std::string& name, const T* values,
                                     std::uint64_t count) {
  // `count` is in single values. A count of 0 still gives a dataset, of length 0.
  const hsize_t dims[1] = {count};
  Dataspace space =
      createSpace(1, dims, nullptr,
                  "korvelqd::io::h5::Exporter::writeRawListForGroup_: Cannot create data space");
  Dataset dataset(H5Dcreate2(group, name.c_str(), TypeTraits<T>::fileType(), space.get(),
                             H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (!dataset.valid())
    failOn("korvelqd::io::Exporter::writeRawListForGroup_: Cannot create dataset", group);
  if (H5Dwrite(dataset.get(), TypeTraits<T>::memType(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values) < 0)
    failOn("korvelqd::io::Exporter::writeRawListForGroup_: Cannot write dataset", dataset.get());
  dataset.close("korvelqd::io::Exporter::writeRawListForGroup_: Cannot close dataset");
  space.close("korvelqd::io::Exporter::writeRawListForGroup__: Cannot close dataspace");
}

// Lists of 64-bit integers are the one type instantiated; another type needs a line of its own
// here.
template void Exporter::writeRawList<std::int64_t>(const fs::path&, std::string_view,
                                                   const std::int64_t*, std::uint64_t,
                                                   std::uint64_t);

}  // namespace korvelqd::io::h5
