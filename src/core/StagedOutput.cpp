#include "core/StagedOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/CaseFolding.h"
#include "core/FileIdentity.h"
#include "core/OutputNames.h"

namespace fs = std::filesystem;

namespace {

std::string reason(int error) {
  return std::strerror(error);
}

// "." + name + "." + process id, then "." + `n` unless it is 0, then `suffix`; beside `file`.
fs::path hiddenBeside(const fs::path& file, unsigned n, const char* suffix) {
  std::string name = "." + file.filename().string() + "." + std::to_string(::getpid());
  if (n > 0) name += "." + std::to_string(n);
  return file.parent_path() / (name + suffix);
}

// As many names as a run tries for one temporary or one file kept aside.
constexpr unsigned kMaxHiddenNames = 1000;

// How long a run waits between two tries for a folder another run holds.
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// Every rename of the commit, with flags or without, is the one system call
// (the library makes one without flags another), so that each can be told by
// its place in the series.
bool renamed(const fs::path& from, const fs::path& to, unsigned flags = 0) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return true;
  return errno == ENOSYS && flags == 0 && ::rename(from.c_str(), to.c_str()) == 0;
}

// Renames `from` to `to` unless `to` exists. On a file system that does not
// take the flag, `to` is first created empty, which only succeeds for a new
// name, and then replaced. False with errno set when that fails.
bool renameToNewName(const fs::path& from, const fs::path& to) {
  if (renamed(from, to, RENAME_NOREPLACE)) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  {
    const qdcore::Descriptor reserved(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!reserved.valid()) return false;
  }
  if (renamed(from, to)) return true;
  const int error = errno;
  ::unlink(to.c_str());
  errno = error;
  return false;
}

// Renames `file` to the first of its hidden names with `suffix` that is new:
// the number of that name, or none with errno set and `tried` the last name tried.
// `trying` is told each number before its rename.
std::optional<std::uint32_t> toHiddenName(const fs::path& file, const char* suffix, fs::path& tried,
                                          const std::function<void(std::uint32_t)>& trying = {}) {
  for (std::uint32_t n = 0; n < kMaxHiddenNames; ++n) {
    tried = hiddenBeside(file, n, suffix);
    if (trying) trying(n);
    if (renameToNewName(file, tried)) return n;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::vector<fs::path> pathsOf(const std::vector<StagedOutput::Input>& inputs) {
  std::vector<fs::path> paths;
  for (const StagedOutput::Input& input : inputs) paths.push_back(input.path);
  return paths;
}

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace

void createEmptyFile(const fs::path& path, const std::string& failed) {
  const qdcore::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) throw std::runtime_error(failed + " " + reason(errno));
}

StagedOutput::StagedOutput(std::vector<Input> inputs, qdcore::WarningSink warn)
    : inputs_(std::move(inputs)), inputFiles_(pathsOf(inputs_)), warn_(warn) {}

StagedOutput::~StagedOutput() {
  if (!kept_) {
    const std::string failed = putBack_();
    if (!failed.empty()) warn_(failed);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.at != At::Temporary) continue;
    record_.set(kOutputs, i, 0);
    // Its name is made anew; without the memory for it the temporary stays, recognisable by its name.
    try {
      ::unlink(temporary_(e).c_str());
    } catch (const std::bad_alloc&) {
    }
  }
}

std::uint32_t StagedOutput::folderOf_(const fs::path& path) const {
  // One folder holds many targets: it is resolved once.
  const fs::path folder = path.parent_path();
  const auto known = folderIndex_.find(folder);
  if (known != folderIndex_.end()) return known->second;
  const fs::path resolved = qdcore::resolved(folder.empty() ? fs::path(".") : folder);
  auto same = std::find(folders_.begin(), folders_.end(), resolved);
  if (same == folders_.end()) same = folders_.insert(same, resolved);
  const auto index = static_cast<std::uint32_t>(same - folders_.begin());
  folderIndex_.emplace(folder, index);
  return index;
}

fs::path StagedOutput::key_(const fs::path& target) const {
  return folders_[folderOf_(target)] / target.filename();
}

const StagedOutput::Entry* StagedOutput::find_(const fs::path& target) const {
  const fs::path name = target.filename();
  const auto it = byKey_.find(Key{folderOf_(target), name.native()});
  return it == byKey_.end() ? nullptr : &entries_[*it];
}

fs::path StagedOutput::target_(const Entry& e) const {
  return prefixes_[e.prefix] + e.name;
}

