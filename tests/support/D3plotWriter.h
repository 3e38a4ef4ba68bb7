#pragma once
// Writes synthetic LS-DYNA d3plot families for tests: a root file `d3plot` and the
// family files `d3plot01`, `d3plot02`, ... in 4-byte or 8-byte words.
//
// It is written from the file layout alone and shares no code with the readers, so
// tests can hold the readers against it.
//
// Principle: the layout of every file follows the DATA you give; the control words
// are derived from that data unless you override them with `set`, and an override
// never moves anything in the file. Consistent files by default, inconsistent files
// on request. Every state holds the records of every element class with elements;
// a class whose records the states leave out writes no words per element, and the
// IOSHL flags say so (shells, thick shells and solids alike).
//
// Quick start:
//
//   fixture::D3plotWriter w(4);                        // or 8
//   w.model.nodes = {{0, 0, 0}, {1, 0, 0}};
//   w.model.beams = {{1, 2, 2, 0, 0, 1}};              // n1 n2 n3 w4 w5 material
//   w.model.titles.parts({{100, "Beam part"}});        // user part id, title
//   fixture::State s;
//   s.time = 0.5;
//   s.globals.assign(13, 0.0);
//   s.displacements = {{0, 0, 0}, {1.1, 0, 0}};       // IU block (current coordinates)
//   s.beams = {fixture::beamResult({1, 2, 3, 4, 5, 6}, {{10, 11, 12, 13, 14}})};
//   w.states = {s, s};
//   fixture::TempDir dir;
//   fixture::Family f = w.write(dir.path() / "d3plot");
//   // f.files[0] is the root; f.eofPos1, f.eofPos2, f.stateWords, f.statesPerFile ...
//
// Root file: control words, [extra control words], [raw AfterControlWords],
// [DES header], node coordinates, solids, thick shells, beams, shells
// (connectivity), [raw AfterGeometry], [arbitrary numbering], [multi-solver block
// definitions], [10-node tetrahedron extra nodes], [DES geometry], [raw
// BeforeFirstMarker], -999999.0, title records,
// [raw BeforeSecondMarker], -999999.0, [raw AfterSecondMarker], then the states
// when `family.statesInRoot` (first state one word after the second marker).
// Family files hold states from word 0. After the last state of a file comes one
// end-of-states word -999999.0 (the time word of an end-marker slot); every file is
// padded with zero words to a whole number of 512-word blocks.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace fixture {

// One file word before encoding: an integer, a real or up to 8 bytes of text
// (text is written as its bytes, padded with NUL to the word size).
struct Word {
  enum class Kind { Int, Real, Text };
  Kind kind = Kind::Int;
  std::int64_t i = 0;
  double r = 0.0;
  std::string text;

  Word() = default;
  Word(double v) : kind(Kind::Real), r(v) {}
  template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
  Word(I v) : kind(Kind::Int), i(static_cast<std::int64_t>(v)) {}
  static Word chars(std::string s) {
    Word w;
    w.kind = Kind::Text;
    w.text = std::move(s);
    return w;
  }
};

// Positions of the control words (0-based word index in the root).
namespace cw {
enum : int {
  TITLE = 0, RUNTIME = 10, INUM = 11, SOURCE_VERSION = 12, RELEASE = 13, VERSION = 14,
  NDIM = 15, NUMNP = 16, ICODE = 17, NGLBV = 18, IT = 19, IU = 20, IV = 21, IA = 22,
  NEL8 = 23, NUMMAT8 = 24, NUMDS = 25, NUMST = 26, NV3D = 27, NEL2 = 28, NUMMAT2 = 29,
  NV1D = 30, NEL4 = 31, NUMMAT4 = 32, NV2D = 33, NEIPH = 34, NEIPS = 35, MAXINT = 36,
  NMSPH = 37, NGPSPH = 38, NARBS = 39, NELT = 40, NUMMATT = 41, NV3DT = 42,
  IOSHL0 = 43, IOSHL1 = 44, IOSHL2 = 45, IOSHL3 = 46, IALEMAT = 47, NCFDV1 = 48,
  NCFDV2 = 49, NADAPT = 50, NMMAT = 51, NUMFLUID = 52, INN = 53, NPEFG = 54, NEL48 = 55,
  IDTDT = 56, EXTRA = 57
};
}

