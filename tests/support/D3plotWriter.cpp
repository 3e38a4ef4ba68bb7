/*
 * Builds a d3plot file family in memory from a model and a list of states, and writes it to disk.
 * build() fills a root file with control words, geometry, numbering, titles and markers, then
 * spreads the states over the root and its continuation files. controlWord() derives the header
 * from the same model and the first non-raw state that build() writes, so the two match unless
 * overrides, inserted words or raw states make them differ. Sink encodes the values in 4- or
 * 8-byte words, and its size gives the recorded offsets. Inconsistent input that is detected
 * throws std::invalid_argument through fail().
 */
#include "support/D3plotWriter.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>

namespace fixture {

namespace {

// Has an exact value in float as well as in double, so a reader can test for it by equality at
// both word sizes.
constexpr double kMarker = -999999.0;
constexpr std::int64_t kBlockWords = 512;
// A multiple of both word sizes, 18 words of 4 bytes or 9 of 8, so a title needs no NUL filling.
constexpr std::size_t kTitleBytes = 72;

[[noreturn]] void fail(const std::string& what) {
  throw std::invalid_argument("fixture::D3plotWriter: " + what);
}

// Little-endian word sink of one word size.
class Sink {
 public:
  explicit Sink(int wordSize) : ws_(wordSize) {}

  // A text value fills exactly one word: longer text is cut, and shorter text is followed by NUL
  // bytes.
  void put(const Word& w) {
    switch (w.kind) {
      case Word::Kind::Int: putInt(w.i); break;
      case Word::Kind::Real: putReal(w.r); break;
      case Word::Kind::Text: putText(w.text, static_cast<std::size_t>(ws_), '\0'); break;
    }
  }
  // With 4-byte words the value is narrowed to 32 bits, so it must fit that range.
  void putInt(std::int64_t v) {
    if (ws_ == 4) append(static_cast<std::int32_t>(v));
    else append(v);
  }
  void putReal(double v) {
    if (ws_ == 4) append(static_cast<float>(v));
    else append(v);
  }
  // `bytes` characters of s (filled with `pad`), then NUL bytes up to whole words.
  void putText(const std::string& s, std::size_t bytes, char pad) {
    std::string t = s.substr(0, bytes);
    t.resize(bytes, pad);
    // Rounds up to a whole number of words: 10 bytes with 4-byte words become (10 + 3) / 4 * 4 =
    // 12. Without this, later words would sit at offsets that aren't word boundaries.
    t.resize((bytes + ws_ - 1) / ws_ * ws_, '\0');
    bytes_.insert(bytes_.end(), t.begin(), t.end());
  }
  void append(const Sink& other) { bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end()); }
  // Rounds the word count up to the next multiple of 512: 513 words become 1024, while 512 and 0
  // stay as they are.
  void padToBlocks() {
    const std::int64_t n = (size() + kBlockWords - 1) / kBlockWords * kBlockWords;
    bytes_.resize(static_cast<std::size_t>(n * ws_), 0);
  }
  // The division is exact because the put methods add whole words. build() relies on this when it
  // records offsets.
  std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()) / ws_; }
  std::vector<unsigned char> take() { return std::move(bytes_); }

 private:
  // Copies the bytes as the host holds them, so the little-endian output depends on a
  // little-endian host.
  template <class T>
  void append(T v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    bytes_.insert(bytes_.end(), b, b + sizeof(T));
  }
  int ws_;
  std::vector<unsigned char> bytes_;
};

void putTitle(Sink& out, const std::string& title) {
  if (title.size() > kTitleBytes) fail("title longer than 72 characters: " + title);
  out.putText(title, kTitleBytes, ' ');
}

std::int64_t count(std::size_t n) { return static_cast<std::int64_t>(n); }

template <class E>
std::int64_t distinctMaterials(const std::vector<E>& elements) {
  std::set<std::int64_t> m;
  for (const auto& e : elements) m.insert(e.material);
  return count(m.size());
}

template <class E>
std::int64_t maxMaterial(const std::vector<E>& elements) {
  std::int64_t m = 0;
  for (const auto& e : elements) m = std::max(m, e.material);
  return m;
}

// Raw states are free-form words that say nothing about block sizes, so the header is derived from
// the first state that isn't raw. The result is null if there is none.
const State* firstState(const std::vector<State>& states) {
  for (const auto& s : states)
    if (!s.raw) return &s;
  return nullptr;
}

