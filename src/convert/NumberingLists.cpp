/*
 * Writes a database's numbering lists one after another under "/narbs/", each named after its
 * accessor.
 */
#include "convert/NumberingLists.h"

#include <string>
#include <utility>
#include <vector>

#include "d3plot/NARBSData.h"
#include "io/xdmf/Exporter.h"

namespace app {

void writeNumberingLists(const NARBSData& narbs, korvelqd::io::xdmf::Exporter& exporter, std::uint64_t step) {
  // Holds addresses, so no list is copied for the loop.
  const std::pair<const char*, const std::vector<std::int64_t>*> arrays[] = {
      {"NUSERN", &narbs.NUSERN()}, {"NUSERH", &narbs.NUSERH()}, {"NUSERB", &narbs.NUSERB()},
      {"NUSERS", &narbs.NUSERS()}, {"NUSERT", &narbs.NUSERT()}, {"NORDER", &narbs.NORDER()},
      {"NSRMU", &narbs.NSRMU()},   {"NSRMP", &narbs.NSRMP()}};
  for (const auto& [name, values] : arrays) {
    // A skipped list leaves no entry for this step, so fewer than eight may be written.
    if (values->empty()) continue;
    exporter.h5Exporter().writeRawList(exporter.h5BaseName(), std::string("/narbs/") + name, values->data(),
                                       values->size(), step);
  }
}

}  // namespace app