// Connectivity records, node numbers from 1 in the order of `Model::nodes`.
struct Solid { std::array<std::int64_t, 8> nodes{}; std::int64_t material = 1; };
struct Beam { std::int64_t n1 = 0, n2 = 0, n3 = 0, w4 = 0, w5 = 0, material = 1; };
struct Shell { std::array<std::int64_t, 4> nodes{}; std::int64_t material = 1; };

// Title section: records written in the order they are added.
struct TitleEntry { std::int64_t id = 0; std::string title; };
struct TitleRecord {
  std::int64_t identifier = 90000;  // 90000 header, 90001 parts, 90002 contacts, other: malformed
  std::string title;                // 90000: its text
  std::vector<TitleEntry> entries;  // 90001 / 90002: the list (count written = entries.size())
};
struct Titles {
  std::vector<TitleRecord> records;  // empty: the second marker follows the first directly
  void header(std::string t) { records.push_back({90000, std::move(t), {}}); }
  // Part titles carry the user's part id, as LS-DYNA writes them.
  void parts(std::vector<TitleEntry> e) { records.push_back({90001, {}, std::move(e)}); }
  void contacts(std::vector<TitleEntry> e) { records.push_back({90002, {}, std::move(e)}); }
};
// Every title text takes 72 bytes, blank-padded (longer text is an error).

// Arbitrary-numbering section. Header word values NSORT..NSRT, NSRMA..NSRTM are
// plausible pointers; `headerWords` replaces any header word (index 0..15) afterwards.
struct Narbs {
  bool longHeader = true;  // 16-word header (NSORT < 0) or 10-word header
  std::vector<std::int64_t> nusern, nuserh, nuserb, nusers, nusert;  // user ids per class
  std::vector<std::int64_t> nsrmu;         // user part ids in internal part order
  std::vector<std::int64_t> norder, nsrmp; // empty: 1..size(nsrmu)
  std::int64_t numrbs = 0;                 // 16-word header only
  std::map<int, std::int64_t> headerWords;
};

// Discrete-element (DES) particles.
struct DesVariable { std::int64_t code = 2; std::string name; };  // name: up to 8 characters
struct DesBlock {
  std::int64_t NDEGP = 1, NDEGE = 0, NDESP = 0, NDESE = 0, NGPV = 2, NGEV = 5, NSPV = 0, NSEV = 0;
  std::int64_t BDID = 0;                 // written with VERSION 2 only
  std::vector<DesVariable> variables;    // written as given (normally NGPV+NGEV+NSPV+NSEV)
};
struct DesParticle { std::int64_t node = 0, partId = 0; double radius = 0, mass = 0, inertia = 0; };
struct Des {
  std::int64_t npefg = 1000000;          // VERSION * 1000000 + SUBVER * 1000 + NPARTGAS
  std::vector<DesBlock> blocks;
  Word geometryFirst = std::int64_t{0};  // word 0 of the geometry section
  std::vector<Word> geometryValues;      // the n values after word 1
  std::vector<DesParticle> particles;    // geometry records
  // One consistent block for `particles` with the given per-particle state variables.
  static Des single(std::vector<DesParticle> particles, std::vector<DesVariable> stateVariables);
};

// Multi-solver blocks: NCFDV1 = 67108864 and NCFDV2 = the number of blocks
// announce them; each block is its flag word (solver mesh identifier) and its
// definition, written right after the arbitrary numbering. The helpers below
// write electromagnetics definitions; `definition` may hold anything.
struct MultiSolverBlock {
  std::int64_t flag = 0;
  std::vector<Word> definition;
};
// Results on structural elements, ids 6 to 11 (numIntegPoints written for 6 to 8 only).
MultiSolverBlock emGeneric(std::int64_t id, std::int64_t sizePerComponent, std::int64_t numNodes,
                           std::int64_t numElements, std::int64_t numIntegPoints, std::vector<std::int64_t> codes);
