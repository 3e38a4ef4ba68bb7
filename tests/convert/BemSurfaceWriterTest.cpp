// The boundary-element surface writer: the surface grid, its part fields and
// the "D3PL_Surface" fields of every exported step, as HDF5 and XDMF.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert/BemSurfaceWriter.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/MultiSolverDataBem.h"
#include "d3plot/MultiSolverParser.h"
#include "d3plot/StateParser.h"
#include "io/H5TestSupport.h"
#include "io/XdmfTestSupport.h"
#include "core/ExportContext.h"
#include "core/Warnings.h"
#include "d3plot/BemBlock.h"
#include "d3plot/ScratchFiles.h"
#include "support/D3plotWriter.h"

namespace {

namespace fs = std::filesystem;
using d3plot::detail::State;
using fixture::D3plotWriter;
using scratch::errorOf;
using testing::ElementsAre;
using testing::HasSubstr;

// Internal parts 1 and 2 get the user numbers 101 and 102, so the tests can tell which of the two
// ends up in the PartID field. The names become the names of the part fields.
PartInfo twoParts() {
  PartInfo p;
  p.insert(1, "Part1(Steel)", 101);
  p.insert(2, "Part2", 102);
  return p;
}

ExportContext context(const fs::path& base, ExportMode mode) {
  return ExportContext(base.string(), mode, RunInfo{"vexmora test", "host", "user", "2024-01-01 12:00:00"}, twoParts());
}

using bemblock::surface;

// Gives a word of a state a number of its own as long as word stays below 1000: state 1, word 15
// is 1015. The numbers used here are small whole numbers, exact in 4-byte floats too, so both word
// sizes compare without a tolerance.
double value(int state, int word) { return state * 1000.0 + word; }

std::vector<double> block(int state, int first, int count) {
  std::vector<double> v;
  for (int k = 0; k < count; ++k) v.push_back(value(state, first + k));
  return v;
}

// A shell model with the surface, a generic block with the surface magnetic
// field on two cells, and a node block with the surface Lorentz force on its
// three nodes (which the surface of five nodes cannot show).
D3plotWriter model(int ws, int numStates) {
  D3plotWriter w(ws);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  w.model.shells = {{{1, 2, 3, 3}, 1}};
  w.model.multiSolver = {fixture::emBem(surface()), fixture::emGeneric(11, 2, 9, 2, 0, {1019}),
                         fixture::emNode(3, {1, 2, 3}, {1020})};
  // The three blocks of a state start at words 0, 100 and 200, so their ranges do not overlap and
  // a value read back shows which block it came from.
  for (int s = 0; s < numStates; ++s) {
    fixture::State st;
    st.time = 0.25 * (s + 1);
    st.globals.assign(6, 0.0);
    st.displacements = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    // Surface: 15 displacement words, 6 current words, 2 scalar words.
    st.multiSolver = {block(s, 0, 23), block(s, 100, 6), block(s, 200, 9)};
    w.states.push_back(st);
  }
  return w;
}

// Opens a written database with the chain of readers. The members are initialized in the order of
// their declaration, and each step uses earlier ones: the header gives the word size for the
// files, and both lead to the addresses and the state parser. Reordering the declarations would
// use readers before they exist.
struct Database {
  explicit Database(const fs::path& root)
      : header(root),
        files(root, header.wordSize()),
        address(header.header(), header.extraHeader(), header.desHandler()),
        parser(std::make_unique<d3plot::MultiSolverParser>(files, address)),
        states(files, address, &parser) {}
  d3plot::HeaderParser header;
  FileHandler files;
  AddressHandler address;
  // The state parser gets the address of this pointer. Resetting it destroys the solver blocks and
  // with them the surface writers, which is how a test completes the output while the rest of the
  // database stays open.
  std::unique_ptr<d3plot::MultiSolverParser> parser;
  d3plot::StateParser states;
};

// The data items of a document by attribute name, in document order.
void collect(const xdmftest::Element& e, std::vector<std::pair<std::string, std::string>>& out) {
  // An element comes before its children, and the text kept is the reference to the data, not the
  // data itself.
  if (e.name == "Attribute") out.emplace_back(e.attr("Name"), e.one("DataItem").text);
  for (const auto& c : e.children) collect(*c, out);
}

class BemOutput : public testing::TestWithParam<int> {
 protected:
  fixture::TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(WordSizes, BemOutput, testing::Values(4, 8),
                         [](const auto& info) { return "W" + std::to_string(info.param); });

}  // namespace

TEST_P(BemOutput, WritesEveryStepOnceWithGridAndPartsLinkedToTheFirst) {
  model(GetParam(), 3).write(dir.path() / "d3plot");
  Database db(dir.path() / "d3plot");
  ASSERT_EQ(db.parser->size(), 3u);
  const fs::path base = dir.path() / "model";
  std::ostringstream warned;
  // Gives the blocks their writers and sends warnings to the stream, which is declared before this
  // call and must outlive the export.
  app::attachSurfaceWriters(*db.parser, context(base, ExportMode::Temporal | ExportMode::SingleFile),
                            qdcore::WarningSink(warned));

  // As the driver does: every step of every mesh (here two), step indices from 2 on.
  std::vector<std::int64_t> nodes = {1, 2, 3};
  const NodeMapView view{nodes.data(), nodes.size(), nodes.size()};
  testing::internal::CaptureStderr();
  // The writers see the steps as 2, 3, 4, 2, 3, 4. The second round must add nothing, so the
  // document is expected to hold three grids, not six.
  for (int mesh = 0; mesh < 2; ++mesh)
    for (int s = 0; s < 3; ++s) {
      const State state = db.states.readState(db.states.locate(s), view);
      db.states.applyContext(static_cast<std::uint64_t>(s + 2), state);
    }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the warnings go to the writers' sink";
  const std::string warnings = warned.str();
  std::ostringstream list;
  // The list has to be taken before the reset below, which destroys the blocks that print it.
  for (const auto& b : *db.parser) b->printOutputFiles(list);
  db.parser.reset();  // completes the document

  const fs::path doc = dir.path() / "model_bem.23.xdmf";
  EXPECT_EQ(list.str(), "  -- " + doc.string() + "\n  -- " + (dir.path() / "model_bem").string() + ".h5\n");
  EXPECT_EQ(xdmftest::xmllintErrors(doc), "");
  xdmftest::expectReferencesResolve(doc);

  const auto root = xdmftest::parse(doc);
  const auto& collection = root->one("Domain").one("Grid");
  const auto steps = collection.all("Grid");
  ASSERT_EQ(steps.size(), 3u) << "each step once, whatever the number of meshes";
  std::vector<std::pair<std::string, std::string>> items;
  collect(*steps[1], items);
  std::vector<std::string> names;
  for (const auto& [name, ref] : items) names.push_back(name);
  EXPECT_THAT(names, ElementsAre("PartID", "Part1(Steel)", "Part2", "D3PL_Surface_Displacement", "D3PL_Surface_current",
                                 "D3PL_Surface_magnetic_field"));
  EXPECT_THAT(warnings,
              HasSubstr("(WW) korvelqd::io::d3plot::em::MultiSolverDataBem::exportState_: Field "
                        "'D3PL_Surface_Lorentz_force' holds 9 values, the boundary-element surface needs 15"));

  const h5test::Reader h5(dir.path() / "model_bem.h5");
  // A reference has the form file:path, and the part after the colon is the path inside the HDF5
  // file. HDF5 converts to double while reading, so the same checks serve 4-byte and 8-byte data.
  const auto dataset = [&](std::size_t k) {
    const std::string& ref = items[k].second;
    return h5.read<double>(ref.substr(ref.find(':') + 1), H5T_NATIVE_DOUBLE);
  };
  // The first cell belongs to part 2 and the second to part 1, written as the user numbers 102 and
  // 101. The two part fields are masks over the same cells: Part1 is 0, 1 and Part2 is 1, 0.
  EXPECT_EQ(dataset(0), (std::vector<double>{102, 101}));
  EXPECT_EQ(dataset(1), (std::vector<double>{0, 1}));
  EXPECT_EQ(dataset(2), (std::vector<double>{1, 0}));
  // steps[1] is state 1, so the displacement runs from 1000 to 1014, the current from 1015 to 1020
  // and the magnetic field, from the generic block, from 1100 to 1105.
  EXPECT_EQ(dataset(3), block(1, 0, 15));
  EXPECT_EQ(dataset(4), block(1, 15, 6));
  EXPECT_EQ(dataset(5), block(1, 100, 6));
  // The grid and the part fields are written at the first step, linked at the later ones.
  for (const char* later : {"/step3", "/step4"}) {
    EXPECT_EQ(h5.softTarget(std::string(later) + "/grid23"), "/step2/grid23");
    for (const char* part : {"PartID", "Part1(Steel)", "Part2"})
      EXPECT_EQ(h5.softTarget(std::string(later) + "/fields23/cell/scalar/" + part),
                std::string("/step2/fields23/cell/scalar/") + part);
  }
  // The surface fields change with time, so a later step has to hold its own dataset; a hard link
  // is what HDF5 reports for an object stored there.
  EXPECT_EQ(h5.linkType("/step3/fields23/cell/vector/D3PL_Surface_current"), H5L_TYPE_HARD);

  // The surface grid: a triangle and a quadrilateral over node positions from 0.
  const auto& topology = steps[0]->one("Topology").one("DataItem");
  // In a mixed XDMF topology a type code precedes the nodes of a cell: 4 is a triangle, 5 a
  // quadrilateral. The node numbers count the five surface nodes from 0, so 4 is the last.
  const auto cells = xdmftest::decodeMixed(xdmftest::resolve(dir.path(), topology.text).values);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].code, 4u);
  EXPECT_THAT(cells[0].nodes, ElementsAre(0, 1, 2));
  EXPECT_EQ(cells[1].code, 5u);
  EXPECT_THAT(cells[1].nodes, ElementsAre(1, 4, 2, 3));
}

