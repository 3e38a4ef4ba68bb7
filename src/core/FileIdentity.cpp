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
  while (!pending.empty()) {
    const fs::path part = pending.back();
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    if (links < kMaxLinks && fs::is_symlink(fs::symlink_status(next, ec))) {
      const fs::path target = fs::read_symlink(next, ec);
      if (!ec) {
        ++links;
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
  const fs::path folder = path.parent_path();
  return resolved(folder.empty() ? fs::path(".") : folder) / path.filename();
}

std::vector<std::string> namesIn(const fs::path& folder) {
  const auto failed = [&folder] {
    return std::runtime_error("Cannot list the folder '" + folder.string() + "': " + std::strerror(errno));
  };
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
