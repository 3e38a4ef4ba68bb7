#include "core/StagedOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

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

// A descriptor that is closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

void createFile(const fs::path& path, int flags, const std::string& failed) {
  const Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666));
  if (fd.get() < 0) throw std::runtime_error(failed + " " + reason(errno));
}

// SIGINT and SIGTERM are held back while it lives, and delivered afterwards.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

void createEmptyFile(const fs::path& path, const std::string& failed) {
  createFile(path, O_TRUNC, failed);
}

StagedOutput::StagedOutput(std::vector<Input> inputs) : inputs_(std::move(inputs)) {}

StagedOutput::~StagedOutput() {
  for (const Entry& e : entries_)
    if (!e.moved) ::unlink(e.temporary.c_str());
}

const StagedOutput::Entry* StagedOutput::find_(const fs::path& key) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  return it == entries_.end() ? nullptr : &*it;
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

  const fs::path temporary =
      target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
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

void StagedOutput::commit() {
  if (committed_) return;
  // Another run that commits into the same folder goes wholly before or after this one.
  std::vector<fs::path> folders;
  for (const Entry& e : entries_) folders.push_back(comparable(e.temporary).parent_path());
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<Descriptor> locks;
  for (const fs::path& folder : folders) {
    locks.emplace_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (locks.back().get() >= 0) ::flock(locks.back().get(), LOCK_EX);
  }

  const HeldSignals held;
  // Documents name the data beside them: the earlier documents go before the
  // data is replaced and the new ones come after it, so that at every moment
  // of the commit each document in the folder resolves against its data.
  for (const Entry& e : entries_)
    if (e.role == Role::Document && !e.moved && ::unlink(e.target.c_str()) != 0 && errno != ENOENT)
      throw std::runtime_error("Cannot remove the earlier output '" + e.target.string() + "': " + reason(errno));
  for (const Role role : {Role::Data, Role::Document})
    for (Entry& e : entries_) {
      if (e.role != role || e.moved) continue;
      if (::rename(e.temporary.c_str(), e.target.c_str()) != 0)
        throw std::runtime_error("Cannot move the finished output '" + e.temporary.string() + "' to '" +
                                 e.target.string() + "': " + reason(errno));
      e.moved = true;
    }
  committed_ = true;
}