// Words per element of one class in the first state; `fallback` without data.
std::int64_t wordsPerElement(const State* s, const std::vector<std::vector<double>> State::*block,
                             std::size_t elements, std::int64_t fallback) {
  // Without a state or without elements there is no record to measure, hence the fallback.
  // Elements whose block is empty give 0. Otherwise the first record speaks for its class, since
  // checkState() demands equal lengths within a block.
  if (!s || elements == 0) return fallback;
  const auto& v = s->*block;
  return v.empty() ? 0 : count(v.front().size());
}

// The first state leaves out the records of a class that has elements: that
// class writes no words per element.
bool withoutRecords(const State* s, const std::vector<std::vector<double>> State::*block, std::size_t elements) {
  return s && elements != 0 && (s->*block).empty();
}

// Returns 0 for no deletion words, 1 for node and 2 for element deletion. The two exclude each
// other because MAXINT can announce just one of them.
int deletionOption(const State& s) {
  const bool nodes = !s.nodeDeletion.empty();
  const bool elements = !s.solidDeletion.empty() || !s.thickShellDeletion.empty() ||
                        !s.shellDeletion.empty() || !s.beamDeletion.empty();
  if (nodes && elements) fail("a state has node and element deletion words");
  return nodes ? 1 : elements ? 2 : 0;
}

std::int64_t narbsWords(const Narbs& n) {
  // Must equal what putNarbs() writes. The factor 3 stands for norder, nsrmu and nsrmp, which have
  // the same length. With a short header, 8 nodes, 1 solid and 1 material the sum is 10 + 8 + 1 +
  // 3 = 22.
  return (n.longHeader ? 16 : 10) + count(n.nusern.size() + n.nuserh.size() + n.nuserb.size() +
                                          n.nusers.size() + n.nusert.size() + 3 * n.nsrmu.size());
}

// Units digit of IT: 1 temperature per node (1), with heat flux (2), 3
// temperatures per node with heat flux (3).
std::int64_t thermalDigit(std::size_t temperatures, std::size_t flux, std::size_t nodes) {
  // For 8 nodes, 8 temperatures give 1, 8 temperatures with 8 flux entries give 2, and 24
  // temperatures with 8 flux entries give 3. Other combinations throw, so checkState() also calls
  // this purely as a check.
  if (temperatures == 0 && flux == 0) return 0;
  if (flux != 0 && flux != nodes) fail("heatFlux: one entry per node expected");
  if (temperatures == nodes && nodes != 0) return flux == 0 ? 1 : 2;
  if (temperatures == 3 * nodes && nodes != 0 && flux != 0) return 3;
  fail("temperatures: 1 word per node (with or without heat flux) or 3 words per node with heat flux");
}

// ---- sections -----------------------------------------------------------------

void putNarbs(Sink& out, const Narbs& n) {
  const auto nmmat = count(n.nsrmu.size());
  auto sequence = [&](const std::vector<std::int64_t>& given, const char* name) {
    // A list left empty gets the default 1, 2, 3 and so on, as long as nsrmu. A list that is given
    // must match that length, because the header holds one material count for the three lists.
    if (given.empty()) {
      std::vector<std::int64_t> v(n.nsrmu.size());
      for (std::size_t k = 0; k < v.size(); ++k) v[k] = count(k) + 1;
      return v;
    }
    if (given.size() != n.nsrmu.size()) fail(std::string(name) + " and nsrmu differ in length");
    return given;
  };
  const auto norder = sequence(n.norder, "norder");
  const auto nsrmp = sequence(n.nsrmp, "nsrmp");

  // The header holds the 1-based start of each list, each being the previous start plus the
  // previous length. With 8 nodes, 2 solids, 1 beam and 4 shells the first five words are 1, 9,
  // 11, 12 and 16. A negative first word announces the long header.
  const std::int64_t base = 1;
  std::array<std::int64_t, 16> h{};
  h[0] = n.longHeader ? -base : base;
  h[1] = base + count(n.nusern.size());
  h[2] = h[1] + count(n.nuserh.size());
  h[3] = h[2] + count(n.nuserb.size());
  h[4] = h[3] + count(n.nusers.size());
  h[5] = count(n.nusern.size());
  h[6] = count(n.nuserh.size());
  h[7] = count(n.nuserb.size());
  h[8] = count(n.nusers.size());
  h[9] = count(n.nusert.size());
  h[10] = h[4] + count(n.nusert.size());
  h[11] = h[10] + nmmat;
  h[12] = h[11] + nmmat;
  h[13] = nmmat;
  h[14] = n.numrbs;
  h[15] = nmmat;
  // Given header words replace the derived ones last, so a test can write a header that disagrees
  // with the lists. Indices 10 to 15 have an effect only with the long header.
  for (const auto& [k, v] : n.headerWords) {
    if (k < 0 || k >= 16) fail("arbitrary-numbering header word out of range");
    h[static_cast<std::size_t>(k)] = v;
  }
  const int words = n.longHeader ? 16 : 10;
  for (int k = 0; k < words; ++k) out.putInt(h[static_cast<std::size_t>(k)]);
  // The order has to follow the start positions computed above. The three material lists are
  // written even when the short header leaves out their positions.
  for (const auto* a : {&n.nusern, &n.nuserh, &n.nuserb, &n.nusers, &n.nusert, &norder, &n.nsrmu, &nsrmp})
    for (auto v : *a) out.putInt(v);
}

