#include "core/StagedOutput.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/OutputNames.h"

#include "core/FileIdentity.h"

namespace fs = std::filesystem;

namespace {

fs::path comparable(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

std::string reason(int error) {
  return std::strerror(error);
}

void createFile(const fs::path& path, int flags, const std::string& failed) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) throw std::runtime_error(failed + " " + reason(errno));
  ::close(fd);
}

// "." + name + "." + process id + suffix, beside `file`.
fs::path hiddenBeside(const fs::path& file, const char* suffix) {
  return file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) + suffix);
}

fs::path folderOf(const fs::path& file) {
  const fs::path folder = comparable(file).parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// How long a run waits between two tries for a folder another run holds.
constexpr auto kLockRetry = std::chrono::milliseconds(20);

}  // namespace

void createEmptyFile(const fs::path& path, const std::string& failed) {
  createFile(path, O_TRUNC, failed);
}

StagedOutput::Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

StagedOutput::StagedOutput(std::vector<Input> inputs) : inputs_(std::move(inputs)) {}

StagedOutput::~StagedOutput() {
  if (!kept_) undo_();
  for (const Entry& e : entries_)
    if (!e.moved) ::unlink(e.temporary.c_str());
}

const StagedOutput::Entry* StagedOutput::find_(const fs::path& key) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  return it == entries_.end() ? nullptr : &*it;
}

bool StagedOutput::isInput_(const fs::path& path) const {
  return std::any_of(inputs_.begin(), inputs_.end(),
                     [&](const Input& input) { return qdcore::sameFile(path, input.path); });
}

fs::path StagedOutput::create(const fs::path& target, const std::string& failed, Role role) {
  const fs::path key = comparable(target);
  if (find_(key))
    throw std::runtime_error("Two outputs of the run would be written to the same file '" + target.string() +
                             "'. Abort!");
  for (const Input& input : inputs_)
    if (qdcore::sameFile(target, input.path))
      throw std::runtime_error("The output file '" + target.string() + "' is the " + input.kind + " '" +
                               input.path.string() +
                               "': the input is never overwritten. Choose another output name.");
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw std::runtime_error(failed + " " + reason(EISDIR));
  // A device or a pipe would be replaced by the rename, not written.
  if (fs::exists(target, ec) && !fs::is_regular_file(target, ec))
    throw std::runtime_error(failed + " Not a regular file");
  // The rename would replace a file the user may not write: refused as opening it would be.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    throw std::runtime_error(failed + " " + reason(errno));

  const fs::path temporary = hiddenBeside(target, ".tmp");
  // A leftover of a killed process that had the same id.
  ::unlink(temporary.c_str());
  createFile(temporary, O_EXCL | O_NOFOLLOW, failed);
  entries_.push_back(Entry{target, key, temporary, role});
  return temporary;
}

const fs::path* StagedOutput::temporary(const fs::path& target) const {
  const Entry* e = find_(comparable(target));
  return e ? &e->temporary : nullptr;
}

void StagedOutput::replaceEarlierOutputOf(const fs::path& base) {
  replacedBases_.push_back(base);
}

void StagedOutput::lock(const std::function<void()>& waiting) {
  if (locked_) return;
  std::vector<fs::path> folders;
  for (const Entry& e : entries_) folders.push_back(folderOf(e.target));
  for (const fs::path& base : replacedBases_) folders.push_back(folderOf(base));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // Always in the same order, so that two runs never wait for each other.
  for (const fs::path& folder : folders) {
    const Descriptor& fd = locks_.emplace_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) continue;
    if (!waiting) {
      while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
      continue;
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
      waiting();
      std::this_thread::sleep_for(kLockRetry);
    }
  }
  locked_ = true;
}

std::vector<std::pair<fs::path, StagedOutput::Role>> StagedOutput::earlierOutput_() const {
  std::vector<std::pair<fs::path, Role>> files;
  for (const fs::path& base : replacedBases_) {
    const fs::path folder = base.parent_path().empty() ? fs::path(".") : base.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path file = base.parent_path() / it->path().filename();
      const auto kind = outputs::kindOf(base, file.filename().string());
      if (!kind || *kind == outputs::Kind::Data || find_(comparable(file)) || isInput_(file)) continue;
      if (std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first == file; })) continue;
      files.emplace_back(file, *kind == outputs::Kind::Document ? Role::Document : Role::Data);
    }
  }
  return files;
}

void StagedOutput::setAside_(const fs::path& file) {
  const fs::path aside = hiddenBeside(file, ".old");
  if (::rename(file.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return;
    throw std::runtime_error("Cannot remove the earlier output '" + file.string() + "': " + reason(errno));
  }
  moves_.push_back(Move{file, aside, true});
}

void StagedOutput::place() {
  if (kept_ || !moves_.empty()) return;
  lock();
  try {
    const std::vector<std::pair<fs::path, Role>> earlier = earlierOutput_();
    // Documents name the data beside them: the earlier documents go before the
    // data is replaced and the new ones come after it, so that at every moment
    // each document in the folder resolves against its data.
    for (const Role role : {Role::Document, Role::Data}) {
      for (const Entry& e : entries_)
        if (e.role == role) setAside_(e.target);
      for (const auto& [file, fileRole] : earlier)
        if (fileRole == role) setAside_(file);
    }
    for (const Role role : {Role::Data, Role::Document})
      for (Entry& e : entries_) {
        if (e.role != role) continue;
        if (::rename(e.temporary.c_str(), e.target.c_str()) != 0)
          throw std::runtime_error("Cannot move the finished output '" + e.temporary.string() + "' to '" +
                                   e.target.string() + "': " + reason(errno));
        e.moved = true;
        moves_.push_back(Move{e.temporary, e.target, false});
      }
  } catch (...) {
    undo_();
    throw;
  }
}

void StagedOutput::undo_() noexcept {
  // In the reverse order: the new documents go first, the earlier ones come back last.
  for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
    if (it->aside) {
      ::rename(it->to.c_str(), it->from.c_str());
      continue;
    }
    ::unlink(it->to.c_str());
    for (Entry& e : entries_)
      if (e.temporary == it->from) e.moved = false;
  }
  moves_.clear();
}

void StagedOutput::keep() {
  for (const Move& m : moves_)
    if (m.aside) ::unlink(m.to.c_str());
  moves_.clear();
  kept_ = true;
  locks_.clear();
}

