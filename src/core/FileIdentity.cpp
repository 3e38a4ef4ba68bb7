/*
 * Decides whether paths name the same file, by device and inode where both exist and by resolved
 * path otherwise. `resolved` follows links by hand, so that it also works for files that do not
 * exist yet. KnownFiles takes both keys for a list of files once, and find then answers with the
 * lowest matching position.
 */
#include "core/FileIdentity.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace qdcore {

namespace {

// As many links as the system follows on one path.
constexpr int kMaxLinks = 40;

// Pushes the components of `path` below its root so that the first is taken next.
void pushComponents(const fs::path& path, std::vector<fs::path>& pending) {
  const fs::path relative = path.relative_path();
  std::vector<fs::path> parts(relative.begin(), relative.end());
  // The list is used as a stack, hence the reverse order: for "a/b", b is pushed first and a is
  // popped first.
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

}  // namespace

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  fs::path done = absolute.root_path();
  std::vector<fs::path> pending;
  pushComponents(absolute, pending);
  int links = 0;
  // `done` holds the part already free of links. For /a/link/x with link pointing to ../b, "link"
  // is replaced by ".." and "b": `done` goes from /a to /, then /b, then /b/x.
  while (!pending.empty()) {
    const fs::path part = pending.back();
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    // This is the real parent, since links before it were already followed; dropping "link/.."
    // from the text could give another folder.
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    // Past the limit, links are taken as ordinary names, so a cycle of links ends.
    if (links < kMaxLinks && fs::is_symlink(fs::symlink_status(next, ec))) {
      const fs::path target = fs::read_symlink(next, ec);
      if (!ec) {
        ++links;
        // An absolute target starts again at its root; a relative one continues from the folder
        // that holds the link.
        if (target.has_root_directory()) done = target.root_path();
        pushComponents(target, pending);
        continue;
      }
    }
    done = std::move(next);
  }
  return done;
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return resolved(a) == resolved(b);
}

std::optional<FileId> fileIdOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

fs::path resolvedEntry(const fs::path& path) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const fs::path folder = path.parent_path();
  return resolved(folder.empty() ? fs::path(".") : folder) / path.filename();
}

KnownFiles::KnownFiles(const std::vector<fs::path>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::optional<FileId> id = fileIdOf(files[i]);
    exists_.push_back(id.has_value());
    anyMissing_ = anyMissing_ || !id;
    // emplace leaves an existing key alone, so two names of one file keep the lower position.
    if (id) byIdentity_.emplace(*id, i);
    byPath_[resolved(files[i])].push_back(i);
  }
}

std::optional<std::size_t> KnownFiles::find(const fs::path& path, const fs::path& entry) const {
  const std::optional<FileId> id = fileIdOf(path);
  std::optional<std::size_t> first;
  if (id) {
    const auto same = byIdentity_.find(*id);
    if (same != byIdentity_.end()) first = same->second;
  }
  // Where either of two files does not exist, their resolved paths are compared.
  if (id && !anyMissing_) return first;
  // The entry is the resolved path unless its last part is a link or a step.
  const fs::path name = path.filename();
  struct stat link {};
  // Nothing at `path` also counts as plain, since there is no link to follow. Then `entry` serves
  // as the key and the resolution is saved.
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode));
  const auto named = byPath_.find(plain ? entry : resolved(path));
  if (named == byPath_.end()) return first;
  // If both files exist, identity has already decided, so a path match counts only when one is
  // missing. Positions ascend, so the first that qualifies is the lowest, and it wins over an
  // identity match only if it is smaller.
  for (const std::size_t i : named->second)
    if (!id || !exists_[i]) {
      if (!first || i < *first) first = i;
      break;
    }
  return first;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  const auto failed = [&folder] {
    return std::runtime_error("Cannot list the folder '" + folder.string() + "': " + std::strerror(errno));
  };
  // The pointer closes the folder on return and on throw, and skips closedir when opendir gave
  // null.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) throw failed();
  std::vector<std::string> names;
  for (;;) {
    // readdir tells an error from the end only by errno.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw failed();
      return names;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
}

}  // namespace qdcore
