#pragma once
// One result block of another LS-DYNA solver in a d3plot database: its
// definition in the root and its share of every state record. Only the
// electromagnetics family is read (d3plot::CreateEMData).
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/Warnings.h"
#include "d3plot/DefinitionReader.h"
#include "d3plot/FileAccess.h"
#include "d3plot/MultiSolverInfo.h"
#include "d3plot/RecordReader.h"
#include "d3plot/State.h"

namespace d3plot {

class MultiSolverData {
 public:
  MultiSolverData() = default;
  virtual ~MultiSolverData() = default;
  MultiSolverData(const MultiSolverData&) = delete;
  MultiSolverData& operator=(const MultiSolverData&) = delete;

  virtual MultiSolverInfo info() const = 0;
  virtual std::ostream& print(std::ostream& os) const = 0;
  // Words of the definition after the block's flag word.
  virtual std::int64_t size() const = 0;
  // Words the block adds to every state record.
  virtual std::uint64_t stateSize() const = 0;
  virtual std::int64_t numOutputVars() const = 0;
  // Output variable code `index`; std::out_of_range beyond the last.
  virtual std::int64_t outputVar(std::uint64_t index) const = 0;

  // Reads the block's share of one state; `in` holds exactly stateSize()
  // words of the database's precision. The fields are appended to the state.
  virtual void parse_(RecordReader& in, detail::State_<float>& state) const = 0;
  virtual void parse_(RecordReader& in, detail::State_<double>& state) const = 0;

  // Output of the block's own, for a block that was given somewhere to write
  // it (the boundary-element surface): every exported step, then the end of
  // the output (documents completed), then the list of the files written.
  virtual void applyContext(std::uint64_t step, const detail::State_<double>& state) = 0;
  virtual void finishOutput() = 0;
  virtual std::ostream& printOutputFiles(std::ostream& os) const = 0;
};

namespace em {

// What every electromagnetics block holds: its identity, its output variable
// codes and its words per state. The three output operations do nothing
// unless a kind has an output of its own.
class MultiSolverDataEM : public MultiSolverData {
 public:
  MultiSolverInfo info() const override { return info_; }
  std::uint64_t stateSize() const override { return static_cast<std::uint64_t>(stateWords_); }
  std::int64_t numOutputVars() const override { return numOutputVars_; }
  std::int64_t outputVar(std::uint64_t index) const override { return ids.at(index); }
  void applyContext(std::uint64_t, const detail::State_<double>&) override {}
  void finishOutput() override {}
  std::ostream& printOutputFiles(std::ostream& os) const override { return os; }

  MultiSolverInfo info_;
  std::int64_t numOutputVars_ = 0;
  std::vector<std::int64_t> ids;

 protected:
  explicit MultiSolverDataEM(MultiSolverInfo info) : info_(info) {}
  // The dump lines of numOutputVars, ids and parsedWords of the generic and node blocks.
  void printOutputVars_(std::ostream& os) const;

  std::int64_t stateWords_ = 0;  // set by the kind's constructor
  qdcore::WarningSink warn_;     // codes without name that parse_ passes over
};

}  // namespace em

// Makes the block of an electromagnetics solver mesh from its definition:
// `numWords` words of `wordSize` bytes from the first word after the flag
// (4 selects 4-byte words, any other value 8-byte words). Solver mesh ids 6 to
// 11 make a generic block, 14 a boundary-element block, 23 a node block; any
// other id throws. So does a definition that does not fit the words given, a
// negative count, or an output variable code outside 0 to 1999.
class CreateEMData {
 public:
  std::unique_ptr<MultiSolverData> operator()(std::int64_t wordSize, MultiSolverInfo info, const char* words,
                                              std::int64_t numWords) const;
  // The same from the `numWords` words of `file` from word `position`, read
  // as the definition's counts ask for them; `stop`, when given, is asked
  // between the pieces of a long list.
  std::unique_ptr<MultiSolverData> operator()(std::int64_t wordSize, MultiSolverInfo info, const InputFile& file,
                                              std::int64_t position, std::int64_t numWords,
                                              const StopCheck& stop) const;

 private:
  template <class W, class MakeReader>
  std::unique_ptr<MultiSolverData> create_(MultiSolverInfo info, const MakeReader& makeReader) const;
};

// The name of the block's solver mesh for error texts ("EM_FEMSTER_BEM").
std::string blockName(const MultiSolverInfo& info);

namespace detail {

// "d3plot::CreateEMData: block <block>", the start of the texts about a block's definition.
std::string blockWhere(const std::string& block);

// A code must be a scalar or vector code (0 to 1999); `block` names the
// block in the error text.
void requireKnownKind(std::int64_t code, const std::string& block);

// The `count` output variable codes that follow in `words`, each piece
// checked with requireKnownKind before the next is read.
template <class W>
std::vector<std::int64_t> readCodes(DefinitionReader<W>& words, std::int64_t count) {
  return words.integers(count, 1, [&words](std::int64_t, std::int64_t code) { requireKnownKind(code, words.block()); });
}

// Words per state of the output variables: sum of (vector ? 3 : 1) x count
// over `ids`, checked against overflow.
std::int64_t outputVarWords(const std::vector<std::int64_t>& ids, std::int64_t count, const std::string& block);

// The dump lines of the codes: a line end, a tab, the name and a blank for
// each, then a line end.
void printIds(std::ostream& os, const std::vector<std::int64_t>& ids);

// Components per entity of a code: 1 for a scalar code, 3 otherwise.
std::uint64_t components(std::int64_t code);

// How a block treats a code that has no name.
enum class UnnamedCode { Skip, Fail };

// Reads, for each code of `ids` in order, count x components values into a
// new field named after the code and appends it to the state. With Skip, a
// code without name is a warning to `warn` and its values are passed over;
// with Fail its error propagates.
template <class T>
void readOutputVars(RecordReader& in, State_<T>& state, const std::vector<std::int64_t>& ids, std::int64_t count,
                    EntityType entity, std::int64_t dimFrom, UnnamedCode unnamed, const qdcore::WarningSink& warn);

}  // namespace detail

}  // namespace d3plot
