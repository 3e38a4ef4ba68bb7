#pragma once
// The output files of one run, written under temporary names beside their
// targets and moved into place together once the whole run has succeeded.
// Every temporary that was not moved is removed when the object goes, so a
// run that fails or is interrupted leaves earlier output as it was.
//
// A temporary is named "." + target file name + "." + process id + ".tmp".
// While the output moves into place, the files it replaces or removes are
// kept aside as "." + file name + "." + process id + ".old", so that the move
// can be undone until the run keeps it. Both are recognisable when a killed
// process leaves them behind.
#include <filesystem>
#include <functional>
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
  // Undoes a move into place that was not kept, then removes the temporaries.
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

  // The output replaces the whole earlier output of the conversion base
  // `base`: its documents and step files (the surface's included) that this
  // run does not write are removed when the output moves into place.
  void replaceEarlierOutputOf(const std::filesystem::path& base);

  // Takes the folders of the output for the move into place, so that another
  // run's move goes wholly before or after this one. While another run holds
  // one, `waiting` is called between tries (it may throw to give up); without
  // it the call blocks.
  void lock(const std::function<void()>& waiting = {});

  // Moves every temporary onto its target, the folders locked: the earlier
  // documents go aside first, then the earlier data, then the data moves in,
  // then the documents. When a step fails, what was moved is put back and the
  // error passes on.
  void place();
  // Keeps what `place` moved: drops the earlier files kept aside and the locks.
  void keep();

 private:
  struct Entry {
    std::filesystem::path target;
    std::filesystem::path key;  // absolute and normal: the form targets are compared in
    std::filesystem::path temporary;
    Role role;
    bool moved = false;
  };
  // One rename of `place`, undone by the rename back (or, for a file moved
  // into place, by its removal).
  struct Move {
    std::filesystem::path from;
    std::filesystem::path to;
    bool aside;
  };
  // A descriptor that is closed with its owner.
  class Descriptor {
   public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~Descriptor();
    int get() const { return fd_; }

   private:
    int fd_;
  };

  const Entry* find_(const std::filesystem::path& key) const;
  bool isInput_(const std::filesystem::path& path) const;
  // The earlier documents and data of the bases being replaced that no target names.
  std::vector<std::pair<std::filesystem::path, Role>> earlierOutput_() const;
  void setAside_(const std::filesystem::path& file);
  void undo_() noexcept;

  std::vector<Input> inputs_;
  std::vector<Entry> entries_;  // in the order of registration
  std::vector<std::filesystem::path> replacedBases_;
  std::vector<Descriptor> locks_;
  bool locked_ = false;
  std::vector<Move> moves_;  // of `place`, in their order
  bool kept_ = false;
};

// Creates `path`, or empties it when it exists. Throws `failed` followed by a
// blank and the system's reason when that fails.
void createEmptyFile(const std::filesystem::path& path, const std::string& failed);
