#pragma once
// Reading back what a conversion wrote: the XDMF document of one mesh, step by
// step, and the HDF5 datasets its data items name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// One HDF5 data item of a document: its text ("file:path") and Dimensions.
struct DataRef {
  std::string text;
  std::vector<std::uint64_t> dims;

  std::string file() const;  // the part before the first ':'
  std::string path() const;  // the part after it
  std::uint64_t numValues() const;
};

struct AttributeRef {
  std::string name;
  std::string center;  // "Node", "Cell", "Grid"
  std::string type;    // "Scalar", "Vector", "Tensor6", "Tensor"
  DataRef data;
};

// One grid of a document: the only one, or one step of a temporal collection.
struct MeshStep {
  std::optional<double> time;  // the <Time Value> of a temporal step
  std::uint64_t numElements = 0;
  DataRef topology;
  DataRef geometry;
  std::vector<AttributeRef> attributes;

  const AttributeRef* attribute(const std::string& name) const;
  std::uint64_t numNodes() const { return geometry.dims.empty() ? 0 : geometry.dims.front(); }
};

struct MeshDocument {
  std::filesystem::path path;
  bool temporal = false;
  std::vector<MeshStep> steps;
};

// Parses a document as the XDMF exporter writes it; throws on another shape.
MeshDocument readMeshDocument(const std::filesystem::path& doc);

// Every data item of a document: problems of references that name no dataset
// (links followed), a dataset whose value count differs from Dimensions or
// whose type differs from the declared NumberType and Precision.
std::vector<std::string> unresolvedReferences(const std::filesystem::path& doc);

// Values of a referenced dataset (links followed), converted by HDF5; the file
// is taken relative to `dir`. Throws when it cannot be read.
std::vector<double> readDoubles(const std::filesystem::path& dir, const DataRef& ref);
std::vector<std::uint64_t> readUnsigned(const std::filesystem::path& dir, const DataRef& ref);

// The double attribute "Time" of a group; nullopt when there is none.
std::optional<double> groupTime(const std::filesystem::path& file, const std::string& group);

}  // namespace e2e
