/*
 * Measures, copies, compacts and prints mesh views held as flat arrays. An entity's nodes start at
 * its address and their count comes from its element type, so no end address is stored. clone and
 * compact_ take over the source's counts, fill a GridCopy's vectors and call point_() last, which
 * makes the copy's view independent of the source arrays.
 */
#include "core/GridProxy.h"

#include <stdexcept>
#include <utility>

namespace korvel::grid::proxy {

std::uint64_t connectivitySize(const GridProxy& p) {
  std::uint64_t n = 0;
  for (std::uint64_t i = 0; i < p.numEntities; ++i)
    n += static_cast<std::uint64_t>(qdcore::grid::numElementNodes(p.elementTypes[i]));
  return n;
}

std::int64_t approxOrder(const GridProxy& p) {
  if (isEmpty(p)) return 0;
  const std::int64_t order = qdcore::grid::elementApproxOrder(p.elementTypes[0]);
  for (std::uint64_t i = 1; i < p.numEntities; ++i)
    if (qdcore::grid::elementApproxOrder(p.elementTypes[i]) != order)
      throw std::runtime_error("korvel::grid::proxy::approxOrder: Different approx. orders detected!");
  return order;
}

}  // namespace korvel::grid::proxy

namespace korvel::grid::proxy {

namespace {

// End of the last entity's nodes in the connectivity.
std::uint64_t connectivityEnd(const GridProxy& p) {
  // Without this test numEntities - 1 would wrap around for an empty view.
  if (isEmpty(p)) return 0;
  const std::uint64_t last = p.numEntities - 1;
  // With addresses 4 and 8 and four-node cells this gives 12, while connectivitySize gives 8:
  // entries before the first entity count here. The last entity must reach furthest into the
  // connectivity.
  return p.addresses[last] +
         static_cast<std::uint64_t>(qdcore::grid::numElementNodes(p.elementTypes[last]));
}

}  // namespace

// Must follow the last change to the vectors, since growing one can move its storage. Empty
// vectors become null pointers.
void GridCopy::point_() {
  proxy_.coordinates = coordinates_.empty() ? nullptr : coordinates_.data();
  proxy_.elementTypes = types_.empty() ? nullptr : types_.data();
  proxy_.addresses = addresses_.empty() ? nullptr : addresses_.data();
  proxy_.connectivity = connectivity_.empty() ? nullptr : connectivity_.data();
}

void clone(const GridProxy& p, std::unique_ptr<GridCopy>& out) {
  auto copy = std::make_unique<GridCopy>();
  copy->proxy_ = p;
  // An empty view skips the array reads, and point_() then sets the copied pointers to null;
  // numNodes keeps its value.
  if (!isEmpty(p)) {
    copy->coordinates_.assign(p.coordinates, p.coordinates + p.numNodes * p.dimWorld);
    copy->types_.assign(p.elementTypes, p.elementTypes + p.numEntities);
    copy->addresses_.assign(p.addresses, p.addresses + p.numEntities);
    copy->connectivity_.assign(p.connectivity, p.connectivity + connectivityEnd(p));
  }
  copy->point_();
  // Replaced only once the copy is complete: an exception before this leaves the old copy in
  // place.
  out = std::move(copy);
}

void release(std::unique_ptr<GridCopy>& out) {
  out.reset();
}

std::unique_ptr<GridCopy> compact_(const GridProxy& p) {
  if (isEmpty(p)) return nullptr;
  const std::uint64_t first = p.addresses[0];
  const std::uint64_t end = connectivityEnd(p);
  constexpr std::uint64_t unused = ~std::uint64_t{0};
  std::vector<std::uint64_t> newIndex(p.numNodes, unused);
  for (std::uint64_t i = 0; i < p.numEntities; ++i)
    for (std::uint64_t node : entityNodes(i, p)) newIndex[node] = 0;
  std::uint64_t used = 0;
  // Turns the marks into new indices: with five nodes of which 1, 3 and 4 are used, newIndex
  // becomes unused, 0, unused, 1, 2 and used ends at 3.
  for (std::uint64_t& n : newIndex)
    if (n != unused) n = used++;
  if (used == p.numNodes) return nullptr;

  auto copy = std::make_unique<GridCopy>();
  copy->proxy_ = p;
  copy->proxy_.numNodes = used;
  copy->coordinates_.reserve(used * p.dimWorld);
  for (std::uint64_t k = 0; k < p.numNodes; ++k)
    if (newIndex[k] != unused) {
      const auto xyz = nodeCoordinates(k, p);
      copy->coordinates_.insert(copy->coordinates_.end(), xyz.begin(), xyz.end());
    }
  copy->types_.assign(p.elementTypes, p.elementTypes + p.numEntities);
  copy->addresses_.resize(p.numEntities);
  copy->connectivity_.assign(end - first, 0);
  for (std::uint64_t i = 0; i < p.numEntities; ++i) {
    // Addresses 4 and 8 become 0 and 4, matching a connectivity that starts at the first entity;
    // no address may be below the first.
    copy->addresses_[i] = p.addresses[i] - first;
    std::uint64_t at = copy->addresses_[i];
    for (std::uint64_t node : entityNodes(i, p)) copy->connectivity_[at++] = newIndex[node];
  }
  copy->point_();
  return copy;
}

}  // namespace korvel::grid::proxy

std::ostream& operator<<(std::ostream& os, const GridProxy& p) {
  using namespace korvel::grid::proxy;
  os << "GRID-INTERFACE:\n"
     << "  dimWorld    = " << p.dimWorld << "\n"
     << "  dimMesh     = " << p.dimMesh << "\n"
     << "  numEntities = " << p.numEntities << "\n"
     << "  numNodes    = " << p.numNodes << "\n"
     << "  approxOrder = ";
  // Looked for beforehand because approxOrder throws on mixed orders, which would cut the listing
  // short.
  bool mixed = false;
  for (std::uint64_t i = 1; i < p.numEntities && !mixed; ++i)
    mixed = qdcore::grid::elementApproxOrder(p.elementTypes[i]) !=
            qdcore::grid::elementApproxOrder(p.elementTypes[0]);
  if (mixed)
    os << "mixed";
  else
    os << approxOrder(p);
  os << "\n  address     = " << static_cast<const void*>(&p) << "\n";
  os << "GRID-INTERFACE (MESH):\n";
  // The clone of an empty view can count nodes but have null coordinates, so the pointer is tested
  // too.
  for (std::uint64_t k = 0; k < p.numNodes && p.coordinates; ++k) {
    os << "  " << k << ":";
    for (double x : nodeCoordinates(k, p)) os << " " << x;
    os << "\n";
  }
  os << "GRID-INTERFACE (ETYPES):\n";
  for (std::uint64_t i = 0; i < p.numEntities; ++i)
    os << "  " << i << ": " << elementType(i, p) << "\n";
  os << "GRID-INTERFACE (ADDRESSES):\n";
  for (std::uint64_t i = 0; i < p.numEntities; ++i) os << "  " << i << ": " << p.addresses[i] << "\n";
  os << "GRID-INTERFACE (CONNECTIVITY):\n";
  for (std::uint64_t i = 0; i < p.numEntities; ++i) {
    os << "  " << i << ":";
    for (std::uint64_t node : entityNodes(i, p)) os << " " << node;
    os << "\n";
  }
  return os;
}