fs::path StagedOutput::temporary_(const Entry& e) const {
  return hiddenBeside(target_(e), e.hidden, ".tmp");
}

fs::path StagedOutput::from_(const Move& m) const {
  if (!m.aside) return temporary_(entries_[m.file]);
  return m.earlier ? (*earlier_)[m.file].path : target_(entries_[m.file]);
}

fs::path StagedOutput::to_(const Move& m) const {
  if (!m.aside) return target_(entries_[m.file]);
  return hiddenBeside(from_(m), m.hidden, ".old");
}

bool StagedOutput::isInput_(const fs::path& path) const {
  return inputFiles_.find(path, key_(path)).has_value();
}

void StagedOutput::setOutputName(const fs::path& name) {
  outputName_ = name;
}

bool StagedOutput::readable_(const fs::path& folder) {
  // A folder the user may not read, or none, is refused when its file is
  // created or the commit opens it.
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         ::faccessat(AT_FDCWD, folder.c_str(), R_OK, AT_EACCESS) == 0;
}

const std::set<std::string>& StagedOutput::list_(const fs::path& folder) {
  const std::vector<std::string> names = qdcore::namesIn(folder);
  return listed_.insert_or_assign(folder, std::set<std::string>(names.begin(), names.end())).first->second;
}

std::runtime_error StagedOutput::spelledOtherwise_(const fs::path& target, const std::string& entry) const {
  // The output name spelled as the entry: the entry without what the run adds to the name.
  std::string suggested = entry;
  const std::string own = outputName_.filename().string();
  const std::string name = target.filename().string();
  if (!own.empty() && target.parent_path() == outputName_.parent_path() && name.compare(0, own.size(), own) == 0) {
    const std::size_t added = name.size() - own.size();
    if (suggested.size() > added) suggested.resize(suggested.size() - added);
  }
  return std::runtime_error("The output file " + quoted(target) + " is the file " +
                            quoted(target.parent_path() / entry) +
                            " in this folder, which does not tell upper from lower case: choose the name '" +
                            suggested + "' or another one.");
}

void StagedOutput::refuseOutputSpelledOtherwise() {
  const std::string own = outputName_.filename().string();
  if (own.empty()) return;
  const fs::path folder = key_(outputName_).parent_path();
  if (!readable_(folder)) return;
  // Every file of the output name counts, not only those this run writes: an
  // earlier document spelled otherwise that the run does not replace would be
  // left naming the data the run writes under its own spelling. The suffixes
  // are lower-case ASCII, the same folded.
  const std::string foldedName = qdcore::foldedCase(own);
  const std::set<std::string>& names = list_(folder);
  for (const std::string& entry : names) {
    const std::string folded = qdcore::foldedCase(entry);
    if (!outputs::outputFileOf(foldedName, folded)) continue;
    const std::string name = own + folded.substr(foldedName.size());
    // Listed under both spellings: two files of a folder that tells case apart.
    if (name == entry || names.count(name) > 0) continue;
    // Unlisted, the run's spelling reaches a file only where the folder takes
    // it for the entry's. A folder tells upper from lower case for all its
    // names or for none: one spelling that reaches nothing ends the search.
    struct stat status {};
    if (::lstat((folder / name).c_str(), &status) != 0) return;
    throw spelledOtherwise_(outputName_.parent_path() / name, entry);
  }
}

void StagedOutput::refuseOtherSpelling_(const fs::path& target, const fs::path& key) {
  struct stat status {};
  if (::lstat(target.c_str(), &status) != 0) return;
  const fs::path folder = key.parent_path();
  const std::string name = key.filename().string();
  if (!readable_(folder)) return;
  // Listed once, and again when the name is missing: it may have come since.
  const auto listed = listed_.find(folder);
  const std::set<std::string>& names =
      listed == listed_.end() || listed->second.count(name) == 0 ? list_(folder) : listed->second;
  if (names.count(name) > 0) return;
  // The entry spelled otherwise: by its letters, else by identity (a file
  // system in user space may number one file anew under each spelling).
  const std::string folded = qdcore::foldedCase(name);
  auto same = std::find_if(names.begin(), names.end(),
                           [&](const std::string& n) { return qdcore::foldedCase(n) == folded; });
  if (same == names.end())
    same = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      struct stat other {};
      return ::lstat((folder / n).c_str(), &other) == 0 && other.st_dev == status.st_dev &&
             other.st_ino == status.st_ino;
    });
  if (same == names.end())
    throw std::runtime_error("The output file " + quoted(target) +
                             " is a file that this folder lists under another name only. Choose another output "
                             "name.");
  throw spelledOtherwise_(target, *same);
}

