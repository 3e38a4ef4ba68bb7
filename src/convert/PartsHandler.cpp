/*
 * Builds, for each dimension from 0 to 3 that has cells, a list of per-cell arrays: entry 0 holds
 * the part ids, the later ones mark the cells of one part. The constructors settle names and ids
 * first, then hand them to initForDim_, which with arbitrary numbering checks the cells' part
 * numbers and stores the list of the dimension. The arrays themselves are computed in data() from
 * the part numbers that stay in the grids, so those numbers must not change while the handler is
 * in use.
 */
#include "convert/PartsHandler.h"

#include <stdexcept>

#include "d3plot/NARBSData.h"
#include "d3plot/TitleHandler.h"
#include "convert/Grids.h"

namespace {

// Part id of an internal part number: NSRMU's entry with arbitrary numbering,
// else the number itself.
std::int64_t partIdOf(std::uint64_t internal, const std::vector<std::int64_t>* nsrmu) {
  // A null list means that no arbitrary numbering applies, so no upper bound is checked here.
  if (!nsrmu) return static_cast<std::int64_t>(internal);
  if (internal < 1 || internal > nsrmu->size())
    throw std::out_of_range("PartsHandler::initForDim_:Part number " + std::to_string(internal) +
                            " is outside 1 to " + std::to_string(nsrmu->size()));
  return (*nsrmu)[internal - 1];
}

// Internal part number of a part-title id. LS-DYNA writes the user's part id
// there: with arbitrary numbering it is looked up in NSRMU (`byPartId`, the
// first position of each part id, from 1); an id that NSRMU does not hold, or
// any id without arbitrary numbering, is the internal number.
std::uint64_t internalNumberOf(std::int64_t titleId, const std::unordered_map<std::int64_t, std::uint64_t>& byPartId) {
  // With NSRMU {10, 20}, title id 20 gives 2, while title id 1 is not in the list and gives 1.
  if (const auto it = byPartId.find(titleId); it != byPartId.end()) return it->second;
  if (titleId < 1)
    throw std::out_of_range("PartsHandler::PartsHandler:Part title id " + std::to_string(titleId) +
                            " names no part");
  return static_cast<std::uint64_t>(titleId);
}

}  // namespace

PartsHandler::PartsHandler(const TitleHandler& titleHandler, const app::Grids& grids, const NARBSData& narbsData)
    : PartsHandler(titleHandler, grids, &narbsData.NSRMU()) {}

PartsHandler::PartsHandler(const TitleHandler& titleHandler, const app::Grids& grids)
    : PartsHandler(titleHandler, grids, nullptr) {}

PartsHandler::PartsHandler(const TitleHandler& titleHandler, const app::Grids& grids,
                           const std::vector<std::int64_t>* nsrmu) {
  // Names by internal part number; the first title of a part wins. The number
  // in a name is the title's position in the list.
  std::unordered_map<std::int64_t, std::uint64_t> byPartId;
  // emplace keeps an existing key, so NSRMU {10, 20, 10} maps 10 to 1 and 20 to 2.
  if (nsrmu)
    for (std::size_t k = 0; k < nsrmu->size(); ++k) byPartId.emplace((*nsrmu)[k], k + 1);
  Names names;
  for (std::size_t m = 0; m < titleHandler.numPartTitles(); ++m) {
    const std::string& title = titleHandler.partTitleAt(m);
    std::string name = "Part" + std::to_string(m + 1);
    if (!title.empty()) name += "(" + title + ")";
    names.emplace(internalNumberOf(titleHandler.partIdAt(m), byPartId), std::move(name));
  }
  // With arbitrary numbering, partIdOf throws here for a title whose number lies beyond NSRMU, so
  // construction fails even if no cell uses that part.
  for (const auto& [internal, name] : names) partInfo_.insert(internal, name, partIdOf(internal, nsrmu));
  for (std::uint64_t d : {3, 2, 1, 0}) initForDim_(d, grids, names, nsrmu);
}

