#pragma once
// The output of one converted database against its reference.json: the XDMF
// documents and the HDF5 data they name, step by step.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

// Where the converter puts the steps of a series: one HDF5 file "<base>.h5"
// with a group per step, or one file "<base>_<step name>.h5" per step whose
// group is named as step 0. Step names are the prefix and the index padded to
// the digits of the last index.
struct OutputLayout {
  std::filesystem::path base;
  bool split = false;
  std::uint64_t lastStep = 0;

  std::string stepName(std::uint64_t step) const;
  std::string h5File(std::uint64_t step) const;  // file name, without folder
  std::string stepGroup(std::uint64_t step) const;
};

// The whole model from another source, in the database's order: the node
// data that a mesh holding some of the nodes must show of them, and the nodes
// of every cell.
class ModelData {
 public:
  virtual ~ModelData() = default;
  virtual std::vector<double> coordinates() const = 0;  // three per node
  // The values of the named node field in the k-th state; empty when it has none.
  virtual std::vector<double> field(const std::string& name, std::size_t k) const = 0;
  // The node numbers (from 1) of each element of a mesh dimension, as stored:
  // 8 per solid, 4 per shell, 2 per beam.
  virtual std::vector<std::vector<std::uint64_t>> cellNodes(int dimMesh) const = 0;
};

// The XDMF documents "<base>.<grid id>.xdmf" that exist, sorted.
std::vector<std::filesystem::path> documentsAt(const std::filesystem::path& base);

// Every difference between the output at `layout` and the reference `ref`:
// the meshes, their steps and times, coordinates, cells, node and element
// results, "Displacement" and global variables. Each text names the document,
// the step, the field and the expected and found values; empty when all match.
// The reference's node statistics cover all nodes; with `model`, the node data
// of a mesh that holds some of them are compared node by node, and every cell
// must hold the nodes of its element (repeated nodes of degenerate elements
// counted once).
std::vector<std::string> checkConversion(const nlohmann::json& ref, const OutputLayout& layout,
                                         const ModelData* model = nullptr);

}  // namespace e2e
