#include "core/FileIdentity.h"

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

}  // namespace qdcore