void putDesHeader(Sink& out, const Des& d) {
  // Integer division picks out the millions, so values from 2000000 to 2999999 select the longer
  // block header: eight more words, BDID and seven zeros.
  const bool v2 = d.npefg / 1000000 == 2;
  out.putInt(count(d.blocks.size()));
  for (const auto& b : d.blocks) {
    for (auto v : {b.NDEGP, b.NDEGE, b.NDESP, b.NDESE, b.NGPV, b.NGEV, b.NSPV, b.NSEV}) out.putInt(v);
    if (v2) {
      out.putInt(b.BDID);
      for (int k = 0; k < 7; ++k) out.putInt(0);
    }
    for (const auto& v : b.variables) out.putInt(v.code);
    for (const auto& v : b.variables) {
      if (v.name.size() > 8) fail("DES variable name longer than 8 characters: " + v.name);
      std::string name = v.name;
      name.resize(8, ' ');
      // Each character takes an integer word of its own, so a name costs eight words at either
      // word size. The cast keeps characters above 127 from turning negative.
      for (char c : name) out.putInt(static_cast<unsigned char>(c));
    }
  }
}

void putDesGeometry(Sink& out, const Des& d) {
  out.put(d.geometryFirst);
  out.putInt(count(d.geometryValues.size()));
  for (const auto& v : d.geometryValues) out.put(v);
  // Five words per particle, in the order in which Des::single() names NODE, PARTID, RADIUS, MASS
  // and INERTIA. A change here needs the same change there.
  for (const auto& p : d.particles) {
    out.putInt(p.node);
    out.putInt(p.partId);
    out.putReal(p.radius);
    out.putReal(p.mass);
    out.putReal(p.inertia);
  }
}

void putTitles(Sink& out, const Titles& t) {
  for (const auto& r : t.records) {
    out.putInt(r.identifier);
    // These two identifiers carry a count and then an id with a title per entry, 19 words each at
    // word size 4. 90000 carries a lone title, and any other identifier is written with nothing
    // after it.
    if (r.identifier == 90001 || r.identifier == 90002) {
      out.putInt(count(r.entries.size()));
      for (const auto& e : r.entries) {
        out.putInt(e.id);
        putTitle(out, e.title);
      }
    } else if (r.identifier == 90000) {
      putTitle(out, r.title);
    }
  }
}

// ---- states -------------------------------------------------------------------

// Block sizes of a state; states of one family must agree on them.
std::vector<std::size_t> shape(const State& s) {
  // Record blocks add the length of their first record to their entry count, so two states can be
  // compared with one vector comparison in build().
  std::vector<std::size_t> v = {s.globals.size(),       s.displacements.size(), s.temperatures.size(),
                                s.heatFlux.size(),      s.massScaling.size(),   s.velocities.size(),
                                s.accelerations.size()};
  for (const auto* block : {&s.solids, &s.thickShells, &s.beams, &s.shells}) {
    v.push_back(block->size());
    v.push_back(block->empty() ? 0 : block->front().size());
  }
  for (const auto* d : {&s.nodeDeletion, &s.solidDeletion, &s.thickShellDeletion, &s.shellDeletion,
                        &s.beamDeletion})
    v.push_back(d->size());
  v.push_back(s.multiSolver.size());
  for (const auto& block : s.multiSolver) v.push_back(block.size());
  v.push_back(s.des.size());
  v.push_back(s.tail.size());
  return v;
}

