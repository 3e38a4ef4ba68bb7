#include "d3plot/StateParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "d3plot/AddressHandler.h"
#include "d3plot/Counts.h"
#include "d3plot/DESGeometry.h"
#include "d3plot/EOFHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/FileHandler.h"
#include "d3plot/Header.h"
#include "d3plot/MultiSolverParser.h"
#include "d3plot/WordGather.h"
#include "d3plot/Words.h"

namespace d3plot {

namespace {

// The class as its error texts name it; some texts leave the namespace out.
const std::string kName = "StateParser";
const std::string kClass = "d3plot::" + kName;

// Words of the deletion tables of one state.
std::int64_t deletionWords(const Header& h) {
  switch (MDLOPT(h)) {
    case 1:
      return h.NUMNP;
    case 2:
      return NEL8(h) + h.NELT + h.NEL4 + h.NEL2;
    default:
      return 0;
  }
}

// "NUMNP = 8, IT = 1, ..." for an error text.
std::string controlWords(std::initializer_list<std::pair<const char*, std::int64_t>> words) {
  std::string s;
  for (const auto& [name, value] : words) {
    if (!s.empty()) s += ", ";
    s += std::string(name) + " = " + std::to_string(value);
  }
  return s;
}

// Fails unless a part of the state record takes as many words as the readers consume.
void requireBlockWords(const char* block, std::int64_t recordWords, std::int64_t readWords, const std::string& words) {
  if (recordWords != readWords)
    throw std::runtime_error(kClass + ": the " + std::string(block) + " of a state take " +
                             std::to_string(recordWords) + " words, but their fields cover " +
                             std::to_string(readWords) + " words (" + words + "). Cannot read the states!");
}

// The next `words` words of `in` as a record of their own.
RecordReader slice(RecordReader& in, std::int64_t words, std::int64_t wordSize, const std::string& what) {
  const std::int64_t bytes = words * wordSize;
  const char* p = in.take(bytes);
  return RecordReader(p, bytes, what + " of " + in.where());
}

void requireConsumed(const RecordReader& part, const char* block) {
  if (part.remaining() != 0)
    throw std::runtime_error(kClass + ": the " + std::string(block) + " readers left " +
                             std::to_string(part.remaining()) + " of " + std::to_string(part.size()) +
                             " bytes unread in " + part.where());
}

// Index of the byte after the last non-zero byte of buf[0, n), 0 when all are zero.
std::int64_t endOfData(const char* buf, std::int64_t n) {
  std::int64_t i = n;
  while (i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, buf + i - 8, 8);
    if (w != 0) break;
    i -= 8;
  }
  while (i > 0 && buf[i - 1] == 0) --i;
  return i;
}

// The last word of data of a file at or after the byte `base` of its first
// state and before `hi`.
struct LastWord {
  std::int64_t offset = -1;  // its byte offset; -1 when every word there is zero
  bool marker = false;       // whether it is whole and the end-of-file marker
};

// Every file is padded with zero words to whole blocks: scans back from `hi`
// over the padding, passing over holes of the file unread. The first read is
// small: the padding of a family file is a few kilobytes. `stop`, when given,
// is asked after every read.
LastWord lastDataWord(const InputFile& file, std::int64_t base, std::int64_t hi, std::int64_t wordSize,
                      const StopCheck& stop) {
  hi = std::min(hi, (file.dataEnd(base, hi) + wordSize - 1) / wordSize * wordSize);
  std::vector<char> buf;
  for (std::int64_t blk = std::int64_t{1} << 16; hi > base; blk = std::min(blk * 4, std::int64_t{1} << 20)) {
    const std::int64_t lo = std::max(base, (hi - blk) / wordSize * wordSize);
    buf.resize(static_cast<std::size_t>(hi - lo));
    file.read(lo, hi - lo, buf.data());
    const std::int64_t n = endOfData(buf.data(), hi - lo);
    if (n > 0) {
      const std::int64_t word = (n - 1) / wordSize * wordSize;
      const bool whole = word + wordSize <= hi - lo;
      return {lo + word, whole && withWordSize(wordSize, [&](auto w) {
                           return EOFHandler::isMarker<decltype(w)>(buf.data() + word, 0);
                         })};
    }
    hi = lo;
    if (stop) stop();
  }
  return {};
}

// Whether bytes [from, to) of `file` are all zero; holes are passed over
// unread, and the reads end at the first non-zero byte.
bool allZero(const InputFile& file, std::int64_t from, std::int64_t to, const StopCheck& stop) {
  std::vector<char> buf;
  std::int64_t blk = std::int64_t{1} << 16;
  for (std::int64_t pos = from; pos < to;) {
    const std::int64_t hole = std::min(to, file.holeStart(pos));
    for (; pos < hole; blk = std::min(blk * 4, std::int64_t{1} << 20)) {
      const std::int64_t n = std::min(blk, hole - pos);
      buf.resize(static_cast<std::size_t>(n));
      file.read(pos, n, buf.data());
      if (endOfData(buf.data(), n) > 0) return false;
      pos += n;
      if (stop) stop();
    }
    if (hole < to) pos = std::max(hole + 1, file.dataStart(hole));
  }
  return true;
}

// Adds the run of slots `run` to `runs`, whose last run it follows or overlaps.
template <class Run>
void addRun(std::vector<Run>& runs, Run run) {
  if (run.count <= 0) return;
  if (!runs.empty() && runs.back().first + runs.back().count >= run.first) {
    Run& back = runs.back();
    back.count = std::max(back.count, run.first + run.count - back.first);
    return;
  }
  runs.push_back(run);
}

// Zero bytes after the last word of data beyond which a file holds more than
// its states and their padding (a few kilobytes in the files LS-DYNA writes).
constexpr std::int64_t kPaddingBytes = std::int64_t{1} << 20;

}  // namespace