// Results on nodes, id 23.
MultiSolverBlock emNode(std::int64_t numNodes, std::vector<std::int64_t> nodeList, std::vector<std::int64_t> codes);
// The boundary-element surface, id 14.
struct BemSurface {
  std::int64_t sizePerComponent = 0;
  std::int64_t numIntegPoints = 0;
  std::int64_t numBemParts = 1;
  std::int64_t bemFlag = 0;
  std::vector<std::int64_t> userNodes;                 // empty: 1..nodes.size()
  std::vector<std::array<double, 3>> nodes;
  std::vector<std::array<std::int64_t, 5>> elements;   // four node positions from 1, internal part number
  // bemFlag bit 1: edges (three words each) and the edge count of each domain, then the domain lists.
  std::vector<std::array<std::int64_t, 3>> edges;
  std::vector<std::vector<std::int64_t>> edgeDomains;
  // bemFlag bit 2: five words per element, the domain count, one word per node.
  std::vector<std::array<std::int64_t, 5>> nodeElements;
  std::int64_t numNodeDomains = 0;
  std::vector<std::int64_t> nodeDomains;
  std::vector<std::int64_t> codes;
};
MultiSolverBlock emBem(const BemSurface& surface);

struct Model {
  std::vector<std::array<double, 3>> nodes;
  std::vector<Solid> solids;
  std::vector<std::array<std::int64_t, 2>> tet10;  // non-empty: nodes 9, 10 of every solid, NEL8 < 0
  std::vector<Solid> thickShells;
  std::vector<Beam> beams;
  std::vector<Shell> shells;
  std::optional<Narbs> narbs;
  std::optional<Des> des;
  std::vector<MultiSolverBlock> multiSolver;
  Titles titles;
};

// One state. Empty vectors are absent blocks; present blocks must fit the model.
// Nodal blocks, each holding every node before the next block begins:
// displacements (IU); temperatures (1 word per node for IT units digit 1 or 2, 3
// words per node for 3); heat flux (3 words per node, IT units digit 2 or 3); mass
// scaling (IT tens digit 1, 1 word per node); velocities (IV); accelerations (IA).
// Then element results (solids, thick shells, beams, shells, one vector of words
// per element); then deletion words (nodes, or solids, thick shells, shells,
// beams); then the real words of each multi-solver block, in block order; then DES
// particle words; then `tail`.
struct State {
  double time = 0.0;
  std::vector<double> globals;
  std::vector<std::array<double, 3>> displacements;
  std::vector<double> temperatures;  // node-major: 1 or 3 per node
  std::vector<std::array<double, 3>> heatFlux;
  std::vector<double> massScaling;
  std::vector<std::array<double, 3>> velocities, accelerations;
  std::vector<std::vector<double>> solids, thickShells, beams, shells;
  std::vector<double> nodeDeletion;
  std::vector<double> solidDeletion, thickShellDeletion, shellDeletion, beamDeletion;
  std::vector<std::vector<double>> multiSolver;  // one entry per block of Model::multiSolver
  std::vector<Word> des;     // NDESE x NSEV words, particle after particle
  std::vector<Word> tail;    // appended after everything (multi-solver data, junk)
  std::optional<std::vector<Word>> raw;  // set: the state is exactly these words, unchecked
  bool newFile = false;      // start a new family file with this state
};

// Element-result helpers: the words of one element.
struct PointResult {
  std::array<double, 6> stress{};
  double plasticStrain = 0.0;
  std::vector<double> extra;  // NEIPH / NEIPS words of the point
};
std::vector<double> solidResult(const std::vector<PointResult>& points);
struct BeamPoint {
  double axialStress = 0, rsShear = 0, trShear = 0, plasticStrain = 0, axialStrain = 0;
};
// resultants: axial force, S shear, T shear, S moment, T moment, torsion.
std::vector<double> beamResult(const std::array<double, 6>& resultants,
                               const std::vector<BeamPoint>& points);