void checkState(const State& s, const Model& m) {
  const auto nodes = m.nodes.size();
  auto nodal = [&](std::size_t n, const char* what) {
    // Zero entries mean that the block is absent, which is allowed. A partly filled block is not.
    if (n != 0 && n != nodes) fail(std::string(what) + ": one entry per node expected");
  };
  nodal(s.displacements.size(), "displacements");
  nodal(s.massScaling.size(), "massScaling");
  nodal(s.velocities.size(), "velocities");
  nodal(s.accelerations.size(), "accelerations");
  nodal(s.nodeDeletion.size(), "nodeDeletion");
  thermalDigit(s.temperatures.size(), s.heatFlux.size(), nodes);
  auto elements = [&](const std::vector<std::vector<double>>& block, std::size_t n, const char* what) {
    if (!block.empty() && block.size() != n) fail(std::string(what) + ": one record per element expected");
    for (const auto& e : block)
      if (e.size() != block.front().size()) fail(std::string(what) + ": records differ in length");
  };
  elements(s.solids, m.solids.size(), "solids");
  elements(s.thickShells, m.thickShells.size(), "thickShells");
  elements(s.beams, m.beams.size(), "beams");
  elements(s.shells, m.shells.size(), "shells");
  if (!s.multiSolver.empty() && s.multiSolver.size() != m.multiSolver.size())
    fail("multiSolver: one entry per multi-solver block expected");
  // Element deletion is announced for all classes at once, so each class must supply its words.
  // With 4 solids and 2 shells, the solid list needs 4 entries, the shell list 2 and the others
  // none.
  if (deletionOption(s) == 2) {
    auto del = [&](const std::vector<double>& d, std::size_t n, const char* what) {
      if (d.size() != n) fail(std::string(what) + ": one deletion word per element expected");
    };
    del(s.solidDeletion, m.solids.size(), "solidDeletion");
    del(s.thickShellDeletion, m.thickShells.size(), "thickShellDeletion");
    del(s.shellDeletion, m.shells.size(), "shellDeletion");
    del(s.beamDeletion, m.beams.size(), "beamDeletion");
  }
}

void putState(Sink& out, const State& s) {
  // Raw states go out word for word, without the time or any check.
  if (s.raw) {
    for (const auto& w : *s.raw) out.put(w);
    return;
  }
  auto reals = [&](const std::vector<double>& v) {
    for (double x : v) out.putReal(x);
  };
  auto vectors = [&](const std::vector<std::array<double, 3>>& v) {
    for (const auto& a : v)
      for (double x : a) out.putReal(x);
  };
  auto records = [&](const std::vector<std::vector<double>>& v) {
    for (const auto& e : v) reals(e);
  };
  // The order of these calls is the layout of a state. Nothing in the data separates the blocks
  // and an empty one leaves no trace, so a reader finds them from the control words alone.
  out.putReal(s.time);
  reals(s.globals);
  vectors(s.displacements);
  reals(s.temperatures);
  vectors(s.heatFlux);
  reals(s.massScaling);
  vectors(s.velocities);
  vectors(s.accelerations);
  records(s.solids);
  records(s.thickShells);
  records(s.beams);
  records(s.shells);
  reals(s.nodeDeletion);
  reals(s.solidDeletion);
  reals(s.thickShellDeletion);
  reals(s.shellDeletion);
  reals(s.beamDeletion);
  records(s.multiSolver);
  for (const auto& w : s.des) out.put(w);
  for (const auto& w : s.tail) out.put(w);
}

std::string familyName(const std::filesystem::path& root, std::size_t index) {
  // The number has at least two digits: for a root named d3plot, index 3 gives d3plot03, 12 gives
  // d3plot12 and 100 gives d3plot100.
  std::string suffix = std::to_string(index);
  if (suffix.size() < 2) suffix.insert(0, "0");
  return root.filename().string() + suffix;
}

}  // namespace

// ---- element-result helpers ----------------------------------------------------

namespace {
void appendPoint(std::vector<double>& v, const PointResult& p) {
  v.insert(v.end(), p.stress.begin(), p.stress.end());
  v.push_back(p.plasticStrain);
  v.insert(v.end(), p.extra.begin(), p.extra.end());
}
}  // namespace

std::vector<double> solidResult(const std::vector<PointResult>& points) {
  std::vector<double> v;
  for (const auto& p : points) appendPoint(v, p);
  return v;
}

