// What the boundary-element block hands to its sink: the surface as a grid
// with the part of each element, and per step the surface fields of the state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BemBlock.h"
#include "ScratchFiles.h"
#include "d3plot/MultiSolverDataBem.h"
#include "d3plot/SurfaceSink.h"

namespace {

using d3plot::detail::Field;
using d3plot::detail::State;
using d3plot::em::BemSurface;
using d3plot::em::MultiSolverDataBem;
using scratch::errorOf;
using testing::ElementsAre;

// What the block handed over, as copies taken at the call.
struct Record {
  // Connectivity is one flat list of node positions; addresses[i] is where element i starts in it.
  std::vector<std::uint64_t> connectivity, addresses;
  std::vector<qdcore::grid::ElementType> types;
  std::vector<double> coordinates;
  std::vector<std::int64_t> parts;
  std::uint64_t dimWorld = 0, dimMesh = 0, numNodes = 0, numEntities = 0;
  // One entry per call in the order received, so a test can compare order as well as content.
  std::vector<std::string> calls;
  // When set, setSurface throws after logging its call, which leaves the attempt visible in the
  // record.
  bool refuse = false;
};

class RecordingSink : public d3plot::em::SurfaceSink {
 public:
  explicit RecordingSink(Record& r) : r_(r) {}
  // Logs the moment the owner lets go of the sink. It writes through the reference, so the Record
  // must still be alive then.
  ~RecordingSink() override { r_.calls.push_back("destroyed"); }
  void setSurface(const BemSurface& s) override {
    r_.calls.push_back("surface");
    if (r_.refuse) throw std::runtime_error("refused");
    const GridProxy& g = s.grid;
    r_.dimWorld = g.dimWorld;
    r_.dimMesh = g.dimMesh;
    r_.numNodes = g.numNodes;
    r_.numEntities = g.numEntities;
    // Three values per node, x y z in turn.
    r_.coordinates.assign(g.coordinates, g.coordinates + 3 * g.numNodes);
    r_.types.assign(g.elementTypes, g.elementTypes + g.numEntities);
    r_.addresses.assign(g.addresses, g.addresses + g.numEntities);
    // Without elements both back() calls below would be undefined, so connectivity then stays
    // empty.
    if (g.numEntities > 0) {
      const bool triangle = r_.types.back() == qdcore::grid::ElementType::Tria3;
      // The length is derived from the last element: its start plus its own node count. With
      // starts 0 and 3 and a quadrilateral last, that is 3 + 4 = 7 entries.
      r_.connectivity.assign(g.connectivity, g.connectivity + r_.addresses.back() + (triangle ? 3 : 4));
    }
    r_.parts = s.elementParts;
  }
  void writeStep(std::uint64_t step, double time, const std::vector<const Field*>& fields) override {
    std::ostringstream call;
    call << "step " << step << " t=" << time << ":";
    // Each field shows as name(value count), so a dropped, reordered or resized field changes the
    // text.
    for (const Field* f : fields) call << " " << f->name << "(" << f->data.size() << ")";
    r_.calls.push_back(call.str());
  }
  void finish() override { r_.calls.push_back("finish"); }
  std::ostream& printFiles(std::ostream& os) const override { return os << "  -- files\n"; }

 private:
  Record& r_;
};

// A cell field of one component whose values are all 1; only its name and size matter to these
// tests.
Field field(const std::string& name, std::size_t values) {
  Field f;
  f.name = name;
  f.entity = EntityType::Cell;
  f.dims = {1};
  f.data.assign(values, 1.0);
  return f;
}

State stateWith(double time, std::vector<Field> fields) {
  State s;
  s.time = time;
  for (auto& f : fields) s.addField_(std::move(f));
  return s;
}

// The cast to a reference throws std::bad_cast if the decoder made another kind of block, so a
// wrong type fails the test.
MultiSolverDataBem& bem(const std::unique_ptr<d3plot::MultiSolverData>& block) {
  return dynamic_cast<MultiSolverDataBem&>(*block);
}

}  // namespace

