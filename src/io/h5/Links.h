#pragma once
// A read-only look at the external links of an HDF5 file.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace korvelqd::io::h5 {

// The file names the external links of `file` name, as they stand in the
// links, each once, from every group reached through hard links; nothing
// when `file` is not a regular file (a link is not followed) or cannot be
// read as an HDF5 file. Nothing is followed into another file. `check` is
// asked before each link; what it throws ends the reading and passes on.
// Throws std::bad_alloc where a limited address space has no room for the
// library to open the file.
std::optional<std::set<std::string>> externalLinkFiles(const std::filesystem::path& file,
                                                       const std::function<void()>& check = {});

}  // namespace korvelqd::io::h5
