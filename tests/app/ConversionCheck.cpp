/*
 * Checks a converted set of XDMF documents and their HDF5 data against reference statistics held
 * in JSON, and returns the differences as text. The layout functions predict where each step must
 * be stored, and a table ties reference arrays to output attribute names. The checker goes
 * document by document, then step by step, reading values into a per-step cache that the later
 * displacement and node-subset checks use again. Problems are collected in one list, so a
 * difference normally does not stop the run. When model data is given, node numbers and element
 * connectivity are also compared with it.
 */
#include "app/ConversionCheck.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "app/ConvertedOutput.h"
#include "app/ReferenceStats.h"
#include "io/XdmfTestSupport.h"

namespace e2e {

namespace fs = std::filesystem;
using nlohmann::json;

// Pads the number with zeros to the digit count of lastStep, so names sort in step order: with
// lastStep 12, step 3 gives "d3plot_stp03" and step 12 gives "d3plot_stp12".
std::string OutputLayout::stepName(std::uint64_t step) const {
  const std::size_t width = std::to_string(lastStep).size();
  std::string number = std::to_string(step);
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return "d3plot_stp" + number;
}

// A split layout has one file per step, with the step name in the file name. Otherwise the steps
// share one file and are told apart by stepGroup().
std::string OutputLayout::h5File(std::uint64_t step) const {
  if (split) return base.filename().string() + "_" + stepName(step) + ".h5";
  return base.filename().string() + ".h5";
}

// In a split layout each file holds its step under the name of step 0, still padded to the width
// of lastStep: with lastStep 12 the group is "/d3plot_stp00" in every file.
std::string OutputLayout::stepGroup(std::uint64_t step) const {
  return "/" + stepName(split ? 0 : step);
}

// Matches on the base name plus a dot, so for base "run" the file "run.33.xdmf" is found and
// "run2.33.xdmf" is not. The iterator throws if the parent directory cannot be opened.
std::vector<fs::path> documentsAt(const fs::path& base) {
  std::vector<fs::path> docs;
  const std::string prefix = base.filename().string() + ".";
  for (const auto& e : fs::directory_iterator(base.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".xdmf") docs.push_back(e.path());
  }
  // Directory iteration has no defined order; sorting keeps the order of reported problems stable.
  std::sort(docs.begin(), docs.end());
  return docs;
}

namespace {

enum class At { Node, Cell, Grid };

// An array of the reference and the output names that hold its values.
struct Counterpart {
  std::string key;
  At at = At::Node;
  // The grid id is this dimension followed by "3": 3 belongs to mesh "33", 2 to "23" and 1 to
  // "13". Node and grid entries keep -1 and are checked in each document.
  int dimMesh = -1;  // cell arrays: the mesh of their element class
  // Several names mean that the reference array is spread over several attributes; their
  // statistics are merged before the comparison.
  std::vector<std::string> names;
  std::string type;  // AttributeType of every name
  bool perPoint = false;  // axis 2 of the shape counts integration points
  bool perPart = false;   // names take "(PART_i)" for each part i
};

// Builds the table that drives the checks. An entry whose key is missing from the reference is
// skipped later, so the table may list more arrays than a given database has. A new reference
// array needs an entry here, or checkCoverage_() reports it.
std::vector<Counterpart> counterparts(const json& ref) {
  // The same reference array is written under one of two names depending on this control word: 6
  // selects "Velocity", 5 selects "Heat flux".
  const bool velocity = ref.at("control_words").at("nglbv").get<int>() > 5;
  std::vector<Counterpart> c = {
      {"node_displacement", At::Node, -1, {"DeformedState"}, "Vector"},
      {"node_velocity", At::Node, -1, {velocity ? "Velocity" : "Heat flux"}, "Vector"},
      {"node_acceleration", At::Node, -1, {"Acceleration"}, "Vector"},
      {"node_temperature", At::Node, -1, {"Temperature"}, "Scalar"},
      {"element_solid_stress", At::Cell, 3, {"Stress"}, "Tensor6", true},
      {"element_solid_effective_plastic_strain", At::Cell, 3, {"PlasticStrain"}, "Scalar", true},
      {"element_solid_is_alive", At::Cell, 3, {"NEL8_DELETION_TABLE"}, "Scalar"},
      {"element_shell_is_alive", At::Cell, 2, {"NEL4_DELETION_TABLE"}, "Scalar"},
      {"element_beam_axial_force", At::Cell, 1, {"Axial force"}, "Scalar"},
      {"element_beam_shear_force", At::Cell, 1, {"S shear resultant", "T shear resultant"}, "Scalar"},
      {"element_beam_bending_moment", At::Cell, 1, {"S bending moment", "T bending moment"}, "Scalar"},
      {"element_beam_torsion_moment", At::Cell, 1, {"Torsional resultant"}, "Scalar"},
      {"element_beam_axial_stress", At::Cell, 1, {"Axial stress"}, "Scalar", true},
      {"element_beam_shear_stress", At::Cell, 1, {"RS shear stress", "TR shear stress"}, "Scalar", true},
      {"element_beam_plastic_strain", At::Cell, 1, {"Plastic strain"}, "Scalar", true},
      {"element_beam_axial_strain", At::Cell, 1, {"Axial strain"}, "Scalar", true},
      {"element_beam_is_alive", At::Cell, 1, {"NEL2_DELETION_TABLE"}, "Scalar"},
      {"timesteps", At::Grid, -1, {"time"}, "Scalar"},
      {"global_kinetic_energy", At::Grid, -1, {"kinetic energy(PART_ALL)"}, "Scalar"},
      {"global_internal_energy", At::Grid, -1, {"internal energy(PART_ALL)"}, "Scalar"},
      {"global_total_energy", At::Grid, -1, {"total energy(PART_ALL)"}, "Scalar"},
      {"global_velocity", At::Grid, -1, {"rigid body velocity(PART_ALL)"}, "Vector"},
  };
  const std::pair<const char*, const char*> parts[] = {{"part_internal_energy", "internal energy"},
                                                       {"part_kinetic_energy", "kinetic energy"},
                                                       {"part_velocity", "rigid body velocity"},
                                                       {"part_mass", "mass"},
                                                       {"part_hourglass_energy", "hourglass energy"}};
  for (const auto& [key, word] : parts) {
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    Counterpart p{key, At::Grid, -1, {word}, key == std::string("part_velocity") ? "Vector" : "Scalar"};
    p.perPart = true;
    c.push_back(p);
  }
  return c;
}

// Values per entity for an attribute type. An unknown type gives 0, so values_() then expects an
// empty array and reports one that has values.
std::uint64_t components(const std::string& type) {
  if (type == "Scalar") return 1;
  if (type == "Vector") return 3;
  if (type == "Tensor6") return 6;
  if (type == "Tensor") return 9;
  return 0;
}

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A slash separates groups in an HDF5 path, so a name that contains one must be changed before it
// can be a single dataset name.
std::string h5Name(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

std::string centerOf(At at) {
  switch (at) {
    case At::Node:
      return "Node";
    case At::Cell:
      return "Cell";
    case At::Grid:
      return "Grid";
  }
  return "";
}

// Holds the state of one comparison. It keeps references to the reference data and the layout, so
// both must outlive it, and run() is meant to be called once because it moves the problem list
// out.
class Checker {
 public:
  // The at() calls throw when a required key is missing, so an incomplete reference ends in an
  // exception to the caller and not in an entry of the problem list.
  Checker(const json& ref, const OutputLayout& layout, const ModelData* model)
      : ref_(ref),
        layout_(layout),
        model_(model),
        dir_(layout.base.parent_path()),
        states_(ref.at("states")),
        numNodes_(ref.at("counts").at("NUMNP").get<std::uint64_t>()),
        numStates_(ref.at("n_states").get<std::uint64_t>()),
        relTol_(sumTolerance(ref.at("counts").at("wordsize").get<int>())),
        counterparts_(counterparts(ref)) {}

  // Derives the expected documents from the element counts, checks each one, then looks for
  // surplus documents and for reference arrays that were compared nowhere.
  std::vector<std::string> run() {
    checkCoverage_();
    std::map<std::string, std::uint64_t> cells;  // grid id -> cells of its mesh
    const json& counts = ref_.at("counts");
    // Both counts go into the one mesh "33", so its expected cell number is their sum: 100 and 20
    // give 120.
    const std::uint64_t solids =
        counts.at("n_solids").get<std::uint64_t>() + counts.at("NELT").get<std::uint64_t>();
    // A class without elements gets no entry, so a document found for it is reported below as
    // unexpected.
    if (solids > 0) cells["33"] = solids;
    if (counts.at("NEL4").get<std::uint64_t>() > 0) cells["23"] = counts.at("NEL4").get<std::uint64_t>();
    if (counts.at("NEL2").get<std::uint64_t>() > 0) cells["13"] = counts.at("NEL2").get<std::uint64_t>();

    std::set<fs::path> expected;
    for (const auto& [id, n] : cells) {
      // The suffix is appended to the text of the path, so dots already in the base name are kept.
      const fs::path doc = layout_.base.string() + "." + id + ".xdmf";
      expected.insert(doc);
      if (!fs::exists(doc)) {
        problems_.push_back(doc.filename().string() + ": not written");
        continue;
      }
      // An unreadable document becomes one problem, and the remaining documents are still checked.
      try {
        checkDocument_(doc, id, n);
      } catch (const std::exception& e) {
        problems_.push_back(doc.filename().string() + ": " + e.what());
      }
    }
    for (const fs::path& doc : documentsAt(layout_.base))
      if (!expected.count(doc))
        problems_.push_back(doc.filename().string() + ": written, but no such mesh exists");
    // This has to follow the document loop, since compared_ collects keys over all meshes: a node
    // array counts once any one mesh has been compared with it.
    for (const auto& [key, value] : states_.items())
      if (!compared_.count(key)) problems_.push_back("reference array '" + key + "' compared with no output");
    // The explicit move is needed because problems_ is a member, which a plain return would copy.
    return std::move(problems_);
  }

 private:
  // Every array of the reference must have a counterpart here, so that none
  // goes unchecked.
  void checkCoverage_() {
    for (const auto& item : states_.items()) {
      const std::string& key = item.key();
      const bool known = std::any_of(counterparts_.begin(), counterparts_.end(),
                                     [&](const Counterpart& c) { return c.key == key; });
      if (!known) problems_.push_back("reference array '" + key + "' has no counterpart in these checks");
    }
  }

  // Lint errors and unresolved references are recorded without stopping, while a failure in
  // readMeshDocument() leaves this method and is caught in run().
  void checkDocument_(const fs::path& doc, const std::string& id, std::uint64_t numCells) {
    const std::string name = doc.filename().string();
    const std::string lint = xdmftest::xmllintErrors(doc);
    if (!lint.empty()) problems_.push_back(name + ": " + lint);
    for (std::string& p : unresolvedReferences(doc)) problems_.push_back(std::move(p));

    const MeshDocument mesh = readMeshDocument(doc);
    if (mesh.temporal != (numStates_ > 1))
      problems_.push_back(name + ": " + (mesh.temporal ? "temporal" : "single grid") + " document for " +
                          std::to_string(numStates_) + " state(s)");
    // Step k of the document is matched with state k of the reference. With differing counts that
    // pairing means nothing, so the steps are not checked.
    if (mesh.steps.size() != numStates_) {
      problems_.push_back(name + ": " + std::to_string(mesh.steps.size()) + " steps, expected " +
                          std::to_string(numStates_));
      return;
    }
    for (std::size_t k = 0; k < mesh.steps.size(); ++k) {
      where_ = name + " step " + std::to_string(k);
      // Caught per step, so that one unreadable dataset does not hide problems in the later steps.
      try {
        checkStep_(id, k, mesh.steps[k], numCells);
      } catch (const std::exception& e) {
        problems_.push_back(where_ + ": " + e.what());
      }
    }
  }

  // Puts where_ in front, so where_ must be set before the first call in a step. A result looks
  // like "run.33.xdmf step 2 'Stress': not written".
  void problem_(const std::string& what, const std::string& text) {
    problems_.push_back(where_ + (what.empty() ? "" : " '" + what + "'") + ": " + text);
  }

  // Checks step k from the outside in: time, storage paths, grid, attribute statistics, then the
  // checks that combine several arrays. The index k selects the file, the group and the reference
  // state alike.
  void checkStep_(const std::string& id, std::size_t k, const MeshStep& s, std::uint64_t numCells) {
    const double time = ref_.at("times").at(k).get<double>();
    const std::string file = layout_.h5File(k);
    const std::string group = layout_.stepGroup(k);
    // A document with a single state may lack a time. With more states an absent time compares
    // unequal to any number and is reported. The time stored in the HDF5 group is checked in both
    // cases.
    if (numStates_ > 1 && s.time != time)
      problem_("Time", s.time ? text(*s.time) + ", expected " + text(time) : "absent");
    if (const auto t = groupTime(dir_ / file, group); t != time)
      problem_(file + ":" + group + " Time", t ? text(*t) + ", expected " + text(time) : "absent");

    expectRef_("topology", s.topology, file, group + "/grid" + id + "/connectivity");
    expectRef_("geometry", s.geometry, file, group + "/grid" + id + "/coordinates");
    // The path follows from the attribute's own centre, type and name: a Node Vector
    // "DeformedState" in mesh "33" belongs under "/fields33/node/vector/DeformedState" in the
    // step's group.
    for (const AttributeRef& a : s.attributes)
      expectRef_(a.name, a.data, file,
                 group + "/fields" + id + "/" + lower(a.center) + "/" + lower(a.type) + "/" + h5Name(a.name));

    const std::vector<double> coords = readDoubles(dir_, s.geometry);
    const std::vector<std::uint64_t> connectivity = readUnsigned(dir_, s.topology);
    // Decides how node data is compared: a mesh with as many nodes as the model must match the
    // reference statistics, a smaller one can only be held against their range.
    const bool allNodes = s.numNodes() == numNodes_;
    // The grid is checked where it is written; the steps that link to it must
    // show the same.
    bool checkGrid = k == 0;
    if (k == 0) {
      // Replaced at step 0 of each document, so the later steps are compared with the grid of
      // their own mesh.
      firstGrid_ = {coords, connectivity};
    } else if (coords != firstGrid_.first || connectivity != firstGrid_.second) {
      problem_("grid", "differs from the grid of step 0");
      // The checks made at step 0 say nothing about a grid that differs, so this one is checked in
      // full.
      checkGrid = true;
    }
    std::vector<xdmftest::Cell> cells;
    if (checkGrid) {
      checkCoordinates_(s, coords, allNodes);
      cells = checkCells_(s, numCells, connectivity);
    }

    std::set<std::string> globals;
    for (const Counterpart& c : counterparts_) {
      // Cell arrays are looked for only in the mesh of their element class: dimMesh 2 gives "23"
      // and is skipped in "33" and "13".
      if (c.at == At::Cell && std::to_string(c.dimMesh) + "3" != id) continue;
      if (!states_.contains(c.key)) continue;
      const json& entry = states_.at(c.key).at("per_state").at(k);
      const std::uint64_t entities = c.at == At::Node ? s.numNodes() : c.at == At::Cell ? s.numElements : 1;
      std::vector<std::string> names = c.names;
      if (c.perPart) names = partNames_(c);
      const std::size_t points = c.perPoint ? states_.at(c.key).at("shape").at(2).get<std::size_t>() : 1;
      Stats got;
      // An array with one integration point is expected under its plain name; only with more
      // points are the AVR_, MIN_ and MAX_ attributes looked up.
      if (points > 1)
        got = pointStats_(s, c, names, entities, points);
      else
        for (const std::string& n : names)
          if (const auto v = values_(s, n, c.at, c.type, entities)) got.add(*v);
      // Names are collected even if their values were missing, because the loop at the end uses
      // this set to find global variables nobody expects.
      if (c.at == At::Grid) globals.insert(names.begin(), names.end());
      if (got.count == 0) continue;  // reported already
      compared_.insert(c.key);
      if (c.at == At::Node && !allNodes) {
        // The mesh holds some of the nodes: its values lie within the whole model's.
        if (got.min < entry.at("min").get<double>() || got.max > entry.at("max").get<double>())
          problem_(c.names.front(), "values from " + text(got.min) + " to " + text(got.max) +
                                        " outside the model's range " + text(entry.at("min").get<double>()) +
                                        " to " + text(entry.at("max").get<double>()));
        continue;
      }
      for (const std::string& p : compareStats(got, entry, relTol_)) problem_(names.front(), p);
    }
    // Needs the "DeformedState" values that the loop above has put into step_, so it must come
    // after it. The same holds for checkNodeSubset_().
    checkDisplacement_(s, coords, allNodes, k);
    if (model_ != nullptr) {
      const std::vector<std::uint64_t> ids = nodeNumbers_(s);
      // The coordinates are passed only when the grid is being checked; otherwise they equal those
      // of step 0, which were compared then.
      if (!ids.empty() && !allNodes) checkNodeSubset_(checkGrid ? &coords : nullptr, k, ids);
      // The first digit of the grid id is the element dimension: "23" gives 2.
      if (!ids.empty() && checkGrid) checkCellNodes_(cells, std::stoi(id.substr(0, 1)), ids);
    }

    for (const AttributeRef& a : s.attributes) {
      if (a.center == "Grid" && !globals.count(a.name)) problem_(a.name, "global variable not expected");
      if (a.name.rfind("GP", 0) == 0) problem_(a.name, "per-point field kept without --keepGpFields");
    }
    step_.clear();
  }

  // Part numbers in the names start at 0: three parts and the word "mass" give "mass(PART_0)" to
  // "mass(PART_2)".
  std::vector<std::string> partNames_(const Counterpart& c) const {
    const std::size_t parts = states_.at(c.key).at("shape").at(1).get<std::size_t>();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < parts; ++i)
      names.push_back(c.names.front() + "(PART_" + std::to_string(i) + ")");
    return names;
  }

  // Integration-point values come out as their average, minimum and maximum
  // per element: the sum is the points times the averages' sum.
  Stats pointStats_(const MeshStep& s, const Counterpart& c, const std::vector<std::string>& names,
                    std::uint64_t entities, std::size_t points) {
    Stats got;
    for (const std::string& n : names) {
      // The returned pointers refer to vectors inside step_. A std::map keeps references valid
      // when entries are added, so the first pointer survives the next two reads.
      const auto avr = values_(s, "AVR_" + n, c.at, c.type, entities);
      const auto min = values_(s, "MIN_" + n, c.at, c.type, entities);
      const auto max = values_(s, "MAX_" + n, c.at, c.type, entities);
      if (!avr || !min || !max) continue;
      Stats a, lo, hi;
      a.add(*avr);
      lo.add(*min);
      hi.add(*max);
      // Rebuilds the statistics over all points: two averages 2 and 3 with 8 points each give
      // count 16 and sum 40.
      got.count += a.count * points;
      got.sum += a.sum * static_cast<double>(points);
      // This is exact when the points behind an average share a sign. With mixed signs it is
      // smaller than the true sum of absolute values, because they cancel within the average.
      got.sumAbs += a.sumAbs * static_cast<double>(points);
      got.min = std::min(got.min, lo.min);
      got.max = std::max(got.max, hi.max);
    }
    return got;
  }

  // The values of one attribute, its centre, type and length checked; absent
  // (with a problem) when it is not there.
  const std::vector<double>* values_(const MeshStep& s, const std::string& name, At at,
                                     const std::string& type, std::uint64_t entities) {
    const AttributeRef* a = s.attribute(name);
    if (a == nullptr) {
      problem_(name, "not written");
      return nullptr;
    }
    // A wrong centre or type is reported but the values are still returned. Only a missing
    // attribute or a wrong length gives null.
    if (a->center != centerOf(at)) problem_(name, "centre " + a->center + ", expected " + centerOf(at));
    if (a->type != type) problem_(name, "type " + a->type + ", expected " + type);
    // An empty entry means not read yet, so each non-empty attribute is read from the file once
    // and then shared.
    auto& cached = step_[name];
    if (cached.empty()) cached = readDoubles(dir_, a->data);
    // For 100 nodes and type "Vector" this is 300 values.
    const std::uint64_t expected = entities * components(type);
    if (cached.size() != expected) {
      problem_(name, std::to_string(cached.size()) + " values, expected " + std::to_string(expected));
      return nullptr;
    }
    return &cached;
  }

  void expectRef_(const std::string& what, const DataRef& ref, const std::string& file,
                  const std::string& path) {
    if (ref.file() != file || ref.path() != path)
      problem_(what, "reference " + ref.text + ", expected " + file + ":" + path);
  }

  // With the whole model's nodes the statistics and the first and last node must match; with fewer
  // nodes only the range can be tested.
  void checkCoordinates_(const MeshStep& s, const std::vector<double>& coords, bool allNodes) {
    const json& entry = ref_.at("static").at("node_coordinates");
    if (s.geometry.dims.size() != 2 || s.geometry.dims[1] != 3)
      problem_("coordinates", "Dimensions are not <nodes> 3");
    Stats got;
    got.add(coords);
    if (!allNodes) {
      if (got.min < entry.at("min").get<double>() || got.max > entry.at("max").get<double>())
        problem_("coordinates", "outside the model's range");
      return;
    }
    for (const std::string& p : compareStats(got, entry, relTol_)) problem_("coordinates", p);
    const auto first = entry.at("first").get<std::vector<double>>();
    const auto last = entry.at("last").get<std::vector<double>>();
    // The size test keeps coords.end() - 3 below within the array. Both end nodes are compared
    // exactly, which catches a changed node order that sums and extremes would not show.
    if (coords.size() >= 3 && !std::equal(first.begin(), first.end(), coords.begin()))
      problem_("coordinates", "first node differs from the reference's");
    if (coords.size() >= 3 && !std::equal(last.begin(), last.end(), coords.end() - 3))
      problem_("coordinates", "last node differs from the reference's");
  }

  // Compares the declared cell count with both the database and the decoded connectivity. It
  // returns no cells when a node index is out of range, so checkCellNodes_() can index the node
  // numbers with what it gets.
  std::vector<xdmftest::Cell> checkCells_(const MeshStep& s, std::uint64_t numCells,
                                          const std::vector<std::uint64_t>& connectivity) {
    if (s.numElements != numCells)
      problem_("topology", "NumberOfElements " + std::to_string(s.numElements) + ", expected " +
                               std::to_string(numCells));
    const std::vector<xdmftest::Cell> decoded = xdmftest::decodeMixed(connectivity);
    if (decoded.size() != s.numElements)
      problem_("topology", std::to_string(decoded.size()) + " cells in the connectivity, expected " +
                               std::to_string(s.numElements));
    for (const auto& cell : decoded)
      for (std::uint64_t n : cell.nodes)
        if (n >= s.numNodes()) {
          problem_("topology", "node index " + std::to_string(n) + " beyond the " +
                                   std::to_string(s.numNodes()) + " nodes");
          return {};
        }
    return decoded;
  }

  // The database's node number of each node of the mesh, checked; empty when
  // they are not usable.
  std::vector<std::uint64_t> nodeNumbers_(const MeshStep& s) {
    const AttributeRef* idsRef = s.attribute("globalDynaNodeIds");
    if (idsRef == nullptr) {
      problem_("globalDynaNodeIds", "not written");
      return {};
    }
    std::vector<std::uint64_t> ids = readUnsigned(dir_, idsRef->data);
    if (ids.size() != s.numNodes()) {
      problem_("globalDynaNodeIds",
               std::to_string(ids.size()) + " values for " + std::to_string(s.numNodes()) + " nodes");
      return {};
    }
    // Node numbers start at 1. A 0 would wrap around in the unsigned "id - 1" of
    // checkNodeSubset_(), and a number above the node count would point past the model's values.
    for (std::uint64_t id : ids)
      if (id < 1 || id > numNodes_) {
        problem_("globalDynaNodeIds",
                 "node number " + std::to_string(id) + " outside 1 to " + std::to_string(numNodes_));
        return {};
      }
    return ids;
  }

  // A mesh that holds some of the nodes: its node numbers pick its values
  // out of the whole model's.
  void checkNodeSubset_(const std::vector<double>* coords, std::size_t k,
                        const std::vector<std::uint64_t>& ids) {
    const auto expectPicked = [&](const std::string& name, const std::vector<double>& got,
                                  const std::vector<double>& model, std::size_t width) {
      // Checked first, because the index below is bounded by the node count only if the model's
      // array has this size.
      if (model.size() != numNodes_ * width) {
        problem_(name, "the model holds " + std::to_string(model.size()) + " values");
        return;
      }
      for (std::size_t i = 0; i < got.size(); ++i) {
        const std::size_t node = i / width;
        // Value i belongs to local node i / width and component i % width. With width 3 and i = 7
        // that is node 2, component 1; if its number is 5, the model's value is at (5 - 1) * 3 + 1
        // = 13.
        const double expected = model[(ids[node] - 1) * width + i % width];
        if (got[i] != expected) {
          problem_(name, "value " + std::to_string(i) + " (node " + std::to_string(ids[node]) + ") is " +
                             text(got[i]) + ", the model's is " + text(expected));
          return;
        }
      }
    };
    if (coords != nullptr) expectPicked("coordinates", *coords, model_->coordinates(), 3);
    for (const Counterpart& c : counterparts_) {
      if (c.at != At::Node || !states_.contains(c.key)) continue;
      // Uses the values already read for the statistics; an attribute that was not written has no
      // entry and was reported there.
      const auto got = step_.find(c.names.front());
      if (got != step_.end())
        expectPicked(c.names.front(), got->second, model_->field(c.names.front(), k), components(c.type));
    }
  }

  // Cell by cell, the nodes of the mesh are those of the database's element.
  void checkCellNodes_(const std::vector<xdmftest::Cell>& cells, int dimMesh,
                       const std::vector<std::uint64_t>& ids) {
    // Cells and elements are paired by index, so both lists must be in the same order, and equal
    // counts are required before the loop.
    const std::vector<std::vector<std::uint64_t>> elements = model_->cellNodes(dimMesh);
    if (elements.size() != cells.size()) {
      problem_("topology", std::to_string(cells.size()) + " cells, the database has " +
                               std::to_string(elements.size()) + " elements");
      return;
    }
    const auto listed = [](const std::set<std::uint64_t>& nodes) {
      std::string s;
      for (std::uint64_t n : nodes) s += (s.empty() ? "" : " ") + std::to_string(n);
      return s;
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Sets ignore node order and repeated nodes: an element listed as 4 5 6 6 matches a cell
      // with the nodes 4 5 6.
      std::set<std::uint64_t> got;
      for (std::uint64_t local : cells[i].nodes) got.insert(ids[local]);
      const std::set<std::uint64_t> expected(elements[i].begin(), elements[i].end());
      if (got != expected) {
        problem_("topology", "cell " + std::to_string(i) + " has the nodes " + listed(got) +
                                 ", its element the nodes " + listed(expected));
        return;
      }
    }
  }

  // "Displacement" is the position minus the initial position, node by node.
  void checkDisplacement_(const MeshStep& s, const std::vector<double>& coords, bool allNodes,
                          std::size_t k) {
    if (!states_.contains("node_displacement")) {
      if (s.attribute("Displacement") != nullptr) problem_("Displacement", "written without positions");
      return;
    }
    const auto position = step_.find("DeformedState");
    const auto* disp = values_(s, "Displacement", At::Node, "Vector", s.numNodes());
    if (disp == nullptr || position == step_.end() || position->second.size() != coords.size()) return;
    // The comparison is exact, without tolerance, and stops at the first difference so that one
    // wrong array gives one message.
    for (std::size_t i = 0; i < coords.size(); ++i)
      if ((*disp)[i] != position->second[i] - coords[i]) {
        problem_("Displacement", "value " + std::to_string(i) + " is " + text((*disp)[i]) +
                                     ", position minus initial position is " +
                                     text(position->second[i] - coords[i]));
        break;
      }
    if (!allNodes) return;
    const double positions = states_.at("node_displacement").at("per_state").at(k).at("sum").get<double>();
    const double initial = ref_.at("static").at("node_coordinates").at("sum").get<double>();
    Stats got;
    // The tolerance scales with the two sums and not with their difference: 1000.5 minus 1000 is
    // 0.5, but the allowed error is relTol_ times 2000.5.
    got.add(*disp);
    // The expected sum is a difference of two sums, each as exact as the tolerance says.
    if (std::fabs(got.sum - (positions - initial)) > relTol_ * (std::fabs(positions) + std::fabs(initial)))
      problem_("Displacement", "sum " + text(got.sum) + ", expected " + text(positions - initial));
  }

  const json& ref_;
  const OutputLayout& layout_;
  const ModelData* model_;
  fs::path dir_;
  const json& states_;
  std::uint64_t numNodes_;
  std::uint64_t numStates_;
  double relTol_;
  std::vector<Counterpart> counterparts_;
  std::vector<std::string> problems_;
  std::pair<std::vector<double>, std::vector<std::uint64_t>> firstGrid_;  // of the current document
  // Kept across documents and steps, unlike firstGrid_, since run() evaluates it once at the end.
  std::set<std::string> compared_;  // reference arrays compared with some output
  std::string where_;
  std::map<std::string, std::vector<double>> step_;  // values read in the current step
};

}  // namespace

// An empty result means that no difference was found. A null model skips the checks of node
// numbers and cell nodes, and the arguments are needed only during the call.
std::vector<std::string> checkConversion(const json& ref, const OutputLayout& layout,
                                         const ModelData* model) {
  return Checker(ref, layout, model).run();
}

}  // namespace e2e
