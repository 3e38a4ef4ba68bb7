#pragma once
// The states of a d3plot family: how many each family file holds, where a
// state lies, and the reading of one state into named fields.
//
// A state record is read with one positioned read into memory and decoded from
// there. Its parts, in file order, each decoded from its own slice of the
// record (a slice that its reader does not consume exactly is an error):
//   1. time and NGLBV global values                  (parseState_)
//   2. nodal data                                     (parseNodalData_)
//   3. element results                                (parseElementData_,
//      solids, thick shells, beams, shells;           parseElementNEL2Data_,
//      the slice holds sizeENN words)                 parseElementNEL4Data_)
//   4. deletion tables (MDLOPT 1 or 2)                (parseElementDeletionTable_)
//   5. the share of every multi-solver block, in      (MultiSolverData::parse_)
//      block order, stateSize words each
//   6. DES particle data                              (parseDES_)
// The readers are templates over T, the real type of the record's words (float
// for 4-byte words, double for 8-byte words); they fill a double-precision
// state, widening each value as they decode it. Their value arrays come from
// the parser's pool, which recycles the arrays of released fields.
// The element readers (defined with the element-result decoding in
// ElementResults.cpp) receive a RecordReader over exactly their slice and the
// state; they take the element-major words of each class and append their
// fields with State_::addField_. A reader whose class record length (NV3D,
// NV3DT, NV1D, NV2D) differs from the words its fields take refuses the
// database before reading.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "d3plot/FileAccess.h"
#include "d3plot/ParserBase.h"
#include "d3plot/RecordReader.h"
#include "d3plot/State.h"
#include "d3plot/ValuePool.h"
#include "core/NodeMapView.h"
#include "core/Warnings.h"

class FileHandler;
class AddressHandler;
class DESGeometryParser;
class DESPersistentState;

namespace d3plot {

struct Header;
class MultiSolverParser;

struct StateLocation {
  std::uint64_t fileIndex = 0;
  std::uint64_t indexInFile = 0;
  bool inFile = false;
};

class StateParser : public ParserBase {
 public:
  // Builds the state index of the family. Throws when the control words give
  // a state size of 0 or less, or one that does not fit a file: a file that
  // ends with the end-of-file marker and zero padding holds whole states
  // before the marker. `multiSolverParser` points to the caller's slot
  // of the multi-solver parser (it may be empty); every block of a parser in
  // the slot adds its stateSize to the state record. A database whose control
  // words announce multi-solver blocks is refused without a parser. `stop`,
  // when given, is asked during the scans of the files. With `warnings`, a
  // state read whose time is not a finite number, or is smaller than that of
  // the state read before it, is warned about.
  StateParser(const FileHandler& fileHandler, const AddressHandler& addressHandler,
              const std::unique_ptr<MultiSolverParser>* multiSolverParser = nullptr, const StopCheck& stop = {},
              std::optional<qdcore::WarningSink> warnings = std::nullopt);
  ~StateParser();
  StateParser(const StateParser&) = delete;
  StateParser& operator=(const StateParser&) = delete;

  // Takes the per-particle series of the DES geometry (an empty slot changes nothing).
  void addDES(const std::unique_ptr<DESGeometryParser>& geometry);

  std::int64_t maxNumStates() const { return maxNumStates_; }
  std::int64_t stateWords() const { return stateWords_; }
  std::int64_t stateBytes() const { return stateWords_ * wordSize_; }
  // Global index of the first state of each file, and the total as last entry.
  const std::vector<std::int64_t>& stateOffsets() const { return stateOffsets_; }

  // What the family lacks, one text per gap in family order: files missing
  // from the numbering, empty family files or files of zero bytes, files that
  // end inside a state, and the state slots of each file that lie in holes
  // of the file, wholly or but for zero bytes, those of a file whose data
  // end in a hole without the end-of-states marker too (never written: they
  // hold no state and get no index).
  // The whole states around a gap are read. Files that hold far more zero
  // bytes after their data than padding (more than 1 MiB, or than one state
  // where a state is larger) are noted here too.
  const std::vector<std::string>& familyGaps() const { return familyGaps_; }

  // The state `stateId`; its `indexInFile` is the slot of the state in its
  // file, which counts the slots in holes before it too.
  StateLocation locate(std::int64_t stateId) const;
  // Whether the slot at `location` holds a state: it lies in a file and its
  // time word, read alone, is not the end-of-states marker. With `warnings`,
  // a marker that whole states of its file follow is warned about, once.
  bool holdsState(const StateLocation& location) const;
  bool findFile_(std::int64_t stateId, std::uint64_t& fileIndex, std::uint64_t& indexInFile) const;

  // Reads the state at `location`; nodal fields hold the values of the nodes
  // of `nodes`, in its order.
  detail::State_<double> readState(const StateLocation& location, NodeMapView nodes) const;

  // One state for several meshes, read once: readShared decodes the record of
  // the state at `location` but for its nodal data (time, global values,
  // element results, deletion tables, multi-solver and DES data); meshState
  // makes the state of one mesh from it: the nodal fields of the nodes of
  // `nodes`, in its order, followed by the fields of `shared`, which it shares.
  // The record stays in the parser until another state is read; meshState of
  // an earlier state reads its record again.
  detail::State_<double> readShared(const StateLocation& location) const;
  detail::State_<double> meshState(const detail::State_<double>& shared, const StateLocation& location,
                                   NodeMapView nodes) const;

