#pragma once
// The output files of one run, written under temporary names beside their
// targets and moved into place together once the whole run has succeeded.
// Every temporary that was not moved is removed when the object goes, so a
// run that fails or is interrupted leaves earlier output as it was.
//
// A temporary is named "." + target file name + "." + process id + ".tmp";
// one left behind by a killed process is recognisable by that name.
#include <filesystem>
#include <string>
#include <vector>

class StagedOutput {
 public:
  // Documents name the data files; they are moved into place after them.
  enum class Role { Data, Document };

  // A file the run reads, and what it is ("database file", "parameter file").
  struct Input {
    std::filesystem::path path;
    std::string kind;
  };

  // `inputs`: the files the run reads, never written.
  explicit StagedOutput(std::vector<Input> inputs = {});
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput();

  // Registers `target` as an output of the run and creates its temporary,
  // empty. Refuses a target that is registered already (one name for two
  // outputs), one of the inputs (compared by identity), a folder, another
  // file that is not a regular one, or a file the user may not write. When
  // the target could not be opened for writing or the temporary cannot be
  // created the error is `failed` followed by a blank and the system's reason.
  std::filesystem::path create(const std::filesystem::path& target, const std::string& failed,
                               Role role = Role::Data);

  // The temporary of a registered target; nullptr for any other path.
  const std::filesystem::path* temporary(const std::filesystem::path& target) const;

  // Moves every temporary onto its target while no other run commits into the
  // same folders and SIGINT and SIGTERM wait: the earlier documents are
  // removed first, then the data is moved, then the documents.
  void commit();

  bool committed() const { return committed_; }

 private:
  struct Entry {
    std::filesystem::path target;
    std::filesystem::path key;  // absolute and normal: the form targets are compared in
    std::filesystem::path temporary;
    Role role;
    bool moved = false;
  };

  const Entry* find_(const std::filesystem::path& key) const;

  std::vector<Input> inputs_;
  std::vector<Entry> entries_;  // in the order of registration
  bool committed_ = false;
};

// Creates `path`, or empties it when it exists. Throws `failed` followed by a
// blank and the system's reason when that fails.
void createEmptyFile(const std::filesystem::path& path, const std::string& failed);