std::vector<double> beamResult(const std::array<double, 6>& resultants, const std::vector<BeamPoint>& points) {
  // Six resultants come first, then five words per point, so two points make a record of 16 words.
  std::vector<double> v(resultants.begin(), resultants.end());
  for (const auto& p : points)
    v.insert(v.end(), {p.axialStress, p.rsShear, p.trShear, p.plasticStrain, p.axialStrain});
  return v;
}

std::vector<double> shellResult(const ShellResult& r) {
  std::vector<double> v;
  for (const auto& p : r.points) appendPoint(v, p);
  v.insert(v.end(), r.resultants.begin(), r.resultants.end());
  v.push_back(r.thickness);
  v.insert(v.end(), r.elementVars.begin(), r.elementVars.end());
  // Optional strains sit before the energy and so shift it. Shells of one state must agree on
  // having them, or checkState() rejects the differing record lengths.
  if (r.strains) v.insert(v.end(), r.strains->begin(), r.strains->end());
  v.push_back(r.internalEnergy);
  return v;
}

std::vector<double> thickShellResult(const ThickShellResult& r) {
  std::vector<double> v;
  for (const auto& p : r.points) appendPoint(v, p);
  if (r.strains) v.insert(v.end(), r.strains->begin(), r.strains->end());
  v.insert(v.end(), r.extra.begin(), r.extra.end());
  return v;
}

Des Des::single(std::vector<DesParticle> particles, std::vector<DesVariable> stateVariables) {
  Des d;
  DesBlock b;
  // The particle count is taken here, before the vector is moved into the result below.
  b.NDEGE = b.NDESP = b.NDESE = count(particles.size());
  b.NSEV = count(stateVariables.size());
  // The names describe the geometry words first and the state variables after them. Code 1 goes
  // with the particle fields that putDesGeometry() writes as integers, and 2 with those it writes
  // as reals.
  b.variables = {{1, "NUMPART"}, {2, "TIME"}, {1, "NODE"}, {1, "PARTID"},
                 {2, "RADIUS"},  {2, "MASS"}, {2, "INERTIA"}};
  b.variables.insert(b.variables.end(), stateVariables.begin(), stateVariables.end());
  d.blocks = {b};
  d.particles = std::move(particles);
  return d;
}

// ---- multi-solver blocks ------------------------------------------------------

namespace {
void appendInts(std::vector<Word>& out, const std::vector<std::int64_t>& v) {
  for (auto x : v) out.emplace_back(x);
}
}  // namespace

MultiSolverBlock emGeneric(std::int64_t id, std::int64_t sizePerComponent, std::int64_t numNodes,
                           std::int64_t numElements, std::int64_t numIntegPoints, std::vector<std::int64_t> codes) {
  MultiSolverBlock b;
  b.flag = id;
  b.definition = {sizePerComponent, numNodes, numElements};
  // Ids 6 to 8 alone carry the integration point count; for others the argument is ignored. With
  // two codes, id 6 yields 3 + 1 + 1 + 2 = 7 words and id 5 yields 6.
  if (id >= 6 && id <= 8) b.definition.emplace_back(numIntegPoints);
  b.definition.emplace_back(count(codes.size()));
  appendInts(b.definition, codes);
  return b;
}

MultiSolverBlock emNode(std::int64_t numNodes, std::vector<std::int64_t> nodeList, std::vector<std::int64_t> codes) {
  MultiSolverBlock b;
  b.flag = 23;
  // Both lists are preceded by their length, which is what lets a reader find where the codes
  // begin.
  b.definition = {numNodes, count(nodeList.size())};
  appendInts(b.definition, nodeList);
  b.definition.emplace_back(count(codes.size()));
  appendInts(b.definition, codes);
  return b;
}

