#pragma once
// Whether two paths name one file, for the checks that keep what a run writes
// off what it reads, and the names in a folder.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qdcore {

// `path` made absolute with every link on it followed, a link whose target
// does not exist (yet) too: the file that opening `path` would reach or create.
std::filesystem::path resolved(const std::filesystem::path& path);

// One file under two names: the same file when both exist, else the same
// path once links are resolved.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// What tells one file from every other: its device and inode.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator<(const FileId& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

// The file that `path` reaches, links followed; nothing when there is none.
std::optional<FileId> fileIdOf(const std::filesystem::path& path);

// The folder entry that `path` names: its folder as `resolved` gives it and its
// own name as given, a link not followed; the form in which two spellings of
// one output path compare equal.
std::filesystem::path resolvedEntry(const std::filesystem::path& path);

// Files whose identity is taken once, for many questions of which of them a
// path names: the answers of `sameFile`, without stat and resolution of every
// file for every question.
class KnownFiles {
 public:
  explicit KnownFiles(const std::vector<std::filesystem::path>& files);

  // The position of the first file that `path` names as `sameFile` tells it;
  // none when it names none. `entry` is `resolvedEntry(path)`, which the
  // caller may keep from an earlier question about the same folder.
  std::optional<std::size_t> find(const std::filesystem::path& path, const std::filesystem::path& entry) const;

 private:
  std::vector<bool> exists_;
  std::map<FileId, std::size_t> byIdentity_;  // the first of each existing file
  std::map<std::filesystem::path, std::vector<std::size_t>> byPath_;  // resolved, in order
  bool anyMissing_ = false;
};

// The names in `folder` ("." and ".." apart). Throws "Cannot list the folder
// '<folder>': " and the system's reason when it cannot be opened or read.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace qdcore