void PartsHandler::initForDim_(std::uint64_t d, const app::Grids& grids, const Names& names,
                               const std::vector<std::int64_t>* nsrmu) {
  // The slot stays empty, which is what hasDim() reports as false.
  if (grids.numMaterials(d) == 0) return;
  Entries entries;
  entries.cells = &*grids.cellMaterials(d);
  entries.materials = *grids.materials(d);
  if (nsrmu) {
    // Every cell's number is checked, in cell order.
    for (const std::uint64_t mat : *entries.cells) partIdOf(mat, nsrmu);
    // A filler for index 0 lets an internal number index the list directly: NSRMU {10, 20} gives
    // {0, 10, 20}, and part 2 reads 20. It also keeps the list non-empty, which data() takes as
    // the sign of arbitrary numbering.
    entries.partIds.push_back(0.0);
    for (const std::int64_t id : *nsrmu) entries.partIds.push_back(static_cast<double>(id));
  }
  entries.names.reserve(entries.materials.size() + 1);
  entries.names.push_back(partIdFieldName());
  for (const std::uint64_t mat : entries.materials) {
    const auto named = names.find(mat);
    entries.names.push_back(named != names.end() ? named->second : "Part" + std::to_string(mat));
  }
  parts_.at(d) = std::move(entries);
}

bool PartsHandler::hasDim(std::uint64_t d) const { return parts_.at(d).has_value(); }

const PartsHandler::Entries& PartsHandler::entries_(std::uint64_t d, const char* where) const {
  const auto& list = parts_.at(d);
  // A d above 3 has already thrown out_of_range in at(); this error is for a valid dimension
  // without cells.
  if (!list) throw std::runtime_error(std::string("PartsHandler::") + where + "(): No data available for dim = " +
                                      std::to_string(d));
  return *list;
}

std::uint64_t PartsHandler::size(std::uint64_t d) const { return entries_(d, "size").names.size(); }

const std::string& PartsHandler::name(std::uint64_t d, std::uint64_t i) const {
  return entries_(d, "name").names.at(i);
}

std::vector<double> PartsHandler::data(std::uint64_t d, std::uint64_t i) const {
  std::vector<double> values;
  data(d, i, values);
  return values;
}

void PartsHandler::data(std::uint64_t d, std::uint64_t i, std::vector<double>& values) const {
  const Entries& e = entries_(d, "data");
  if (i >= e.names.size())
    throw std::out_of_range("PartsHandler::data(): No entry " + std::to_string(i) + " for dim = " +
                            std::to_string(d));
  const std::vector<std::uint64_t>& cells = *e.cells;
  values.resize(cells.size());
  if (i == 0) {
    if (e.partIds.empty())
      for (std::size_t k = 0; k < cells.size(); ++k)
        values[k] = static_cast<double>(static_cast<std::int64_t>(cells[k]));
    else
      for (std::size_t k = 0; k < cells.size(); ++k) values[k] = e.partIds[cells[k]];
    return;
  }
  // Entry 0 is the part id, so part entries are shifted by one: with materials {2, 5}, entry 2 is
  // part 5, and cells {5, 2, 5} give 1, 0, 1.
  const std::uint64_t mat = e.materials[i - 1];
  for (std::size_t k = 0; k < cells.size(); ++k) values[k] = cells[k] == mat ? 1.0 : 0.0;
}

std::ostream& operator<<(std::ostream& os, const PartsHandler& parts) {
  std::vector<double> values;
  for (std::uint64_t d = 0; d < 4; ++d) {
    os << "Dim = " << d;
    if (!parts.hasDim(d)) {
      os << ": (EMPTY)" << std::endl;
      continue;
    }
    os << std::endl;
    for (std::uint64_t i = 0; i < parts.size(d); ++i) {
      parts.data(d, i, values);
      os << "name: " << parts.name(d, i) << ", ids = ";
      for (const double v : values) os << v << "  ";
      os << std::endl;
    }
  }
  return os;
}