MultiSolverBlock emBem(const BemSurface& s) {
  MultiSolverBlock b;
  b.flag = 14;
  auto& d = b.definition;
  d = {s.sizePerComponent, count(s.nodes.size()), count(s.elements.size()), s.numIntegPoints, s.numBemParts,
       s.bemFlag};
  // Without user numbers the nodes are numbered from 1 in the order given.
  if (s.userNodes.empty()) {
    for (std::size_t k = 0; k < s.nodes.size(); ++k) d.emplace_back(count(k) + 1);
  } else {
    if (s.userNodes.size() != s.nodes.size()) fail("BemSurface: one user node number per node expected");
    appendInts(d, s.userNodes);
  }
  for (const auto& n : s.nodes)
    for (double x : n) d.emplace_back(x);
  for (const auto& e : s.elements)
    for (auto v : e) d.emplace_back(v);
  // Bits 2 and 4 of the flag are independent: a value of 6 writes both sections, this one first.
  // The sizes of the domains come before their contents, so domains of 3 and 2 entries give the
  // words 3 and 2 and then the five entries.
  if (s.bemFlag & 2) {
    d.emplace_back(count(s.edges.size()));
    d.emplace_back(count(s.edgeDomains.size()));
    for (const auto& e : s.edges)
      for (auto v : e) d.emplace_back(v);
    for (const auto& domain : s.edgeDomains) d.emplace_back(count(domain.size()));
    for (const auto& domain : s.edgeDomains) appendInts(d, domain);
  }
  if (s.bemFlag & 4) {
    // These checks run only when the bit is set; otherwise both lists are left unwritten whatever
    // they hold.
    if (s.nodeElements.size() != s.elements.size()) fail("BemSurface: one nodeElements entry per element expected");
    if (s.nodeDomains.size() != s.nodes.size()) fail("BemSurface: one nodeDomains entry per node expected");
    for (const auto& e : s.nodeElements)
      for (auto v : e) d.emplace_back(v);
    d.emplace_back(s.numNodeDomains);
    appendInts(d, s.nodeDomains);
  }
  d.emplace_back(count(s.codes.size()));
  appendInts(d, s.codes);
  return b;
}

// ---- writer --------------------------------------------------------------------

D3plotWriter::D3plotWriter(int wordSize) : wordSize_(wordSize) {
  if (wordSize != 4 && wordSize != 8) fail("word size must be 4 or 8");
}

void D3plotWriter::setExtra(int index, std::int64_t value) {
  if (index < 0 || index >= 64) fail("extra control word index out of range");
  // The first call creates the extra block. Its presence makes controlWord() report 64 extra words
  // and build() write them right after the control words.
  if (!extra) extra.emplace();
  (*extra)[static_cast<std::size_t>(index)] = value;
}

void D3plotWriter::insert(Spot spot, std::vector<Word> words) {
  auto& v = inserts_[spot];
  // Repeated calls for one spot add up in call order.
  v.insert(v.end(), words.begin(), words.end());
}