void StagedOutput::refuseTargetsSpelledOtherwise_() const {
  // Each folder's names as listed and by their folded form, listed once.
  struct Listing {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> byFold;
  };
  std::map<std::uint32_t, std::optional<Listing>> listings;
  for (const Entry& e : entries_) {
    auto known = listings.find(e.folder);
    if (known == listings.end()) {
      std::optional<Listing> listing;
      const fs::path& folder = folders_[e.folder];
      if (readable_(folder)) {
        listing.emplace();
        for (std::string& name : qdcore::namesIn(folder)) {
          listing->byFold.emplace(qdcore::foldedCase(name), name);
          listing->names.insert(std::move(name));
        }
      }
      known = listings.emplace(e.folder, std::move(listing)).first;
    }
    const std::optional<Listing>& listing = known->second;
    if (!listing || listing->names.count(e.name) > 0) continue;
    const auto same = listing->byFold.find(qdcore::foldedCase(e.name));
    if (same == listing->byFold.end()) continue;
    // Unlisted, the target's name reaches a file only where the folder takes it for the entry's.
    struct stat status {};
    if (::lstat((folders_[e.folder] / e.name).c_str(), &status) == 0) throw spelledOtherwise_(target_(e), same->second);
  }
}

fs::path StagedOutput::create(const fs::path& target, const std::string& failed, Role role) {
  const fs::path key = key_(target);
  if (find_(target))
    throw std::runtime_error("Two outputs of the run would be written to the same file '" + target.string() +
                             "'. Abort!");
  if (const std::optional<std::size_t> input = inputFiles_.find(target, key))
    throw std::runtime_error("The output file '" + target.string() + "' is the " + inputs_[*input].kind + " '" +
                             inputs_[*input].path.string() +
                             "': the input is never overwritten. Choose another output name.");
  refuseOtherSpelling_(target, key);
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw std::runtime_error(failed + " " + reason(EISDIR));
  // A device or a pipe would be replaced by the rename, not written.
  if (fs::exists(target, ec) && !fs::is_regular_file(target, ec))
    throw std::runtime_error(failed + " Not a regular file");
  // The rename would replace a file the user may not write: refused as opening it would be.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    throw std::runtime_error(failed + " " + reason(errno));

  // A name that exists may be the temporary of a live run of the same process
  // id in another PID namespace: the next number is taken instead.
  fs::path temporary;
  const fs::path name = target.filename();
  // Recorded before its temporary exists, so that a crash finds every one.
  const std::uint32_t folder = folderOf_(target);
  record_.holdFolders(folders_);
  record_.name(kOutputs, entries_.size(), folder, name.native(), role == Role::Document);
  for (std::uint32_t n = 0; n < kMaxHiddenNames; ++n) {
    temporary = hiddenBeside(target, n, ".tmp");
    const qdcore::Descriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.valid()) {
      record_.setHidden(kOutputs, entries_.size(), n, qdcore::CrashRecord::kTemporary);
      // The target's text is its prefix and its name, whatever separators it has.
      const std::string prefix = target.native().substr(0, target.native().size() - name.native().size());
      const auto known = prefixIndex_.emplace(prefix, static_cast<std::uint32_t>(prefixes_.size()));
      if (known.second) prefixes_.push_back(prefix);
      entries_.push_back(Entry{name.native(), known.first->second, folder, n, role});
      byKey_.insert(entries_.size() - 1);
      return temporary;
    }
    if (errno != EEXIST) break;
  }
  // The temporary may fail where the target would not: its name is longer.
  const int error = errno;
  throw std::runtime_error(failed + " Cannot create its temporary " + quoted(temporary) + ": " + reason(error));
}

const fs::path* StagedOutput::temporary(const fs::path& target) const {
  const Entry* e = find_(target);
  if (!e) return nullptr;
  asked_ = temporary_(*e);
  return &asked_;
}

void StagedOutput::replaceEarlierOutput(const fs::path& folder, EarlierOutput find) {
  replaced_.push_back(Replaced{folder, std::move(find)});
}