namespace {

using bemblock::decode;

// The block's output through a surface writer of the context, as the driver gives it.
void setContext(d3plot::MultiSolverData& block, const ExportContext& c) {
  // The block takes ownership of the writer, so destroying the block also ends the output. The
  // cast to a reference throws std::bad_cast if the block is of another type, where a pointer cast
  // would give null.
  dynamic_cast<d3plot::em::MultiSolverDataBem&>(block).setSink(std::make_unique<app::BemSurfaceWriter>(c));
}

d3plot::detail::Field field(const std::string& name, EntityType entity, std::uint64_t components,
                            std::vector<double> data) {
  d3plot::detail::Field f;
  f.name = name;
  f.entity = entity;
  f.rank = 1;
  f.dims = {components};
  f.data = std::move(data);
  return f;
}

State stateWith(double time, std::vector<d3plot::detail::Field> fields) {
  State s;
  s.time = time;
  for (auto& f : fields) s.addField_(std::move(f));
  return s;
}

// Names repeat for each step of a document, so an exact list is practical for a single step.
std::vector<std::string> attributeNames(const fs::path& doc) {
  std::vector<std::pair<std::string, std::string>> items;
  collect(*xdmftest::parse(doc), items);
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.first);
  return names;
}

class BemOutputUnit : public testing::Test {
 protected:
  fixture::TempDir dir;
  // The output goes to a directory of its own, made in SetUp, so a test can tell that nothing was
  // written by finding it empty.
  fs::path base() const { return dir.path() / "run" / "model"; }
  void SetUp() override { fs::create_directories(dir.path() / "run"); }
};

}  // namespace

