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
// process leaves them behind. Neither ever replaces a file: when the name is
// taken (a run of the same process id in another PID namespace, or a leftover
// of a killed one), a number goes before the suffix, ".<pid>.<n>.tmp".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/CrashRecord.h"
#include "core/Descriptor.h"
#include "core/FileIdentity.h"
#include "core/Warnings.h"

class StagedOutput {
 public:
  // Documents name the data files; they are moved into place after them.
  // Data is every file a document may name: one file of all states or a step file.
  enum class Role { Data, Document };

  // A file the run reads, and what it is ("database file", "parameter file").
  struct Input {
    std::filesystem::path path;
    std::string kind;
  };

  // An earlier file that the output replaces although the run does not write it.
  struct EarlierFile {
    std::filesystem::path path;
    Role role;
  };
  // Whether a path is a target of the run.
  using Written = std::function<bool(const std::filesystem::path&)>;
  // Asked while the earlier output is looked for; throws to stop the search.
  using StopCheck = std::function<void()>;
  // What a search in a folder finds: the earlier files that the output
  // replaces, a line on the earlier output that stays there, and one on the
  // earlier files that stay with links into files the output replaces; each
  // empty when there is none.
  struct Earlier {
    std::vector<EarlierFile> files;
    std::string stays;
    std::string linked = {};
  };
  // Searches a folder for its earlier output; called with the folder locked,
  // before the move into place. Throws when the folder cannot be read, and
  // what `check` throws.
  using EarlierOutput = std::function<Earlier(const Written& written, const StopCheck& check)>;

  // `inputs`: the files the run reads, never written. `warn` takes the lines
  // on a folder that cannot be locked, on earlier files that stay aside, and,
  // once the output is kept, those on the earlier output that stays.
  explicit StagedOutput(std::vector<Input> inputs = {}, qdcore::WarningSink warn = {});
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  // Puts back a move into place that was not kept, as `putBack` does, a
  // put-back that fails named in a warning; then removes the temporaries the
  // run still holds.
  ~StagedOutput();

  // The output name the run's files are named after ("out/run" for
  // "out/run.h5"): the refusal of a target that its folder spells otherwise
  // suggests it spelled as the folder's entry.
  void setOutputName(const std::filesystem::path& name);
  // Refuses the output name, before any file is created, when its folder
  // lists a file that a conversion into that name may write
  // (`outputs::outputFileOf`, ASCII letters of either case alike) under
  // another spelling, and the name's own spelling of it reaches a file the
  // folder does not list under that spelling: a folder that does not tell
  // upper from lower case. The message is that of `create`, the file named
  // as the run spells it. Lists the folder once; a folder that is missing or
  // that the user may not read is left to `create` and the commit. Throws
  // what `qdcore::namesIn` throws.
  void refuseOutputSpelledOtherwise();

  // Registers `target` as an output of the run and creates its temporary,
  // empty. Refuses a target that is registered already (one name for two
  // outputs), one of the inputs (compared by identity), an existing file
  // that its folder lists under another spelling only (a folder that does
  // not tell upper from lower case), a folder, another file that is not a
  // regular one, or a file the user may not write. When the target could not
  // be opened for writing the error is `failed` followed by a blank and the
  // system's reason; when its temporary cannot be created, `failed`, then
  // " Cannot create its temporary '<temporary>': " and the system's reason.
  // Throws what `qdcore::namesIn` throws when the folder of an existing
  // target, which the user may read, cannot be listed.
  std::filesystem::path create(const std::filesystem::path& target, const std::string& failed,
                               Role role = Role::Data);

  // The temporary of a registered target, valid until the next call; nullptr
  // for any other path.
  const std::filesystem::path* temporary(const std::filesystem::path& target) const;

  // The output replaces the earlier files in `folder` that `find` names,
  // except the targets and the inputs: they are removed when the output moves
  // into place, refused as a replacement is when the user may not write them.
  void replaceEarlierOutput(const std::filesystem::path& folder, EarlierOutput find);

  // Takes the folders of the output for the move into place, so that another
  // run's move goes wholly before or after this one. Throws when a folder
  // cannot be opened; a folder that cannot be locked is named in a warning
  // and the run goes on without its lock. While another run holds one,
  // `startsWaiting` is told once which folder, and `waiting` is called between
  // tries (it may throw to give up); without `waiting` the call blocks.
  void lock(const std::function<void()>& waiting = {},
            const std::function<void(const std::filesystem::path&)>& startsWaiting = {});

  // Looks for the earlier files that the output replaces (replaceEarlierOutput),
  // the folders locked, asking `check` as it reads; what `check` throws ends
  // the search. `place` looks itself when this was not called.
  void findEarlierOutput(const StopCheck& check = {});

  // Moves every temporary onto its target, the folders locked: a target that
  // its folder lists under another spelling only is refused as `create`
  // refuses it, before anything moves (one listing per folder); then the earlier
  // documents go aside first, then the earlier data, then the data moves in,
  // then the documents. When a step fails, what was moved is put back and the
  // error passes on.
  void place();
  // Puts back what `place` moved, each earlier file with one rename onto its
  // name, and throws `failure`. A new file goes back under a new hidden name,
  // never onto one another run may hold by now; only a new data file is
  // replaced by the earlier one. When a put-back fails, the text adds which
  // files kept aside still hold earlier output.
  [[noreturn]] void putBack(const std::string& failure);
  // Keeps what `place` moved: drops the earlier files kept aside and the
  // locks. A file kept aside that cannot be deleted is named in a warning;
  // then the lines of the search on the earlier output that stays follow.
  void keep();