void StagedOutput::lock(const std::function<void()>& waiting,
                        const std::function<void(const fs::path&)>& startsWaiting) {
  if (locked_) return;
  std::vector<fs::path> folders;
  std::set<std::uint32_t> written;
  for (const Entry& e : entries_) written.insert(e.folder);
  for (const std::uint32_t folder : written) folders.push_back(folders_[folder]);
  for (const Replaced& r : replaced_) folders.push_back(qdcore::resolved(r.folder));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // Always in the same order, so that two runs never wait for each other.
  for (const fs::path& folder : folders) {
    qdcore::Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
      throw std::runtime_error("Cannot open the output folder '" + folder.string() + "': " + reason(errno));
    bool told = false;
    for (;;) {
      const int blocking = told && !waiting ? 0 : LOCK_NB;
      if (::flock(fd.get(), LOCK_EX | blocking) == 0) {
        locks_.push_back(std::move(fd));
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        warn_("Cannot lock the output folder '", folder.string(), "' against other runs (", reason(errno),
              "): the run goes on without the lock");
        break;
      }
      if (!told && startsWaiting) startsWaiting(folder);
      told = true;
      if (!waiting) continue;
      waiting();
      std::this_thread::sleep_for(kLockRetry);
    }
  }
  locked_ = true;
}

void StagedOutput::setAside_(const fs::path& file, std::size_t index, bool earlier, Role role) {
  fs::path tried;
  const Recorded list = earlier ? kEarlierFiles : kOutputs;
  const std::uint8_t state = record_.state(list, index);
  const auto trying = [&](std::uint32_t n) {
    record_.setAside(list, index, n, state | qdcore::CrashRecord::kGoingAside);
  };
  const std::optional<std::uint32_t> aside = toHiddenName(file, ".old", tried, trying);
  record_.set(list, index, aside ? state | qdcore::CrashRecord::kAside : state);
  if (aside) {
    moves_.push_back(Move{index, *aside, earlier, true, role});
    return;
  }
  if (errno == ENOENT) return;
  throw std::runtime_error("Cannot remove the earlier output '" + file.string() + "': " + reason(errno));
}

void StagedOutput::findEarlierOutput(const StopCheck& check) {
  lock();
  // The earlier files found so far, by folder and name: a target is found by find_.
  std::set<std::pair<std::uint32_t, std::string>> found;
  const auto known = [this, &found](const fs::path& path) {
    return find_(path) || found.count({folderOf_(path), path.filename().native()}) > 0;
  };
  const Written written = known;
  std::vector<EarlierFile> files;
  std::vector<std::string> stays;
  for (const Replaced& r : replaced_) {
    Earlier earlier = r.find(written, check ? check : StopCheck([] {}));
    for (EarlierFile& file : earlier.files) {
      // Each once, and never a target or an input.
      if (known(file.path)) continue;
      found.emplace(folderOf_(file.path), file.path.filename().native());
      if (isInput_(file.path)) continue;
      files.push_back(std::move(file));
    }
    for (std::string* line : {&earlier.stays, &earlier.linked})
      if (!line->empty()) stays.push_back(std::move(*line));
  }
  earlier_ = std::move(files);
  stays_ = std::move(stays);
  record_.holdFolders(folders_);
  for (std::size_t i = 0; i < earlier_->size(); ++i) {
    const fs::path& path = (*earlier_)[i].path;
    record_.name(kEarlierFiles, i, folderOf_(path), path.filename().native(), (*earlier_)[i].role == Role::Document);
  }
}

void StagedOutput::place() {
  if (kept_ || !moves_.empty()) return;
  if (!earlier_) findEarlierOutput();
  refuseTargetsSpelledOtherwise_();
  const std::vector<EarlierFile>& earlier = *earlier_;
  // Removing a file the user may not write is refused as replacing it is, before anything moves.
  for (const EarlierFile& file : earlier)
    if (::faccessat(AT_FDCWD, file.path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
      throw std::runtime_error("Cannot remove the earlier output '" + file.path.string() + "': " + reason(errno));
  try {
    // Documents name the data beside them: the earlier documents go before the
    // data is replaced and the new ones come after it, so that at every moment
    // each document in the folder resolves against its data.
    for (const Role role : {Role::Document, Role::Data}) {
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].role == role) setAside_(target_(entries_[i]), i, false, role);
      for (std::size_t i = 0; i < earlier.size(); ++i)
        if (earlier[i].role == role) setAside_(earlier[i].path, i, true, role);
    }
    for (const Role role : {Role::Data, Role::Document})
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.role != role) continue;
        const fs::path temporary = temporary_(e);
        const fs::path target = target_(e);
        const std::uint8_t state = record_.state(kOutputs, i);
        record_.set(kOutputs, i, state | qdcore::CrashRecord::kMoving);
        if (!renamed(temporary, target)) {
          const int error = errno;
          record_.set(kOutputs, i, state);
          throw std::runtime_error("Cannot move the finished output '" + temporary.string() + "' to '" +
                                   target.string() + "': " + reason(error));
        }
        record_.set(kOutputs, i, (state & ~qdcore::CrashRecord::kTemporary) | qdcore::CrashRecord::kTarget);
        e.at = At::Target;
        moves_.push_back(Move{i, 0, false, false, role});
      }
  } catch (const std::exception& e) {
    putBack(e.what());
  }
}