Word D3plotWriter::controlWord(int index) const {
  if (index < 0 || index >= 64) fail("control word index out of range");
  // An override wins before anything is derived, so it also bypasses the title length check for
  // that word.
  if (auto it = overrides_.find(index); it != overrides_.end()) return it->second;
  const Model& m = model;
  const State* s = firstState(states);
  if (index < 10) {
    if (header.title.size() > 10 * static_cast<std::size_t>(wordSize_)) fail("title longer than 10 words");
    std::string t = header.title;
    // The title fills ten words, which is 40 characters at word size 4 and 80 at 8, padded with
    // blanks. At word size 4, word 3 holds characters 12 to 15.
    t.resize(10 * static_cast<std::size_t>(wordSize_), ' ');
    return Word::chars(t.substr(static_cast<std::size_t>(index * wordSize_), static_cast<std::size_t>(wordSize_)));
  }
  switch (index) {
    case cw::RUNTIME: return header.runtime;
    case cw::INUM: return header.inum;
    case cw::SOURCE_VERSION: return header.sourceVersion;
    case cw::RELEASE: {
      std::string r = header.release.substr(0, 4);
      r.resize(4, ' ');
      return Word::chars(r);
    }
    case cw::VERSION: return header.version;
    case cw::NDIM: return 4;
    case cw::NUMNP: return count(m.nodes.size());
    case cw::ICODE: return 6;
    case cw::NGLBV: return s ? count(s->globals.size()) : 0;
    // The units digit describes the thermal data and the tens digit mass scaling: one temperature
    // and one flux entry per node with mass scaling give 12.
    case cw::IT:
      return s ? thermalDigit(s->temperatures.size(), s->heatFlux.size(), m.nodes.size()) +
                     (s->massScaling.empty() ? 0 : 10)
               : 0;
    case cw::IU: return s ? (s->displacements.empty() ? 0 : 1) : 1;
    case cw::IV: return s && !s->velocities.empty() ? 1 : 0;
    case cw::IA: return s && !s->accelerations.empty() ? 1 : 0;
    // A negative count announces that tet10 node pairs follow: ten solids with pairs give -10.
    case cw::NEL8: return m.tet10.empty() ? count(m.solids.size()) : -count(m.solids.size());
    case cw::NUMMAT8: return distinctMaterials(m.solids);
    case cw::NV3D: return wordsPerElement(s, &State::solids, m.solids.size(), 7);
    case cw::NEL2: return count(m.beams.size());
    case cw::NUMMAT2: return distinctMaterials(m.beams);
    case cw::NV1D: return wordsPerElement(s, &State::beams, m.beams.size(), 6);
    case cw::NEL4: return count(m.shells.size());
    case cw::NUMMAT4: return distinctMaterials(m.shells);
    case cw::NV2D: return wordsPerElement(s, &State::shells, m.shells.size(), 33);
    // Sign and offset carry the deletion option along with the point count. With shellPoints at 3
    // the word is 3 without deletion, -3 with node deletion and -10003 with element deletion.
    case cw::MAXINT: {
      const int mdlopt = s ? deletionOption(*s) : 0;
      return mdlopt == 0 ? shellPoints : mdlopt == 1 ? -shellPoints : -(shellPoints + 10000);
    }
    case cw::NARBS: return m.narbs ? narbsWords(*m.narbs) : 0;
    case cw::NELT: return count(m.thickShells.size());
    case cw::NUMMATT: return distinctMaterials(m.thickShells);
    case cw::NV3DT: return wordsPerElement(s, &State::thickShells, m.thickShells.size(), 22);
    // Stress and plastic strain: 1000 written for shells, thick shells and
    // solids, 999 for solids alone, any other value for none.
    case cw::IOSHL0: case cw::IOSHL1: {
      const bool shellsOff = withoutRecords(s, &State::shells, m.shells.size()) ||
                             withoutRecords(s, &State::thickShells, m.thickShells.size());
      // Missing solid records decide first and give 0, even if shell records are present.
      return withoutRecords(s, &State::solids, m.solids.size()) ? 0 : shellsOff ? 999 : 1000;
    }
    // Shell resultants, and thickness with energies: 1000 written, 999 not.
    case cw::IOSHL2: case cw::IOSHL3: return withoutRecords(s, &State::shells, m.shells.size()) ? 999 : 1000;
    // With user numbering this is the length of the material list, otherwise the highest material
    // number in use. Solids with materials 1 and 5 give 5 here, while NUMMAT8 counts 2.
    case cw::NMMAT:
      return m.narbs ? count(m.narbs->nsrmu.size())
                     : std::max({maxMaterial(m.solids), maxMaterial(m.thickShells), maxMaterial(m.beams),
                                 maxMaterial(m.shells)});
    case cw::INN: return 1;
    case cw::NCFDV1: return m.multiSolver.empty() ? 0 : 67108864;
    case cw::NCFDV2: return count(m.multiSolver.size());
    case cw::NPEFG: return m.des ? m.des->npefg : 0;
    case cw::EXTRA: return extra ? 64 : 0;
    default: return 0;
  }
}