TEST_F(BemOutputUnit, FilePerStepFilesAndTheirList) {
  auto block = decode(surface());
  setContext(*block, context(base(), ExportMode::Temporal | ExportMode::FilePerStep));
  // Step 6 comes twice, as it does when two meshes export the same step, and must yield one file
  // and one grid. The step number serves as the field value, so a file shows whose data it holds.
  for (std::uint64_t step : {5, 6, 6, 7})
    block->applyContext(step, stateWith(0.5 * step, {field("D3PL_Surface_current", EntityType::Cell, 3,
                                                           std::vector<double>(6, double(step)))}));
  std::ostringstream list;
  block->printOutputFiles(list);
  block.reset();

  // The list names the files written: a brace pattern of exactly their steps.
  const fs::path doc = dir.path() / "run" / "model_bem.23.xdmf";
  EXPECT_EQ(list.str(),
            "  -- " + doc.string() + "\n  -- " + (dir.path() / "run" / "model_bem").string() + "_step{5..7}.h5\n");
  EXPECT_EQ(xdmftest::xmllintErrors(doc), "");
  xdmftest::expectReferencesResolve(doc);
  EXPECT_EQ(xdmftest::parse(doc)->one("Domain").one("Grid").all("Grid").size(), 3u);
  for (const char* file : {"model_bem_step5.h5", "model_bem_step6.h5", "model_bem_step7.h5"})
    EXPECT_TRUE(fs::exists(dir.path() / "run" / file)) << file;
  // Each file holds its step as its first group.
  const h5test::Reader later(dir.path() / "run" / "model_bem_step7.h5");
  // The file of step 7 does not repeat the grid; it refers to another file through an external
  // link, while its current values are its own.
  EXPECT_EQ(later.linkType("/step0/grid23"), H5L_TYPE_EXTERNAL);
  EXPECT_EQ(later.read<double>("/step0/fields23/cell/vector/D3PL_Surface_current", H5T_NATIVE_DOUBLE),
            std::vector<double>(6, 7.0));
}

