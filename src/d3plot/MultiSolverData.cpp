/*
 * Turns the definition of an electromagnetics block into one of three block objects, chosen by
 * solver mesh id, and holds the helpers the block kinds share. A call picks the word type, create_
 * tests the id, and the chosen constructor takes its words from one reader. The constructors fix
 * the words per state with outputVarWords; readOutputVars later consumes the same amount from a
 * state record. Both count through components, so a change there moves size and reading together.
 */
#include "d3plot/MultiSolverData.h"

#include <sstream>
#include <stdexcept>

#include "d3plot/Counts.h"
#include "d3plot/DefinitionReader.h"
#include "d3plot/LsDynaCodes.h"
#include "d3plot/MultiSolverDataBem.h"
#include "d3plot/MultiSolverDataFemsterNode.h"
#include "d3plot/MultiSolverDataGeneric.h"
#include "d3plot/Unsupported.h"

namespace d3plot {

namespace lsdyna = korvelqd::io::d3plot::lsdyna;

namespace {

// The factory as its error texts name it; some texts leave the namespace out.
const std::string kName = "CreateEMData";
// Must stay below kName: constants of one source file are initialised in the order of their
// definition.
const std::string kClass = "d3plot::" + kName;

}  // namespace

std::string blockName(const MultiSolverInfo& info) {
  std::ostringstream s;
  s << lsdyna::Int2Id()(info.solverMeshId);
  return s.str();
}

std::unique_ptr<MultiSolverData> CreateEMData::operator()(std::int64_t wordSize, MultiSolverInfo info,
                                                          const char* words, std::int64_t numWords) const {
  return withWordSize(wordSize, [&](auto w) {
    using W = decltype(w);
    // The reader is passed as a callable, so create_ can refuse an id before a reader is built or
    // the block's name looked up.
    return create_<W>(info, [&] { return DefinitionReader<W>(words, numWords, blockName(info)); });
  });
}

std::unique_ptr<MultiSolverData> CreateEMData::operator()(std::int64_t wordSize, MultiSolverInfo info,
                                                          const InputFile& file, std::int64_t position,
                                                          std::int64_t numWords, const StopCheck& stop) const {
  return withWordSize(wordSize, [&](auto w) {
    using W = decltype(w);
    return create_<W>(info, [&] { return DefinitionReader<W>(file, position, numWords, blockName(info), stop); });
  });
}

template <class W, class MakeReader>
std::unique_ptr<MultiSolverData> CreateEMData::create_(MultiSolverInfo info, const MakeReader& makeReader) const {
  const std::uint32_t id = info.solverMeshId;
  // Ids 12 and 13 would fail the range test below as well; testing them first gives them texts of
  // their own.
  if (id == 12)
    throw std::runtime_error(unsupported(kName + "::createAir_: Not yet implemented!",
                                         "Electromagnetic results on the air mesh", "solver mesh id", id));
  if (id == 13)
    throw std::runtime_error(unsupported(kName + "::createAirNode_: Not yet implemented!",
                                         "Electromagnetic results on the nodes of the air mesh",
                                         "solver mesh id", id));
  // Lets through 6 to 11, 14 and 23: 14 is above 11 but is exempted by name, while 5 or 15 throws.
  if ((id < 6 || id > 11) && id != 14 && id != 23)
    throw std::runtime_error(unsupported(kClass + ": Flag '" + std::to_string(id) +
                                             "' is unknown in this context",
                                         "Electromagnetic results of this kind", "solver mesh id", id));
  DefinitionReader<W> reader = makeReader();
  if (id == 14) return std::make_unique<em::MultiSolverDataBem>(info, reader);
  if (id == 23) return std::make_unique<em::MultiSolverDataFemsterNode>(info, reader);
  return std::make_unique<em::MultiSolverDataGeneric>(info, reader);
}

void em::MultiSolverDataEM::printOutputVars_(std::ostream& os) const {
  os << "numOutputVars    = " << numOutputVars_ << '\n' << std::flush;
  os << "ids              = ";
  detail::printIds(os, ids);
  // size() is virtual, so the count comes from the block kind being printed.
  os << "parsedWords      = " << size() << '\n' << std::flush;
}

namespace detail {

std::string blockWhere(const std::string& block) { return kClass + ": block " + block; }

void requireKnownKind(std::int64_t code, const std::string& block) {
  if (!lsdyna::isScalar(code) && !lsdyna::isVector(code))
    throw std::runtime_error(kClass + ": Output variable code '" + std::to_string(code) + "' of block " + block +
                             " is neither a scalar (0 to 999) nor a vector (1000 to 1999)");
}

// Gives 3 for whatever is not a scalar code, so it relies on requireKnownKind having refused codes
// from 2000 up.
std::uint64_t components(std::int64_t code) { return lsdyna::isScalar(code) ? 1 : 3; }

// One scalar and one vector code with a count of 100 give 100 + 300 = 400 words; no codes give 0.
std::int64_t outputVarWords(const std::vector<std::int64_t>& ids, std::int64_t count, const std::string& block) {
  const std::string where = blockWhere(block);
  std::int64_t words = 0;
  for (std::int64_t code : ids)
    words = addCounts(words, mulCounts(static_cast<std::int64_t>(components(code)), count, where), where);
  return words;
}

void printIds(std::ostream& os, const std::vector<std::int64_t>& ids) {
  for (std::int64_t code : ids) {
    os << '\n' << std::flush << '\t';
    lsdyna::writeOutputVar(os, code) << ' ';
  }
  os << '\n' << std::flush;
}

template <class T>
void readOutputVars(RecordReader& in, State_<T>& state, const std::vector<std::int64_t>& ids, std::int64_t count,
                    EntityType entity, std::int64_t dimFrom, UnnamedCode unnamed, const qdcore::WarningSink& warn) {
  for (std::int64_t code : ids) {
    const std::uint64_t k = components(code);
    Field_<T> field;
    // The try block holds just the name lookup, so an error while reading values is not taken for
    // a code without name.
    try {
      field.name = lsdyna::outputVarName(code);
    } catch (const std::exception& e) {
      if (unnamed == UnnamedCode::Fail)
        throw std::runtime_error(
            unsupported(e.what(), "Electromagnetic results of an unknown kind", "code", code));
      warn(e.what());
      // The values must be passed over, or the next code would read them as its own: 100 vectors
      // of float are 100 * 3 * 4 = 1200 bytes.
      in.skip(static_cast<std::int64_t>(static_cast<std::uint64_t>(count) * k * sizeof(T)));
      continue;
    }
    field.entity = entity;
    field.dimFrom = dimFrom;
    field.dimTo = 3;
    // Read before the field is appended, so a read that throws adds no field for this code.
    Field_<T>::read_(in, field, static_cast<std::uint64_t>(count), k);
    state.addField_(std::move(field));
  }
}

// The template's body is in this source file, so the block kinds can link just the precisions
// instantiated here.
template void readOutputVars(RecordReader&, State_<float>&, const std::vector<std::int64_t>&, std::int64_t, EntityType,
                             std::int64_t, UnnamedCode, const qdcore::WarningSink&);
template void readOutputVars(RecordReader&, State_<double>&, const std::vector<std::int64_t>&, std::int64_t, EntityType,
                             std::int64_t, UnnamedCode, const qdcore::WarningSink&);

}  // namespace detail

}  // namespace d3plot