std::string StagedOutput::undo_() noexcept {
  const auto failed = [](const fs::path& from, const fs::path& to) {
    return "Cannot rename '" + from.string() + "' to '" + to.string() + "': " + reason(errno);
  };
  // The names are made anew as they are needed, which may run out of memory.
  try {
    // The new documents go back first, so that no document names data of the
    // other run; then each earlier data file replaces the new one in one rename;
    // the earlier documents come back last. The name of a temporary is free once
    // it moved, and another run may have taken it: a new file goes back under a
    // name that is new, never replacing one.
    // The earlier file each target replaced, by the position of its move aside.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> asideOf(entries_.size(), none);
    for (std::size_t i = 0; i < moves_.size(); ++i)
      if (moves_[i].aside && !moves_[i].earlier) asideOf[moves_[i].file] = i;
    for (const Role role : {Role::Document, Role::Data})
      for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
        if (it->aside || it->undone || it->role != role) continue;
        Entry& e = entries_[it->file];
        const std::size_t aside = asideOf[it->file];
        if (role == Role::Data && aside != none && !moves_[aside].undone) {
          Move& earlier = moves_[aside];
          const fs::path from = to_(earlier);
          const fs::path to = from_(earlier);
          if (!renamed(from, to)) return failed(from, to);
          record_.set(kOutputs, it->file, 0);
          earlier.undone = true;
          e.at = At::Gone;
        } else {
          const fs::path target = target_(e);
          fs::path tried;
          const std::optional<std::uint32_t> back = toHiddenName(target, ".tmp", tried);
          if (!back) return failed(target, tried);
          record_.setHidden(kOutputs, it->file, *back,
                            (record_.state(kOutputs, it->file) & ~qdcore::CrashRecord::kTarget) |
                                qdcore::CrashRecord::kTemporary);
          e.hidden = *back;
          e.at = At::Temporary;
        }
        it->undone = true;
      }
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it)
      if (it->aside && !it->undone) {
        const fs::path from = to_(*it);
        const fs::path to = from_(*it);
        if (!renameToNewName(from, to)) return failed(from, to);
        const Recorded list = it->earlier ? kEarlierFiles : kOutputs;
        record_.set(list, it->file, record_.state(list, it->file) & ~qdcore::CrashRecord::kAside);
        it->undone = true;
      }
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string StagedOutput::keptAside_() const {
  std::string files;
  for (const Move& m : moves_)
    if (m.aside && !m.undone) files += (files.empty() ? "" : ", ") + quoted(to_(m));
  return files;
}

std::string StagedOutput::putBack_() noexcept {
  const std::string failed = undo_();
  const std::string text = failed.empty() ? std::string()
                                          : "The earlier output could not be put back (" + failed +
                                                "); it is kept in " + keptAside_();
  moves_.clear();
  return text;
}

void StagedOutput::putBack(const std::string& failure) {
  const std::string failed = putBack_();
  throw std::runtime_error(failed.empty() ? failure : failure + ". " + failed);
}

void StagedOutput::keep() {
  record_.keep();
  for (const Move& m : moves_) {
    if (!m.aside) continue;
    const fs::path aside = to_(m);
    const Recorded list = m.earlier ? kEarlierFiles : kOutputs;
    record_.set(list, m.file, record_.state(list, m.file) & ~qdcore::CrashRecord::kAside);
    if (::unlink(aside.c_str()) != 0 && errno != ENOENT)
      warn_("Cannot delete the earlier output kept aside in '", aside.string(), "': ", reason(errno));
  }
  moves_.clear();
  kept_ = true;
  locks_.clear();
  for (const std::string& line : stays_) warn_(line);
  stays_.clear();
}

std::size_t hiddenNameExtra() {
  // The kernel's largest process id on 64-bit systems (PID_MAX_LIMIT).
  constexpr unsigned long kLargestPid = 4194304;
  const std::string longest =
      ".." + std::to_string(kLargestPid) + "." + std::to_string(kMaxHiddenNames - 1) + ".tmp";
  return longest.size();
}
