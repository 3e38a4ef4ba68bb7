/*
 * Turns a converted XDMF document into plain structs and fetches the HDF5 values they point at.
 * Reading has two stages: the XML tree is parsed and checked first, giving references of the form
 * "file:path", and a dataset is opened only when a caller passes such a reference on with the
 * folder to search. A separate check walks the data items of a document and collects problems as
 * text rather than stopping at the first. Expected HDF5 failures are kept off the error output and
 * come back as exceptions, problem texts or an empty optional.
 */
#include "app/ConvertedOutput.h"

#include <hdf5.h>

#include <memory>
#include <stdexcept>

#include "io/XdmfTestSupport.h"
#include "io/h5/Handle.h"

namespace e2e {

namespace fs = std::filesystem;
namespace h5 = korvelqd::io::h5;
using xdmftest::Element;

// "run.h5:/a/b" gives "run.h5" here and "/a/b" from path(). Without a colon the whole text is the
// file and the path is empty.
std::string DataRef::file() const { return text.substr(0, text.find(':')); }

std::string DataRef::path() const {
  const std::size_t colon = text.find(':');
  return colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

std::uint64_t DataRef::numValues() const { return xdmftest::product(dims); }

// The pointer refers into `attributes`, so it lasts only while that vector is unchanged. With
// duplicate names the first wins.
const AttributeRef* MeshStep::attribute(const std::string& name) const {
  for (const AttributeRef& a : attributes)
    if (a.name == name) return &a;
  return nullptr;
}

namespace {

// Copies text and dimensions, so the result outlives the parsed tree.
DataRef dataRef(const Element& parent) {
  const Element& item = parent.one("DataItem");
  if (item.attr("Format") != "HDF")
    throw std::runtime_error("data item of " + parent.name + " is not HDF: " + item.attr("Format"));
  return DataRef{item.text, xdmftest::dimensions(item)};
}

MeshStep meshStep(const Element& grid) {
  MeshStep step;
  // A grid without a Time leaves `time` empty, which stays distinct from time 0.
  if (const auto times = grid.all("Time"); !times.empty())
    step.time = std::stod(times.front()->attr("Value"));
  const Element& topology = grid.one("Topology");
  if (topology.attr("TopologyType") != "Mixed")
    throw std::runtime_error("topology is not Mixed: " + topology.attr("TopologyType"));
  // A Mixed topology stores a cell type along with each cell's nodes, so the array length alone
  // does not give the element count.
  step.numElements = std::stoull(topology.attr("NumberOfElements"));
  step.topology = dataRef(topology);
  const Element& geometry = grid.one("Geometry");
  // numNodes() relies on one row per node: Dimensions "100 3" mean 100 nodes.
  if (geometry.attr("GeometryType") != "XYZ")
    throw std::runtime_error("geometry is not XYZ: " + geometry.attr("GeometryType"));
  step.geometry = dataRef(geometry);
  for (const Element* a : grid.all("Attribute"))
    step.attributes.push_back(
        AttributeRef{a->attr("Name"), a->attr("Center"), a->attr("AttributeType"), dataRef(*a)});
  return step;
}

}  // namespace

MeshDocument readMeshDocument(const fs::path& doc) {
  const std::unique_ptr<Element> root = xdmftest::parse(doc);
  if (root->name != "Xdmf" || root->attr("Version") != "2.2")
    throw std::runtime_error(doc.string() + ": not an XDMF 2.2 document");
  const Element& grid = root->one("Domain").one("Grid");
  MeshDocument out;
  out.path = doc;
  // Any other grid type is taken as the mesh itself and yields exactly one step.
  out.temporal = grid.attr("GridType") == "Collection";
  if (out.temporal) {
    if (grid.attr("CollectionType") != "Temporal")
      throw std::runtime_error(doc.string() + ": collection is not temporal");
    for (const Element* step : grid.all("Grid")) out.steps.push_back(meshStep(*step));
  } else {
    out.steps.push_back(meshStep(grid));
  }
  return out;
}

std::vector<std::string> unresolvedReferences(const fs::path& doc) {
  std::vector<std::string> problems;
  const std::unique_ptr<Element> root = xdmftest::parse(doc);
  const std::vector<const Element*> items = xdmftest::dataItems(*root);
  for (const Element* e : items) {
    // Declared outside the H5E block, whose macros open and close a scope of their own.
    xdmftest::Resolved r;
    H5E_BEGIN_TRY { r = xdmftest::resolve(doc.parent_path(), e->text); }
    H5E_END_TRY;
    const std::uint64_t expected = xdmftest::product(xdmftest::dimensions(*e));
    // The checks form a chain, so an item reports at most its first problem; count and type mean
    // nothing until the reference resolves.
    if (!r.ok)
      problems.push_back(doc.filename().string() + ": " + r.why);
    else if (r.numValues != expected)
      problems.push_back(doc.filename().string() + ": " + e->text + " holds " +
                         std::to_string(r.numValues) + " values, Dimensions say " +
                         std::to_string(expected));
    else if (const std::string mismatch = xdmftest::typeMismatch(*e, r); !mismatch.empty())
      problems.push_back(doc.filename().string() + ": " + mismatch);
  }
  // Otherwise a document without data items would pass as faultless.
  if (items.empty()) problems.push_back(doc.filename().string() + ": no data items");
  return problems;
}

namespace {

// Opening calls whose failure is a finding, with HDF5's error printing off.
template <class Open>
hid_t quietly(Open&& open) {
  hid_t id = H5I_INVALID_HID;
  // The id is stored, not returned from inside, because leaving the block early would skip
  // restoring HDF5's error handler.
  H5E_BEGIN_TRY { id = open(); }
  H5E_END_TRY;
  return id;
}

// `memType` must describe T in memory, since HDF5 writes elements of that type straight into the
// vector. A 10 x 3 dataset comes back as 30 values, row by row.
template <class T>
std::vector<T> readAs(const fs::path& dir, const DataRef& ref, hid_t memType) {
  const fs::path file = dir / ref.file();
  h5::File f(quietly([&] { return H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT); }));
  if (!f.valid()) throw std::runtime_error("cannot open " + file.string());
  h5::Dataset ds(quietly([&] { return H5Dopen2(f.get(), ref.path().c_str(), H5P_DEFAULT); }));
  if (!ds.valid()) throw std::runtime_error("no dataset " + ref.text);
  h5::Dataspace space(H5Dget_space(ds.get()));
  std::vector<T> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space.get())));
  // An empty dataset returns an empty vector without a read.
  if (!values.empty() && H5Dread(ds.get(), memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
    throw std::runtime_error("cannot read " + ref.text);
  return values;
}

}  // namespace

std::vector<double> readDoubles(const fs::path& dir, const DataRef& ref) {
  return readAs<double>(dir, ref, H5T_NATIVE_DOUBLE);
}

std::vector<std::uint64_t> readUnsigned(const fs::path& dir, const DataRef& ref) {
  return readAs<std::uint64_t>(dir, ref, H5T_NATIVE_UINT64);
}

// A missing file, group or attribute and a failed read all give the same nullopt.
std::optional<double> groupTime(const fs::path& file, const std::string& group) {
  h5::File f(quietly([&] { return H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT); }));
  if (!f.valid()) return std::nullopt;
  h5::Attribute a(
      quietly([&] { return H5Aopen_by_name(f.get(), group.c_str(), "Time", H5P_DEFAULT, H5P_DEFAULT); }));
  double t = 0;
  if (!a.valid() || H5Aread(a.get(), H5T_NATIVE_DOUBLE, &t) < 0) return std::nullopt;
  return t;
}

}  // namespace e2e