Family D3plotWriter::build() const {
  const Model& m = model;
  Family f;
  f.wordSize = wordSize_;
  auto inserted = [&](Sink& out, Spot spot) {
    if (auto it = inserts_.find(spot); it != inserts_.end())
      for (const auto& w : it->second) out.put(w);
  };
  if (!m.tet10.empty() && m.tet10.size() != m.solids.size()) fail("tet10 needs one pair per solid");

  Sink root(wordSize_);
  for (int k = 0; k < 64; ++k) root.put(controlWord(k));
  if (extra)
    for (auto v : *extra) root.putInt(v);
  inserted(root, Spot::AfterControlWords);
  if (m.des) putDesHeader(root, *m.des);

  // Offsets are in words, not bytes, and are taken just before the section they name.
  f.gridOffset = root.size();
  for (const auto& n : m.nodes)
    for (double x : n) root.putReal(x);
  for (const auto* solids : {&m.solids, &m.thickShells})
    for (const auto& e : *solids) {
      for (auto n : e.nodes) root.putInt(n);
      root.putInt(e.material);
    }
  for (const auto& b : m.beams)
    for (auto v : {b.n1, b.n2, b.n3, b.w4, b.w5, b.material}) root.putInt(v);
  for (const auto& e : m.shells) {
    for (auto n : e.nodes) root.putInt(n);
    root.putInt(e.material);
  }
  inserted(root, Spot::AfterGeometry);

  f.narbsOffset = root.size();
  if (m.narbs) putNarbs(root, *m.narbs);
  for (const auto& block : m.multiSolver) {
    root.putInt(block.flag);
    for (const auto& w : block.definition) root.put(w);
  }
  for (const auto& pair : m.tet10)
    for (auto n : pair) root.putInt(n);
  if (m.des) putDesGeometry(root, *m.des);
  inserted(root, Spot::BeforeFirstMarker);
  // The position is taken before the marker is written, so it points at the marker itself. With
  // rootMarkers at 0 neither marker is written, but titles and inserted words still are.
  if (family.rootMarkers >= 1) {
    f.eofPos1 = root.size();
    root.putReal(kMarker);
  }
  putTitles(root, m.titles);
  inserted(root, Spot::BeforeSecondMarker);
  if (family.rootMarkers >= 2) {
    f.eofPos2 = root.size();
    root.putReal(kMarker);
  }
  inserted(root, Spot::AfterSecondMarker);

  // States, split over the family.
  std::vector<Sink> files;
  // The root sink is moved into the list, so from here on it is reached only through files.
  files.push_back(std::move(root));
  f.firstStateWord.push_back(files[0].size());
  f.statesPerFile.push_back(0);
  const std::int64_t endWord = family.endMarkers ? 1 : 0;
  auto closeFile = [&] {
    // A file without states gets no end marker, which keeps a root that holds only the model from
    // gaining one more after its own markers.
    if (f.statesPerFile.back() > 0 && family.endMarkers) files.back().putReal(kMarker);
  };
  bool open = family.statesInRoot;
  // The first non-raw state is checked against the model, and later ones are compared with its
  // shape. first can't be null in that comparison, since a non-raw state in the loop means that
  // one was found.
  const State* first = firstState(states);
  if (first) checkState(*first, m);
  for (const auto& s : states) {
    if (!s.raw && shape(s) != shape(*first)) fail("states differ in their blocks");
    Sink words(wordSize_);
    putState(words, s);
    if (!s.raw && f.stateWords == 0) f.stateWords = words.size();
    // Room for the end marker is counted in. With a limit of 1000, a file at 300 words takes a
    // state of 400, as 701 fits, but the next would need 1101 and goes to a new file.
    const bool full = family.maxFileWords > 0 &&
                      files.back().size() + words.size() + endWord > family.maxFileWords;
    // The limit and newFile apply only once the current file holds a state. A state larger than
    // the limit is therefore still written, and the root never stays empty of states when
    // statesInRoot is set.
    if (!open || (f.statesPerFile.back() > 0 && (s.newFile || full))) {
      if (open) closeFile();
      files.emplace_back(wordSize_);
      f.firstStateWord.push_back(0);
      f.statesPerFile.push_back(0);
      open = true;
    }
    files.back().append(words);
    ++f.statesPerFile.back();
  }
  if (open) closeFile();

  for (auto& file : files) {
    // Padding comes last, after the end marker, so the recorded offsets and state positions stay
    // valid.
    if (family.pad) file.padToBlocks();
    f.bytes.push_back(file.take());
  }
  return f;
}

Family D3plotWriter::write(const std::filesystem::path& root) const {
  Family f = build();
  for (std::size_t k = 0; k < f.bytes.size(); ++k) {
    const auto path = k == 0 ? root : root.parent_path() / familyName(root, k);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes[k].data()), static_cast<std::streamsize>(f.bytes[k].size()));
    // Writing to a stream that failed to open fails as well, so one test covers both cases.
    if (!out) throw std::runtime_error("fixture::D3plotWriter: cannot write " + path.string());
    f.files.push_back(path);
  }
  return f;
}

void overwriteWord(const std::filesystem::path& file, int wordSize, std::int64_t wordIndex, const Word& value) {
  Sink s(wordSize);
  s.put(value);
  const auto bytes = s.take();
  // Opening for both input and output leaves the rest of the file in place, and the file must
  // already exist. The index counts words: word 64 at word size 4 starts at byte 256.
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(wordIndex * wordSize));
  io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!io) throw std::runtime_error("fixture::overwriteWord: cannot write " + file.string());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexmora-fixture-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string has to be writable and holds the
  // real directory name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("fixture::TempDir: mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code is used so that a failed removal can't throw out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

State endMarkerSlot(const D3plotWriter& w) {
  State st;
  // Makes a raw state as long as a regular one, with the marker where the time would be and zeros
  // after it. Being raw, it skips the shape check. The writer must already hold a non-raw state,
  // since stateWords is 0 without one and front() needs an element.
  st.raw = std::vector<Word>(static_cast<std::size_t>(w.build().stateWords), Word(0.0));
  st.raw->front() = Word(-999999.0);
  return st;
}

}  // namespace fixture