 private:
  // Where the file the run wrote for a target is.
  enum class At { Temporary, Target, Gone };
  // A run writes thousands of files into a few folders: a folder is kept
  // once, and an entry holds only its file name and numbers.
  struct Entry {
    std::string name;        // of the target
    std::uint32_t prefix;    // the target's text before its name, in prefixes_
    std::uint32_t folder;    // resolved, in folders_
    std::uint32_t hidden;    // the number of its temporary's name
    Role role;
    At at = At::Temporary;
  };
  // A target in the form targets are compared in.
  struct Key {
    std::uint32_t folder;
    std::string_view name;
  };
  struct KeyLess {
    using is_transparent = void;
    const std::vector<Entry>* entries;
    bool operator()(std::size_t a, std::size_t b) const { return less(key(a), key(b)); }
    bool operator()(std::size_t a, const Key& b) const { return less(key(a), b); }
    bool operator()(const Key& a, std::size_t b) const { return less(a, key(b)); }
    Key key(std::size_t i) const { return {(*entries)[i].folder, (*entries)[i].name}; }
    static bool less(const Key& a, const Key& b) {
      return a.folder != b.folder ? a.folder < b.folder : a.name < b.name;
    }
  };
  // One rename of `place`: of an earlier file aside, or of a temporary onto
  // its target. `file` is an entry, or with `earlier` an earlier file.
  struct Move {
    std::size_t file;
    std::uint32_t hidden;  // the number of the name aside
    bool earlier;
    bool aside;
    Role role;
    bool undone = false;
  };
  struct Replaced {
    std::filesystem::path folder;
    EarlierOutput find;
  };

  // The index in folders_ of the folder of `path`, resolved once.
  std::uint32_t folderOf_(const std::filesystem::path& path) const;
  // The form in which `target` is compared with the other targets.
  std::filesystem::path key_(const std::filesystem::path& target) const;
  const Entry* find_(const std::filesystem::path& target) const;
  std::filesystem::path target_(const Entry& e) const;
  std::filesystem::path temporary_(const Entry& e) const;
  std::filesystem::path from_(const Move& m) const;
  std::filesystem::path to_(const Move& m) const;
  // Refuses `target` (`key` its compared form) when it exists but its folder
  // lists no entry of that name: the folder took it for another entry's.
  void refuseOtherSpelling_(const std::filesystem::path& target, const std::filesystem::path& key);
  // Refuses a target that its folder, listed now, holds under another
  // spelling only: a file that came there since the target was created.
  void refuseTargetsSpelledOtherwise_() const;
  // The refusal of `target`, which its folder lists as `entry`.
  std::runtime_error spelledOtherwise_(const std::filesystem::path& target, const std::string& entry) const;
  // Whether `folder` is a folder the user may read.
  static bool readable_(const std::filesystem::path& folder);
  // The names in `folder` (resolved), listed now and kept for the next question.
  const std::set<std::string>& list_(const std::filesystem::path& folder);
  bool isInput_(const std::filesystem::path& path) const;
  void setAside_(const std::filesystem::path& file, std::size_t index, bool earlier, Role role);
  // Puts back what `place` moved; the text of the first rename that failed,
  // empty when all went back.
  std::string undo_() noexcept;
  // Puts back what `place` moved; empty when all went back, else the sentence
  // that names the failure and the files kept aside.
  std::string putBack_() noexcept;
  // The files kept aside that were not put back, quoted and separated by commas.
  std::string keptAside_() const;

  std::vector<Input> inputs_;
  qdcore::KnownFiles inputFiles_;  // the inputs, in their order
  qdcore::WarningSink warn_;
  std::vector<Entry> entries_;  // in the order of registration
  std::set<std::size_t, KeyLess> byKey_{KeyLess{&entries_}};  // positions in entries_
  std::vector<std::string> prefixes_;                          // of the targets' texts
  std::map<std::string, std::uint32_t> prefixIndex_;           // in prefixes_
  mutable std::vector<std::filesystem::path> folders_;         // resolved, each once
  mutable std::map<std::filesystem::path, std::uint32_t> folderIndex_;  // folder as given: in folders_
  mutable std::filesystem::path asked_;                        // what `temporary` returned last
  std::map<std::filesystem::path, std::set<std::string>> listed_;  // resolved folder: its names, listed once
  std::filesystem::path outputName_;
  std::vector<Replaced> replaced_;
  std::optional<std::vector<EarlierFile>> earlier_;  // found by findEarlierOutput
  std::vector<std::string> stays_;                   // its lines on what stays
  std::vector<qdcore::Descriptor> locks_;
  bool locked_ = false;
  std::vector<Move> moves_;  // of `place`, in their order
  bool kept_ = false;
  // Where the files are, for a handler of a crash: the outputs by entry, the
  // earlier files by their place in earlier_.
  static constexpr qdcore::CrashRecord::List kOutputs = qdcore::CrashRecord::List::Output;
  static constexpr qdcore::CrashRecord::List kEarlierFiles = qdcore::CrashRecord::List::Earlier;
  using Recorded = qdcore::CrashRecord::List;
  qdcore::CrashRecord record_;
};

// Creates `path`, or empties it when it exists. Throws `failed` followed by a
// blank and the system's reason when that fails.
void createEmptyFile(const std::filesystem::path& path, const std::string& failed);

// The most bytes a temporary or a file kept aside adds to the name of its
// target, whatever the process id.
std::size_t hiddenNameExtra();