struct ShellResult {
  std::vector<PointResult> points;           // through the thickness
  std::array<double, 8> resultants{};        // Mx My Mxy Qx Qy Nx Ny Nxy
  double thickness = 0.0;
  std::array<double, 2> elementVars{};
  std::optional<std::array<double, 12>> strains;  // inner tensor, then outer
  double internalEnergy = 0.0;
};
std::vector<double> shellResult(const ShellResult& r);
struct ThickShellResult {
  std::vector<PointResult> points;
  std::optional<std::array<double, 12>> strains;
  std::vector<double> extra;                 // appended words
};
std::vector<double> thickShellResult(const ThickShellResult& r);

enum class Spot { AfterControlWords, AfterGeometry, BeforeFirstMarker, BeforeSecondMarker, AfterSecondMarker };

struct FamilyOptions {
  bool statesInRoot = false;    // LS-DYNA writes the states from d3plot01 on
  std::int64_t maxFileWords = 0;  // > 0: start a new file when a state (+ end word) would pass it
  bool endMarkers = true;       // -999999.0 after the last state of each file
  bool pad = true;              // zero words up to a whole number of 512-word blocks
  int rootMarkers = 2;          // 0, 1 or 2 end-of-file markers in the root (malformed roots)
};

// What was written, with the word positions a reader should find.
struct Family {
  int wordSize = 4;
  std::vector<std::filesystem::path> files;     // root first (empty for `build`)
  std::vector<std::vector<unsigned char>> bytes;
  std::int64_t gridOffset = 0;   // first word of the node coordinates
  std::int64_t narbsOffset = 0;  // first word after the connectivity (arbitrary numbering if any)
  std::int64_t eofPos1 = -1, eofPos2 = -1;
  std::int64_t stateWords = 0;   // words of one (non-raw) state
  std::vector<std::int64_t> statesPerFile;   // end-marker slots not counted
  std::vector<std::int64_t> firstStateWord;  // word of the first state in each file
};

class D3plotWriter {
 public:
  explicit D3plotWriter(int wordSize = 4);  // 4 or 8

  struct Header {
    std::string title;                   // up to 10 words of text, blank padded
    std::int64_t runtime = 1572354364;
    std::int64_t inum = 1;
    std::int64_t sourceVersion = 971107967;
    std::string release = "R712";        // 4 characters in the first 4 bytes of word 13
    double version = 960.0;
  } header;
  Model model;
  std::vector<State> states;
  FamilyOptions family;
  std::int64_t shellPoints = 3;           // MAXINT before the deletion coding
  std::optional<std::array<std::int64_t, 64>> extra;  // set: EXTRA block written, EXTRA = 64

  // Overrides any control word (0..63) or extra control word (0..63) as written.
  void set(int index, Word value) { overrides_[index] = std::move(value); }
  void setExtra(int index, std::int64_t value);
  // Raw words inserted at a spot of the root (after the spot's own content).
  void insert(Spot spot, std::vector<Word> words);

  // The control word as it will be written (derived, then overridden).
  Word controlWord(int index) const;
  std::int64_t controlInt(int index) const { return controlWord(index).i; }

  Family build() const;                                   // in memory
  Family write(const std::filesystem::path& root) const;  // root, root01, root02, ...

 private:
  int wordSize_;
  std::map<int, Word> overrides_;
  std::map<Spot, std::vector<Word>> inserts_;
};

// A state slot of `w`'s size whose time word is the end-of-states marker
// -999999.0, every other word 0.
State endMarkerSlot(const D3plotWriter& w);

// Overwrites one word of a written file (4- or 8-byte words).
void overwriteWord(const std::filesystem::path& file, int wordSize, std::int64_t wordIndex,
                   const Word& value);

// A fresh directory under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fixture