TEST(BemSurfaceSink, GetsTheSurfaceGridAndThePartOfEachElement) {
  Record r;  // outlives the block, whose sink records into it
  auto block = bemblock::decode(bemblock::surface());
  bem(block).setSink(std::make_unique<RecordingSink>(r));
  EXPECT_EQ(r.dimWorld, 3u);
  EXPECT_EQ(r.dimMesh, 2u);
  EXPECT_EQ(r.numNodes, 5u);
  EXPECT_EQ(r.numEntities, 2u);
  EXPECT_THAT(r.coordinates, ElementsAre(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0));
  // A repeated last node makes a triangle; node positions count from 0.
  EXPECT_THAT(r.types, ElementsAre(qdcore::grid::ElementType::Tria3, qdcore::grid::ElementType::Quad4));
  // The triangle takes three entries, not the four words of its record, so the quadrilateral
  // starts at 3.
  EXPECT_THAT(r.addresses, ElementsAre(0, 3));
  // The quadrilateral's nodes 2, 5, 3, 4 become 1, 4, 2, 3.
  EXPECT_THAT(r.connectivity, ElementsAre(0, 1, 2, 1, 4, 2, 3));
  EXPECT_THAT(r.parts, ElementsAre(2, 1));
}

TEST(BemSurfaceSink, GetsEveryStepWithTheSurfaceFieldsOnly) {
  Record r;  // outlives the block, whose sink records into it
  auto block = bemblock::decode(bemblock::surface());
  bem(block).setSink(std::make_unique<RecordingSink>(r));
  // The same step comes twice on purpose. Velocity must be left out, while MyD3PL_Surface_x must
  // pass although the surface name sits in its middle, so a match on the start of the name would
  // fail here.
  for (std::uint64_t step : {4, 4})
    block->applyContext(step, stateWith(0.5, {field("Velocity", 15), field("D3PL_Surface_current", 6),
                                              field("MyD3PL_Surface_x", 2)}));
  block->finishOutput();
  std::ostringstream list;
  block->printOutputFiles(list);
  EXPECT_EQ(list.str(), "  -- files\n");
  // Destroys the block now, so that "destroyed" is in the record before it is compared.
  block.reset();
  // The block passes every step on; taking a step once is the sink's business.
  EXPECT_THAT(r.calls, ElementsAre("surface", "step 4 t=0.5: D3PL_Surface_current(6) MyD3PL_Surface_x(2)",
                                   "step 4 t=0.5: D3PL_Surface_current(6) MyD3PL_Surface_x(2)", "finish",
                                   "destroyed"));
}

TEST(BemSurfaceSink, ARefusingSinkIsNotKept) {
  Record kept, refusing, none;
  auto block = bemblock::decode(bemblock::surface());
  bem(block).setSink(std::make_unique<RecordingSink>(kept));
  refusing.refuse = true;
  // The exception must leave the block as it was: the new sink is destroyed and the earlier one
  // stays in use, as the next step shows.
  EXPECT_EQ(errorOf([&] { bem(block).setSink(std::make_unique<RecordingSink>(refusing)); }), "refused");
  EXPECT_THAT(refusing.calls, ElementsAre("surface", "destroyed"));
  block->applyContext(1, stateWith(1.0, {}));
  // No "destroyed" entry here, since the block still holds this sink.
  EXPECT_THAT(kept.calls, ElementsAre("surface", "step 1 t=1:"));

  // Without a sink the block has nowhere to write.
  auto bare = bemblock::decode(bemblock::surface());
  // The same refusal on a block that never had a sink must leave it without one.
  none.refuse = true;
  EXPECT_EQ(errorOf([&] { bem(bare).setSink(std::make_unique<RecordingSink>(none)); }), "refused");
  EXPECT_EQ(errorOf([&] { bare->applyContext(0, stateWith(0.0, {})); }),
            "korvelqd::io::d3plot::em::MultiSolverDataBem::applyContext: Exporter has not been initialized!");
  std::ostringstream list;
  EXPECT_EQ(errorOf([&] { bare->printOutputFiles(list); }),
            "korvelqd::io::d3plot::em::MultiSolverDataBem::printOutputFiles: Exporter has not been initialized!");
  bare->finishOutput();  // nothing to end
}