TEST_F(BemOutputUnit, WithoutAStepNothingIsWrittenOrListed) {
  // A run of a single state hands the context over but exports no step.
  for (const ExportMode mode : {ExportMode::SingleGrid | ExportMode::SingleFile,
                                ExportMode::Temporal | ExportMode::FilePerStep}) {
    auto block = decode(surface());
    setContext(*block, context(base(), mode));
    // Finishing without a step must not create a file. The directory is checked after the reset,
    // so that output made on destruction would be noticed too.
    block->finishOutput();
    std::ostringstream list;
    block->printOutputFiles(list);
    block.reset();
    EXPECT_EQ(list.str(), "");
    EXPECT_TRUE(fs::is_empty(dir.path() / "run"));
  }
}

TEST_F(BemOutputUnit, WritesTheSurfaceFieldsOfTheStateOnly) {
  auto block = decode(surface());
  setContext(*block, context(base(), ExportMode::Temporal | ExportMode::SingleFile));
  // Fields are chosen by finding D3PL_Surface anywhere in the name, not just at its start.
  // Velocity is left out for its name alone, since its 15 values would fit five nodes with three
  // components. The others cover 1, 6 and 9 components, with sizes that match five nodes or two
  // cells.
  block->applyContext(0, stateWith(1.0, {field("Velocity", EntityType::Node, 3, std::vector<double>(15, 1.0)),
                                         field("MyD3PL_Surface_x", EntityType::Node, 1, std::vector<double>(5, 2.0)),
                                         field("D3PL_Surface_stress", EntityType::Cell, 6, std::vector<double>(12)),
                                         field("D3PL_Surface_T", EntityType::Cell, 9, std::vector<double>(18))}));
  block.reset();
  const fs::path doc = dir.path() / "run" / "model_bem.23.xdmf";
  xdmftest::expectReferencesResolve(doc);
  EXPECT_THAT(attributeNames(doc), ElementsAre("PartID", "Part1(Steel)", "Part2", "MyD3PL_Surface_x",
                                               "D3PL_Surface_stress", "D3PL_Surface_T"));
}

TEST_F(BemOutputUnit, Refusals) {
  auto block = decode(surface());
  const State empty = stateWith(0.0, {});
  EXPECT_EQ(errorOf([&] { block->applyContext(0, empty); }),
            "korvelqd::io::d3plot::em::MultiSolverDataBem::applyContext: Exporter has not been initialized!");
  std::ostringstream list;
  EXPECT_THAT(errorOf([&] { block->printOutputFiles(list); }), HasSubstr("Exporter has not been initialized"));

  setContext(*block, context(base(), ExportMode::Temporal | ExportMode::SingleFile));
  // Four values are right for two cells with two components, so it is the component count that is
  // refused here, not the size.
  EXPECT_EQ(errorOf([&] {
              block->applyContext(0, stateWith(0.0, {field("D3PL_Surface_x", EntityType::Cell, 2, {1, 2, 3, 4})}));
            }),
            "korvelqd::io::d3plot::em::MultiSolverDataBem::exportState_:Unknwon dimension(=2) occured!");

  // An element whose part has no entry in the part map: said in words, before anything is written.
  fixture::BemSurface s = surface();
  // The fifth entry of an element is its part number, after the four nodes. Part 9 is missing from
  // twoParts().
  s.elements[1][4] = 9;
  auto unknownPart = decode(s);
  EXPECT_EQ(errorOf([&] {
              setContext(*unknownPart, context(dir.path() / "run" / "other", ExportMode::Temporal | ExportMode::SingleFile));
            }),
            "korvelqd::io::d3plot::em::MultiSolverDataBem::setContext: Element 2 of the boundary-element surface "
            "belongs to part 9, which the database does not define (no part entry)");
  // The failed call must leave the block without a writer, so exporting is refused as if no
  // context had been given.
  EXPECT_EQ(errorOf([&] { unknownPart->applyContext(0, empty); }),
            "korvelqd::io::d3plot::em::MultiSolverDataBem::applyContext: Exporter has not been initialized!");
  // Destroying the block first makes the file checks cover what its destructor might write.
  unknownPart.reset();
  EXPECT_FALSE(fs::exists(dir.path() / "run" / "other_bem.h5"));
  EXPECT_FALSE(fs::exists(dir.path() / "run" / "other_bem.23.xdmf"));

  // A context without its four parts: refused before the writer takes any surface.
  EXPECT_EQ(errorOf([&] { setContext(*block, ExportContext()); }),
            "korvelqd::io::d3plot::em::MultiSolverDataBem::setContext: The export context is incomplete!");

  // A surface without elements has no part ids to write.
  auto bare = decode(fixture::BemSurface{});
  // Setting the context succeeds for an empty surface; the error comes with the first step, when
  // the part fields are due.
  setContext(*bare, context(dir.path() / "run" / "bare", ExportMode::Temporal | ExportMode::SingleFile));
  EXPECT_EQ(errorOf([&] { bare->applyContext(0, empty); }), "xdmf::Exporter::writeField: No data provided");
}