StateParser::StateParser(const FileHandler& fileHandler, const AddressHandler& addressHandler,
                         const std::unique_ptr<MultiSolverParser>* multiSolverParser, const StopCheck& stop,
                         std::optional<qdcore::WarningSink> warnings)
    : ParserBase(addressHandler.wordSize()),
      fileHandler_(fileHandler),
      addressHandler_(addressHandler),
      multiSolverParser_(multiSolverParser),
      pool_(std::make_shared<detail::ValuePool>()),
      warnings_(std::move(warnings)) {
  const std::string where = kClass + "::StateParser";
  const bool blocks = multiSolverParser_ && *multiSolverParser_;
  if (!blocks && hasMultiSolverData(header_()) && NCFDV2(header_()) != 0)
    throw std::runtime_error(where +
                             ": the states hold data of other solvers, which cannot be read without their block "
                             "definitions");
  stateWords_ = addressHandler_.sizeStateBlock();
  if (stateWords_ <= 0)
    throw std::runtime_error(kClass + "::StateParser: the control words give a state size of " +
                             std::to_string(stateWords_) + " words");
  if (blocks)
    for (const auto& block : **multiSolverParser_) {
      const std::uint64_t words = block->stateSize();
      if (words > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::runtime_error(where + ":size exceeds the 64-bit range");
      stateWords_ = addCounts(stateWords_, static_cast<std::int64_t>(words), where);
    }
  mulCounts(stateWords_, wordSize_, where);
  initStateIndex_(stop);
}

StateParser::~StateParser() = default;

const Header& StateParser::header_() const { return addressHandler_.header(); }

void StateParser::addDES(const std::unique_ptr<DESGeometryParser>& geometry) {
  if (geometry) desPersistentState_ = std::make_unique<DESPersistentState>(*geometry);
}

// What a file holds after its first state.
struct StateParser::SlotScan {
  std::int64_t slots = 0;     // whole state slots up to the last word of data, or the hole after it
  std::int64_t cutBytes = 0;  // bytes of a state cut short after the slots, 0 when none
  bool endWord = false;       // the end-of-states word alone follows the slots
  std::int64_t dataEnd = 0;   // the byte after the last word of data, or after the slots of that hole
  std::vector<SlotRun> holes;  // runs of the slots that lie in holes
};

std::int64_t StateParser::countStates_(std::size_t fileIndex, std::int64_t base, const StopCheck& stop) {
  const std::filesystem::path& path = fileHandler_.file(fileIndex);
  const std::int64_t size = static_cast<std::int64_t>(fileHandler_.fileSize(fileIndex));
  if (size == 0) {
    if (fileIndex > 0)
      familyGaps_.push_back(kClass + ": Family file '" + path.string() +
                            "' is empty: the states it should hold are missing.");
    return 0;
  }
  const std::string name = (fileIndex == 0 ? "Root file '" : "Family file '") + path.string() + "'";
  const bool lastFile = fileIndex + 1 == fileHandler_.numFiles();
  const SlotScan scan = scanSlots_(InputFile(path), name, size, base, lastFile, stop);
  noteGap_(fileIndex, name, size, scan);
  FileSlots& file = fileSlots_[fileIndex];
  file.slots = scan.slots;
  file.holes = scan.holes;
  std::int64_t states = scan.slots;
  for (const SlotRun& run : scan.holes) states -= run.count;
  return states;
}

StateParser::SlotScan StateParser::scanSlots_(const InputFile& file, const std::string& name, std::int64_t size,
                                              std::int64_t base, bool lastFile, const StopCheck& stop) const {
  const std::int64_t bytes = stateBytes();
  const std::int64_t end = size > base ? base + (size - base) / bytes * bytes : base;  // of the last whole slot
  const LastWord last = lastDataWord(file, base, size, wordSize_, stop);
  if (last.marker) {
    requireWholeStatesBefore_(name, last.offset, base);
    requireStateBefore_(file, name, last.offset, base);
  }
  SlotScan scan;
  scan.dataEnd = last.offset >= 0 ? std::min(size, last.offset + wordSize_) : std::min(size, base);
  // The bytes after the last whole slot are padding or the end-of-states word
  // unless a state was cut short there.
  scan.endWord = last.marker && last.offset == end;
  if (last.offset >= end && !scan.endWord) scan.cutBytes = size - end;
  // Slots of padding alone are no states.
  const std::int64_t lastInSlots =
      last.offset >= end ? lastDataWord(file, base, end, wordSize_, stop).offset : last.offset;
  scan.slots = lastInSlots >= 0 ? (lastInSlots - base) / bytes + 1 : 0;
  // Every file ends its states with the marker and zero words up to a whole
  // block; the slot that the marker begins counts in the last file only.
  const bool markerSlot = last.marker && last.offset < end;
  if (markerSlot && !lastFile) --scan.slots;
  scan.holes = slotsInHoles_(file, base, scan.slots, stop);
  // Data that end in a hole without the marker: the whole slots after them
  // were never written.
  if (!last.marker && last.offset >= 0 && last.offset < end && file.holeStart(last.offset) < size) {
    const std::int64_t written = scan.slots;
    scan.slots = (end - base) / bytes;
    addRun(scan.holes, SlotRun{written, scan.slots - written});
    scan.dataEnd = end;  // the zeros after it are those of the slots
  }
  return scan;
}

std::vector<StateParser::SlotRun> StateParser::slotsInHoles_(const InputFile& file, std::int64_t base,
                                                             std::int64_t slots, const StopCheck& stop) const {
  const std::int64_t bytes = stateBytes();
  const std::int64_t end = base + slots * bytes;
  std::vector<SlotRun> runs;
  // A slot at the edge of a hole lies in it when its bytes outside are all
  // zero; a slot that two holes touch is read once.
  std::int64_t checked = -1;
  const auto edge = [&](std::int64_t slot) {
    if (slot == checked) return;
    checked = slot;
    if (allZero(file, base + slot * bytes, base + (slot + 1) * bytes, stop)) addRun(runs, SlotRun{slot, 1});
  };
  for (std::int64_t pos = base; pos < end;) {
    const std::int64_t hole = file.holeStart(pos);
    if (hole >= end) break;
    const std::int64_t data = std::min(end, std::max(hole + 1, file.dataStart(hole)));
    // The slots that begin in the hole and end before its data lie in it.
    const std::int64_t first = (hole - base + bytes - 1) / bytes;
    const std::int64_t past = (data - base) / bytes;
    if (first * bytes + base > hole) edge(first - 1);
    if (past > first) addRun(runs, SlotRun{first, past - first});
    if (past * bytes + base < data && past >= first) edge(past);
    pos = data;
    if (stop) stop();
  }
  return runs;
}

void StateParser::requireWholeStatesBefore_(const std::string& name, std::int64_t marker, std::int64_t base) const {
  const std::int64_t bytes = stateBytes();
  if ((marker - base) % bytes == 0) return;
  throw std::runtime_error(kClass + "::StateParser: " + name + " ends with the end-of-file marker at byte " +
                           std::to_string(marker) + ", " + std::to_string(marker - base) +
                           " bytes after its first state at byte " + std::to_string(base) +
                           ", which is no whole number of states of " + std::to_string(bytes) + " bytes (" +
                           std::to_string(stateWords_) +
                           " words) as the control words give them: the control words do not fit the file.");
}

void StateParser::requireStateBefore_(const InputFile& file, const std::string& name, std::int64_t marker,
                                      std::int64_t base) const {
  const std::int64_t slot = marker - stateBytes();
  if (slot < base) return;
  char word[8];
  file.read(slot, wordSize_, word);
  if (!withWordSize(wordSize_, [&](auto w) { return EOFHandler::isMarker<decltype(w)>(word, 0); })) return;
  throw std::runtime_error(kClass + "::StateParser: " + name + " ends with end-of-file markers in place of states: " +
                           "the time word of the state at byte " + std::to_string(slot) +
                           " before its last marker at byte " + std::to_string(marker) +
                           " is the marker too, where a d3plot file ends its states with one marker. The file "
                           "holds more than its control words and states account for and cannot be read.");
}

void StateParser::noteGap_(std::size_t fileIndex, const std::string& name, std::int64_t size, const SlotScan& scan) {
  std::int64_t inHoles = 0;
  std::string runs;
  for (std::size_t k = 0; k < scan.holes.size(); ++k) {
    const SlotRun& run = scan.holes[k];
    inHoles += run.count;
    runs += k == 0 ? "" : k + 1 == scan.holes.size() ? " and " : ", ";
    runs += std::to_string(run.first);
    if (run.count > 1) runs += " to " + std::to_string(run.first + run.count - 1);
  }
  if (inHoles > 0) {
    const std::string file = (fileIndex == 0 ? "root file '" : "family file '") + fileHandler_.file(fileIndex).string();
    familyGaps_.push_back(kClass + ": " + (inHoles == 1 ? "State " : "States ") + runs + " of " + file + "' " +
                          (inHoles == 1 ? "lies" : "lie") + (scan.holes.size() == 1 ? " in a hole" : " in holes") +
                          " of the file: never written, left out.");
  }
  const bool zerosOnly = scan.cutBytes == 0 && fileIndex > 0 && scan.slots == 0 && !scan.endWord;
  const std::int64_t zeros = size - scan.dataEnd;
  if (!zerosOnly && zeros > std::max(kPaddingBytes, stateBytes()))
    familyGaps_.push_back(kClass + ": " + name + " holds " + std::to_string(zeros) +
                          " bytes of zeros after its last word of data (byte " + std::to_string(scan.dataEnd) +
                          " of " + std::to_string(size) + "), far more than its states (of " +
                          std::to_string(stateBytes()) +
                          " bytes each) and their padding account for: the file may be damaged.");
  if (scan.cutBytes > 0)
    familyGaps_.push_back(
        kClass + ": " + name + " ends inside a state: its last " + std::to_string(scan.cutBytes) +
        " bytes hold a state cut short (a state takes " + std::to_string(stateBytes()) +
        " bytes), which is left out; " + std::to_string(scan.slots - inHoles) +
        (scan.slots - inHoles == 1 ? " whole state before it is read." : " whole states before it are read."));
  else if (zerosOnly)
    familyGaps_.push_back(kClass + ": " + name + " holds nothing but zero bytes (" + std::to_string(size) +
                          " bytes): the states it should hold are missing.");
}

void StateParser::initStateIndex_(const StopCheck& stop) {
  const std::size_t numFiles = fileHandler_.numFiles();
  const std::vector<FamilyGap>& missing = fileHandler_.missingFiles();
  auto gap = missing.begin();
  stateOffsets_.assign(numFiles + 1, 0);
  fileSlots_.assign(numFiles, {});
  for (std::size_t i = 0; i < numFiles; ++i) {
    for (; gap != missing.end() && gap->next == i; ++gap) familyGaps_.push_back(gap->text);
    // The root's states begin one word after its second end-of-file marker.
    const std::int64_t base = i == 0 ? (fileHandler_.eofPos2() + 1) * wordSize_ : 0;
    stateOffsets_[i + 1] = stateOffsets_[i] + countStates_(i, base, stop);
  }
  maxNumStates_ = stateOffsets_.back();
}

bool StateParser::findFile_(std::int64_t stateId, std::uint64_t& fileIndex, std::uint64_t& indexInFile) const {
  if (stateId < 0 || stateId >= maxNumStates_)
    throw std::runtime_error(kName + "::findFile_: stateId(=" + std::to_string(stateId) +
                             ") is not lower than the max. no. of states available(=" +
                             std::to_string(maxNumStates_) + ")");
  const auto k = std::upper_bound(stateOffsets_.begin() + 1, stateOffsets_.end(), stateId) - stateOffsets_.begin();
  fileIndex = static_cast<std::uint64_t>(k - 1);
  const std::int64_t state = stateId - stateOffsets_[k - 1];
  indexInFile = static_cast<std::uint64_t>(state);
  if (fileIndex >= fileHandler_.numFiles()) return false;
  indexInFile = static_cast<std::uint64_t>(slotOf_(static_cast<std::size_t>(fileIndex), state));
  return state < stateOffsets_[k] - stateOffsets_[k - 1];
}

std::int64_t StateParser::slotOf_(std::size_t fileIndex, std::int64_t k) const {
  std::int64_t slot = k;
  for (const SlotRun& run : fileSlots_[fileIndex].holes) {
    if (run.first > slot) break;
    slot += run.count;
  }
  return slot;
}

std::int64_t StateParser::stateOf_(const StateLocation& location) const {
  const auto slot = static_cast<std::int64_t>(location.indexInFile);
  std::int64_t state = stateOffsets_[location.fileIndex] + slot;
  for (const SlotRun& run : fileSlots_[location.fileIndex].holes)
    if (run.first < slot) state -= std::min(run.count, slot - run.first);
  return state;
}

StateLocation StateParser::locate(std::int64_t stateId) const {
  StateLocation loc;
  loc.inFile = findFile_(stateId, loc.fileIndex, loc.indexInFile);
  return loc;
}

// Where the record of the state at `location` lies: its file, byte offset and
// a description for errors.
struct StateParser::RecordPlace {
  std::filesystem::path path;
  std::int64_t offset = 0;
  std::string where;
};

StateParser::RecordPlace StateParser::place_(const StateLocation& location) const {
  const std::size_t fileIndex = static_cast<std::size_t>(location.fileIndex);
  if (location.fileIndex >= fileHandler_.numFiles() ||
      static_cast<std::int64_t>(location.indexInFile) >= fileSlots_[fileIndex].slots)
    throw std::runtime_error(kClass + "::readState: no state " + std::to_string(location.indexInFile) +
                             " in family file " + std::to_string(location.fileIndex));
  RecordPlace place;
  place.path = fileHandler_.file(fileIndex);
  place.where = "state " + std::to_string(location.indexInFile) + " in file '" + place.path.string() + "'";
  const std::int64_t base = fileIndex == 0 ? (fileHandler_.eofPos2() + 1) * wordSize_ : 0;
  place.offset = base + stateBytes() * static_cast<std::int64_t>(location.indexInFile);
  return place;
}

void StateParser::readPlace_(const RecordPlace& place, std::int64_t bytes, char* out) const {
  try {
    InputFile(place.path).read(place.offset, bytes, out);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(kClass + "::readState: Cannot read " + place.where + ": " + e.what());
  }
}

RecordReader StateParser::loadRecord_(const StateLocation& location) const {
  const RecordPlace place = place_(location);
  const std::int64_t bytes = stateBytes();
  const bool loaded = record_ && record_->fileIndex == location.fileIndex &&
                      record_->indexInFile == location.indexInFile;
  if (!loaded) {
    record_.reset();
    detail::resizeData(buffer_, static_cast<std::size_t>(bytes));
    readPlace_(place, bytes, buffer_.data());
    record_ = location;
  }
  return RecordReader(buffer_.data(), bytes, place.where);
}

bool StateParser::timeIsMarker_(const RecordPlace& place) const {
  char word[8];
  readPlace_(place, wordSize_, word);
  return withWordSize(wordSize_, [&](auto w) { return EOFHandler::isMarker<decltype(w)>(word, 0); });
}

bool StateParser::holdsState(const StateLocation& location) const {
  if (!location.inFile) return false;
  if (!timeIsMarker_(place_(location))) return true;
  warnStatesAfterMarker_(location);
  return false;
}

void StateParser::warnStatesAfterMarker_(const StateLocation& location) const {
  const std::size_t fileIndex = static_cast<std::size_t>(location.fileIndex);
  const std::int64_t state = stateOf_(location);
  if (!warnings_ || !markersWarned_.insert(state).second) return;
  const std::int64_t slots = fileSlots_[fileIndex].slots;
  std::int64_t after = stateOffsets_[fileIndex + 1] - state - 1;
  // A last slot that holds the marker alone is the padding after the file's last state.
  if (after > 0 && timeIsMarker_(place_({location.fileIndex, static_cast<std::uint64_t>(slots - 1), true})))
    --after;
  if (after <= 0) return;
  const std::filesystem::path& path = fileHandler_.file(fileIndex);
  (*warnings_)("d3plot::StateParser: State ", state, " (state ", location.indexInFile, " of ",
               fileIndex == 0 ? "root file '" : "family file '", path.string(),
               "') holds the end-of-states marker in place of its time: ", after,
               after == 1 ? " state after it in the same file is" : " states after it in the same file are",
               " left out; the file may be damaged.");
}

void StateParser::checkTime_(const StateLocation& location, double time) const {
  const std::int64_t state = stateOf_(location);
  if (lastTime_ && lastTime_->state == state) return;
  const std::optional<StateTime> before = std::exchange(lastTime_, StateTime{state, time});
  const bool finite = std::isfinite(time);
  const bool earlier = finite && before && before->state < state && std::isfinite(before->time) && time < before->time;
  if (!warnings_ || (finite && !earlier)) return;
  const std::filesystem::path& path = fileHandler_.file(location.fileIndex);
  const std::string text = "d3plot::StateParser: State " + std::to_string(state) + " (state " +
                           std::to_string(location.indexInFile) + " of " +
                           (location.fileIndex == 0 ? "root file '" : "family file '") + path.string() +
                           "') has the time " + fmt::format("{}", time);
  if (!finite)
    (*warnings_)(text, ", which is not a finite number: the file may be damaged.");
  else
    (*warnings_)(text, ", smaller than the time ", fmt::format("{}", before->time), " of state ",
                 before->state, " before it: the family files may be damaged or out of order.");
}

detail::State_<double> StateParser::readShared(const StateLocation& location) const {
  RecordReader in = loadRecord_(location);
  detail::State_<double> state;
  withWordSize(wordSize_, [&](auto w) { parseState_<decltype(w)>(in, state); });
  checkTime_(location, state.time);
  // The fields give their arrays back to the pool when they are released.
  for (auto& field : state.fields) field = pool_->share(std::move(*field));
  pool_->trimUnused();
  return state;
}

detail::State_<double> StateParser::meshState(const detail::State_<double>& shared, const StateLocation& location,
                                              NodeMapView nodes) const {
  RecordReader in = loadRecord_(location);
  detail::State_<double> state;
  state.time = shared.time;
  state.globalVars = shared.globalVars;
  state.desState = shared.desState;
  withWordSize(wordSize_, [&](auto w) {
    using W = decltype(w);
    in.skip((1 + header_().NGLBV) * W::size);
    RecordReader nodal = slice(in, addressHandler_.sizeNND(), W::size, "nodal data");
    parseNodalData_<W>(nodal, &state, nodes);
  });
  for (auto& field : state.fields) field = pool_->share(std::move(*field));
  state.fields.insert(state.fields.end(), shared.fields.begin(), shared.fields.end());
  return state;
}

detail::State_<double> StateParser::readState(const StateLocation& location, NodeMapView nodes) const {
  detail::State_<double> state = meshState(readShared(location), location, nodes);
  // The arrays this state did not reuse are freed.
  pool_->trim();
  return state;
}

void StateParser::releaseValues() const { pool_->trim(); }

void StateParser::applyContext(std::uint64_t step, const detail::State_<double>& state) const {
  if (!multiSolverParser_ || !*multiSolverParser_) return;
  for (const auto& block : **multiSolverParser_) block->applyContext(step, state);
}

template <class W>
void StateParser::parseState_(RecordReader& in, detail::State_<double>& state) const {
  using T = typename W::Real;
  const Header& h = header_();
  in.readAs<T>(&state.time, 1);
  state.globalVars.resize(static_cast<std::size_t>(h.NGLBV));
  in.readAs<T>(state.globalVars.data(), state.globalVars.size());

  RecordReader nodal = slice(in, addressHandler_.sizeNND(), W::size, "nodal data");
  parseNodalData_<W>(nodal, nullptr, NodeMapView());

  RecordReader elements = slice(in, addressHandler_.sizeENN(), W::size, "element results");
  parseElementData_<W>(elements, state);
  requireConsumed(elements, "element result");

  // The deletion words are part of every state record with MDLOPT 1 or 2.
  RecordReader deletion = slice(in, deletionWords(h), W::size, "deletion tables");
  parseElementDeletionTable_<W>(deletion, state);
  requireConsumed(deletion, "deletion table");

  if (multiSolverParser_ && *multiSolverParser_) {
    std::size_t k = 0;
    for (const auto& block : **multiSolverParser_) {
      RecordReader share =
          slice(in, static_cast<std::int64_t>(block->stateSize()), W::size, "multi-solver block " + std::to_string(++k));
      if constexpr (std::is_same_v<W, Word4>) {
        // The blocks read 4-byte words into a single-precision state; their
        // fields join this state widened.
        detail::State_<float> part;
        block->parse_(share, part);
        for (auto& field : detail::toDouble(part).fields) state.fields.push_back(std::move(field));
      } else {
        block->parse_(share, state);
      }
      requireConsumed(share, "multi-solver block");
    }
  }

  if (addressHandler_.desHandler()) parseDES_(in, state.desState);

  if (in.remaining() != 0)
    throw std::runtime_error(kClass + "::parseState_: " + std::to_string(in.remaining() / W::size) +
                             " words of " + in.where() + " belong to no known block");
}

template <class W>
void StateParser::parseNodalData_(RecordReader& in, detail::State_<double>* state, const NodeMapView& nodes) const {
  const Header& h = header_();
  const std::int64_t numnp = h.NUMNP;
  // The thermal words are blocks of all nodes each: the temperatures (1 per node
  // for the units digit 1 or 2 of IT, 3 for 3), the heat flux (3 per node for 2
  // and 3), and one mass-scaling word per node for the tens digit 1.
  const std::int64_t digit = h.IT % 10;
  const std::int64_t temperatures = digit == 3 ? 3 : digit > 0 ? 1 : 0;
  const bool heatFlux = digit >= 2;
  const std::int64_t massScaling = h.IT / 10;
  const std::int64_t vectors = 3 * ((h.IU != 0) + (h.IV != 0) + (h.IA != 0));
  requireBlockWords(
      "nodal data", in.size() / wordSize_, numnp * (vectors + temperatures + 3 * heatFlux + massScaling),
      controlWords(
          {{"NUMNP", h.NUMNP}, {"NDIM", h.NDIM}, {"IT", h.IT}, {"IU", h.IU}, {"IV", h.IV}, {"IA", h.IA}}));
  const bool velocity = h.NGLBV > 5;
  if (heatFlux && h.IV != 0 && !velocity)
    throw std::runtime_error(kClass + "::parseNodalData_: two heat-flux blocks (IT = " +
                             std::to_string(h.IT) + " and IV = " + std::to_string(h.IV) + " with NGLBV = " +
                             std::to_string(h.NGLBV) + ") are not supported");

  if (!state) {
    in.take(in.remaining());
    return;
  }
  const auto used = nodes.nodes();
  for (std::int64_t n : used)
    if (n < 1 || n > numnp)
      throw std::runtime_error(kClass + "::parseNodalData_: node number " + std::to_string(n) +
                               " of the mesh lies outside 1.." + std::to_string(numnp));

  // Appends the first `components` of the k words per node of the next block,
  // for the nodes of the mesh in their order.
  const auto addBlock = [&](const char* name, std::int64_t k, std::int64_t components) {
    const char* words = in.take(numnp * k * wordSize_);
    const std::int64_t stride = k * wordSize_;
    detail::Field_<double> f;
    f.entity = EntityType::Node;
    f.name = name;
    f.dimFrom = 0;
    f.dimTo = 3;
    f.rank = 1;
    f.dims.assign(1, static_cast<std::uint64_t>(components));
    const auto count = static_cast<std::int64_t>(used.size());
    f.data = pool_->take(static_cast<std::size_t>(count * components));
    const auto node = [&](std::int64_t i) { return words + (used[static_cast<std::uint64_t>(i)] - 1) * stride; };
    gatherWords<W>(f.data.data(), count, components, node, streamed(count * components));
    streamFence();
    state->addField_(std::move(f));
  };

  if (h.IU != 0) addBlock("DeformedState", 3, 3);
  if (temperatures > 0) addBlock("Temperature", temperatures, 1);  // the first temperature of each node
  if (heatFlux) addBlock("Heat flux", 3, 3);
  if (massScaling > 0) addBlock("Mass scaling", 1, 1);
  if (h.IV != 0) addBlock(velocity ? "Velocity" : "Heat flux", 3, 3);
  if (h.IA != 0) addBlock("Acceleration", 3, 3);
  requireConsumed(in, "nodal data");
}

template <class W>
void StateParser::parseElementDeletionTable_(RecordReader& in, detail::State_<double>& state) const {
  const Header& h = header_();
  const auto add = [&](const char* name, EntityType entity, std::int64_t dimFrom, std::int64_t count) {
    detail::Field_<double> f;
    f.entity = entity;
    f.name = name;
    f.dimFrom = dimFrom;
    f.dimTo = 3;
    f.rank = 1;
    f.dims.assign(1, 1);
    f.data = pool_->take(static_cast<std::size_t>(count));
    in.readAs<typename W::Real>(f.data.data(), f.data.size());
    state.addField_(std::move(f));
  };
  switch (MDLOPT(h)) {
    case 0:
      return;
    case 1:
      add("NODAL_DELETION_TABLE", EntityType::Node, 0, h.NUMNP);
      return;
    case 2:
      if (NEL8(h) > 0) add("NEL8_DELETION_TABLE", EntityType::Cell, 3, NEL8(h));
      if (h.NELT > 0) add("NELT_DELETION_TABLE", EntityType::Cell, 3, h.NELT);
      if (h.NEL4 > 0) add("NEL4_DELETION_TABLE", EntityType::Cell, 2, h.NEL4);
      if (h.NEL2 > 0) add("NEL2_DELETION_TABLE", EntityType::Cell, 1, h.NEL2);
      return;
    default:
      throw std::runtime_error(kClass + "::parseElementDeletionTable_:unknown MDLOPT = '" +
                               std::to_string(MDLOPT(h)) + "'. Abort!");
  }
}

void StateParser::parseDES_(RecordReader& in, std::shared_ptr<DESState>& desState) const {
  const DESHandler& des = *addressHandler_.desHandler();
  if (des.numControlBlocks() != 1)
    throw std::runtime_error(des.blocksUnsupported(
        kName + "::parseDES_:More than one state block is currently not supported!"));
  if (desState) throw std::runtime_error(kName + "::parseDES_:desState already exists. Cannot proceed!");
  const DESControlBlock& block = des.controlBlock(0);
  desState = std::make_shared<DESState>(wordSize_, block);
  const std::int64_t particleBytes = block.NSEV * wordSize_;
  const char* words = in.take(block.NDESE * particleBytes);
  for (std::int64_t p = 0; p < block.NDESE; ++p) desState->addParticle_(words + p * particleBytes);
  if (!desPersistentState_)
    throw std::runtime_error(kName + "::parseDES_:desPersistentState_ not initialized.call addDES() first");
  desState->setNodes(desPersistentState_->nodes());
  desState->setPartIds(desPersistentState_->partIds());
  desState->setRadius(desPersistentState_->radius());
  desState->setMass(desPersistentState_->mass());
  desState->setInertia(desPersistentState_->inertia());
}

template void StateParser::parseState_<Word4>(RecordReader&, detail::State_<double>&) const;
template void StateParser::parseState_<Word8>(RecordReader&, detail::State_<double>&) const;

}  // namespace d3plot
