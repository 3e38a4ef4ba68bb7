#pragma once
// Whether two paths name one file, for the checks that keep what a run writes
// off what it reads.
#include <filesystem>

namespace qdcore {

// `path` made absolute with every link on it followed, a link whose target
// does not exist (yet) too: the file that opening `path` would reach or create.
std::filesystem::path resolved(const std::filesystem::path& path);

// One file under two names: the same file when both exist, else the same
// path once links are resolved.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qdcore