  // Frees the value arrays of released states that no read has taken again
  // (they wait for the next read otherwise).
  void releaseValues() const;

  // Hands an exported step and its state to every multi-solver block.
  void applyContext(std::uint64_t step, const detail::State_<double>& state) const;

 private:
  // Slots `first` to `first` + `count` - 1 of a file.
  struct SlotRun {
    std::int64_t first = 0;
    std::int64_t count = 0;
  };
  // The whole state slots of a file, and the runs of them that lie in holes
  // of the file, in file order.
  struct FileSlots {
    std::int64_t slots = 0;
    std::vector<SlotRun> holes;
  };

  void initStateIndex_(const StopCheck& stop);
  // The states of a file: its whole state slots, up to its last non-zero
  // word, but those in holes and the slot of the end-of-states marker of a
  // file before the last; notes a gap. Throws when the file ends with the
  // end-of-file marker between two slots.
  std::int64_t countStates_(std::size_t fileIndex, std::int64_t base, const StopCheck& stop);
  struct SlotScan;
  // The slots of `file` (`size` bytes, the first state at byte `base`) and
  // what follows them; `name` names the file in errors. The slot that the
  // end-of-states marker begins counts in the `lastFile` of the family only.
  SlotScan scanSlots_(const InputFile& file, const std::string& name, std::int64_t size, std::int64_t base,
                      bool lastFile, const StopCheck& stop) const;
  // Throws unless the end-of-file marker at byte `marker` follows whole states.
  void requireWholeStatesBefore_(const std::string& name, std::int64_t marker, std::int64_t base) const;
  // Throws when the state slot before the end-of-file marker at byte `marker`
  // begins with the marker too.
  void requireStateBefore_(const InputFile& file, const std::string& name, std::int64_t marker,
                           std::int64_t base) const;
  // The runs of the first `slots` slots of `file` that lie in holes: wholly,
  // or at a hole's edge with their bytes outside it all zero. A few seeks per
  // hole, whatever its size, and reads of the edge slots up to their first
  // non-zero byte.
  std::vector<SlotRun> slotsInHoles_(const InputFile& file, std::int64_t base, std::int64_t slots,
                                     const StopCheck& stop) const;
  // Notes slots in holes, a state cut short at the end of the file, a family
  // file of zero words, or far more zero bytes after the data than padding.
  void noteGap_(std::size_t fileIndex, const std::string& name, std::int64_t size, const SlotScan& scan);
  // The slot of state `k` (from 0) of file `fileIndex`.
  std::int64_t slotOf_(std::size_t fileIndex, std::int64_t k) const;
  // The index of the state in the slot at `location`.
  std::int64_t stateOf_(const StateLocation& location) const;

  struct RecordPlace;
  RecordPlace place_(const StateLocation& location) const;
  // `bytes` of the record at `place` into `out`.
  void readPlace_(const RecordPlace& place, std::int64_t bytes, char* out) const;
  // Whether the time word of the slot at `place` is the end-of-states marker.
  bool timeIsMarker_(const RecordPlace& place) const;
  // Warns once about the marker at `location` when whole states of its file follow it.
  void warnStatesAfterMarker_(const StateLocation& location) const;
  // The record of the state at `location`, read unless it is the one in memory.
  RecordReader loadRecord_(const StateLocation& location) const;
  // Warns about the time of the state at `location` unless it was the last one checked.
  void checkTime_(const StateLocation& location, double time) const;
  // All but the nodal data, which are checked and passed over.
  template <class W>
  void parseState_(RecordReader& in, detail::State_<double>& state) const;
  // The nodal fields of `nodes` into `state`; without a state the words are
  // checked and passed over.
  template <class W>
  void parseNodalData_(RecordReader& in, detail::State_<double>* state, const NodeMapView& nodes) const;
  // Element results; `in` holds exactly the element section of the state.
  template <class W>
  void parseElementData_(RecordReader& in, detail::State_<double>& state) const;
  template <class W>
  void parseElementNEL2Data_(RecordReader& in, detail::State_<double>& state) const;
  template <class W>
  void parseElementNEL4Data_(RecordReader& in, detail::State_<double>& state) const;
  template <class W>
  void parseElementDeletionTable_(RecordReader& in, detail::State_<double>& state) const;
  void parseDES_(RecordReader& in, std::shared_ptr<DESState>& desState) const;

  const Header& header_() const;

  const FileHandler& fileHandler_;
  const AddressHandler& addressHandler_;
  const std::unique_ptr<MultiSolverParser>* multiSolverParser_;
  std::unique_ptr<DESPersistentState> desPersistentState_;
  std::int64_t stateWords_ = 0;
  std::int64_t maxNumStates_ = 0;
  std::vector<std::int64_t> stateOffsets_;
  std::vector<FileSlots> fileSlots_;  // per family file
  std::vector<std::string> familyGaps_;
  // Raw words of the state being read; kept between reads so that its pages
  // are not faulted in again for every state.
  mutable std::vector<char> buffer_;
  mutable std::optional<StateLocation> record_;  // the state whose words buffer_ holds
  // Value arrays of released fields, taken again by the next state.
  std::shared_ptr<detail::ValuePool> pool_;
  std::optional<qdcore::WarningSink> warnings_;
  struct StateTime {
    std::int64_t state = 0;
    double time = 0;
  };
  mutable std::optional<StateTime> lastTime_;  // of the state read last
  mutable std::set<std::int64_t> markersWarned_;  // slots whose marker was warned about
};

}  // namespace d3plot
