#include "SampleDatabase.h"

#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace sample {

namespace {

using Vec = std::array<double, 3>;

// SI units: metre, second, kilogram, pascal.
constexpr double kCell = 0.1;                         // edge of a plate cell and of a block cell
constexpr double kLength = kPlateCellsX * kCell;      // plate length along x
constexpr double kDeflection = 0.04;                  // mid-span deflection of the last state
constexpr double kThickness = 0.005;                  // shell thickness
constexpr double kBeamArea = 1e-4;                    // stiffener cross-section
constexpr double kBeamModulus = 2e-6;                 // stiffener section modulus
constexpr double kModulus = 2.1e11;                   // Young's modulus
constexpr double kDensity = 7850.0;
constexpr int kBlockFirstX = 3, kBlockCells = 2;      // the block stands on plate cells 3..4 x 1..2
constexpr int kBlockFirstY = 1;
constexpr int kBlockLayers = 2;
constexpr double kPi = 3.14159265358979323846;

std::int64_t plateNode(int i, int j) { return j * (kPlateCellsX + 1) + i + 1; }

// Nodes of the block above the plate (layer k >= 1; layer 0 is the plate's).
std::int64_t blockNode(int i, int j, int k) {
  if (k == 0) return plateNode(kBlockFirstX + i, kBlockFirstY + j);
  const int side = kBlockCells + 1;
  return (kPlateCellsX + 1) * (kPlateCellsY + 1) + ((k - 1) * side + j) * side + i + 1;
}

// Load factor of a state: the deflection grows with the square of time.
double load(int state) {
  const double s = static_cast<double>(state) / (kStates - 1);
  return s * s;
}

double shape(double x) { return std::sin(kPi * x / kLength); }

// Deflection, velocity and acceleration along z of a point at x.
double deflection(double x, int state) { return -kDeflection * load(state) * shape(x); }
double velocity(double x, int state) {
  const double tEnd = kTimeStep * (kStates - 1);
  return -kDeflection * 2.0 * (kTimeStep * state) / (tEnd * tEnd) * shape(x);
}
double acceleration(double x) {
  const double tEnd = kTimeStep * (kStates - 1);
  return -kDeflection * 2.0 / (tEnd * tEnd) * shape(x);
}

// Bending stress at the plate's outer fibre at x.
double bendingStress(double x, int state) {
  const double curvature = kDeflection * load(state) * (kPi / kLength) * (kPi / kLength) * shape(x);
  return kModulus * curvature * kThickness / 2.0;
}

std::vector<std::int64_t> numbered(std::size_t n, std::int64_t first) {
  std::vector<std::int64_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

void buildModel(fixture::Model& m) {
  for (int j = 0; j <= kPlateCellsY; ++j)
    for (int i = 0; i <= kPlateCellsX; ++i) m.nodes.push_back({i * kCell, j * kCell, 0.0});
  for (int k = 1; k <= kBlockLayers; ++k)
    for (int j = 0; j <= kBlockCells; ++j)
      for (int i = 0; i <= kBlockCells; ++i)
        m.nodes.push_back({(kBlockFirstX + i) * kCell, (kBlockFirstY + j) * kCell, k * kCell});

  for (int k = 0; k < kBlockLayers; ++k)
    for (int j = 0; j < kBlockCells; ++j)
      for (int i = 0; i < kBlockCells; ++i)
        m.solids.push_back({{blockNode(i, j, k), blockNode(i + 1, j, k), blockNode(i + 1, j + 1, k),
                             blockNode(i, j + 1, k), blockNode(i, j, k + 1), blockNode(i + 1, j, k + 1),
                             blockNode(i + 1, j + 1, k + 1), blockNode(i, j + 1, k + 1)},
                            kBlockPart});

  // Stiffeners along y = 0 and the far edge, oriented by the neighbouring row of nodes.
  for (const auto [edge, inward] : {std::array<int, 2>{0, 1}, std::array<int, 2>{kPlateCellsY, kPlateCellsY - 1}})
    for (int i = 0; i < kPlateCellsX; ++i)
      m.beams.push_back({plateNode(i, edge), plateNode(i + 1, edge), plateNode(i, inward), 0, 0, kStiffenerPart});

  for (int j = 0; j < kPlateCellsY; ++j)
    for (int i = 0; i < kPlateCellsX; ++i)
      m.shells.push_back({{plateNode(i, j), plateNode(i + 1, j), plateNode(i + 1, j + 1), plateNode(i, j + 1)},
                          kPlatePart});

  fixture::Narbs narbs;
  narbs.nusern = numbered(m.nodes.size(), 1001);
  narbs.nuserh = numbered(m.solids.size(), 2001);
  narbs.nuserb = numbered(m.beams.size(), 3001);
  narbs.nusers = numbered(m.shells.size(), 4001);
  narbs.nsrmu = {kBlockPartId, kPlatePartId, kStiffenerPartId};
  m.narbs = narbs;

  m.titles.header("Sample plate with block and stiffeners");
  m.titles.parts({{kBlockPartId, "Block"}, {kPlatePartId, "Plate"}, {kStiffenerPartId, "Stiffeners"}});
}

// Mid-point x of a cell given by its nodes.
template <std::size_t N>
double centreX(const fixture::Model& m, const std::array<std::int64_t, N>& nodes) {
  double x = 0.0;
  for (std::int64_t n : nodes) x += m.nodes[static_cast<std::size_t>(n - 1)][0];
  return x / static_cast<double>(N);
}

fixture::State buildState(const fixture::Model& m, int state) {
  fixture::State s;
  s.time = kTimeStep * state;
  s.newFile = state == kStatesPerFile;

  for (const Vec& p : m.nodes) {
    s.displacements.push_back({p[0], p[1], p[2] + deflection(p[0], state)});
    s.velocities.push_back({0.0, 0.0, velocity(p[0], state)});
    s.accelerations.push_back({0.0, 0.0, acceleration(p[0])});
  }

  // The block carries its weight onto the plate: uniform compression along z.
  for (std::size_t e = 0; e < m.solids.size(); ++e) {
    fixture::PointResult p;
    p.stress = {0.0, 0.0, -1.2e5 * load(state), 0.0, 0.0, 0.0};
    s.solids.push_back(fixture::solidResult({p}));
  }

  // Stiffeners: axial force and bending moment follow the plate's curvature.
  for (const fixture::Beam& b : m.beams) {
    const double x = centreX(m, std::array<std::int64_t, 2>{b.n1, b.n2});
    const double sigma = bendingStress(x, state);
    s.beams.push_back(fixture::beamResult({kBeamArea * sigma, 0.0, 0.0, 0.0, kBeamModulus * sigma, 0.0}, {}));
  }

  // Shells: three layers through the thickness, compression on top, tension below.
  for (const fixture::Shell& sh : m.shells) {
    const double sigma = bendingStress(centreX(m, sh.nodes), state);
    fixture::ShellResult r;
    for (const double layer : {-1.0, 0.0, 1.0}) {
      fixture::PointResult p;
      p.stress = {layer * sigma, 0.3 * layer * sigma, 0.0, 0.0, 0.0, 0.0};
      p.plasticStrain = 0.0;
      r.points.push_back(p);
    }
    r.resultants = {sigma * kThickness * kThickness / 6.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    r.thickness = kThickness;
    r.internalEnergy = sigma * sigma / (6.0 * kModulus) * kCell * kCell * kThickness;
    s.shells.push_back(fixture::shellResult(r));
  }

  // Whole model (kinetic, internal, total energy, velocity), then per part in
  // blocks: internal energies, kinetic energies, velocities, masses, hourglass energies.
  const double volume[] = {kBlockCells * kBlockCells * kBlockLayers * kCell * kCell * kCell,
                           kLength * kPlateCellsY * kCell * kThickness, 2 * kLength * kBeamArea};
  const double internal[] = {0.0, 950.0 * load(state) * load(state), 210.0 * load(state) * load(state)};
  const double meanShape[] = {0.97, 2.0 / kPi, 2.0 / kPi};  // mean of the deflection shape over each part
  double mass[3], kinetic[3], vz[3];
  for (int p = 0; p < 3; ++p) {
    mass[p] = kDensity * volume[p];
    vz[p] = velocity(kLength / 2.0, state) * meanShape[p];
    kinetic[p] = 0.5 * mass[p] * vz[p] * vz[p];
  }
  const double totalKinetic = kinetic[0] + kinetic[1] + kinetic[2];
  const double totalInternal = internal[0] + internal[1] + internal[2];
  const double totalMass = mass[0] + mass[1] + mass[2];
  const double meanVz = (mass[0] * vz[0] + mass[1] * vz[1] + mass[2] * vz[2]) / totalMass;
  s.globals = {totalKinetic, totalInternal, totalKinetic + totalInternal, 0.0, 0.0, meanVz};
  s.globals.insert(s.globals.end(), internal, internal + 3);
  s.globals.insert(s.globals.end(), kinetic, kinetic + 3);
  for (int p = 0; p < 3; ++p) s.globals.insert(s.globals.end(), {0.0, 0.0, vz[p]});
  s.globals.insert(s.globals.end(), mass, mass + 3);
  s.globals.insert(s.globals.end(), {0.0, 0.0, 0.0});
  return s;
}

}  // namespace

fixture::D3plotWriter sampleDatabase() {
  fixture::D3plotWriter w(4);
  w.header.title = "Sample plate with block and stiffeners";
  buildModel(w.model);
  for (int state = 0; state < kStates; ++state) w.states.push_back(buildState(w.model, state));
  return w;
}

std::vector<std::filesystem::path> writeSample(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  return sampleDatabase().write(dir / "d3plot").files;
}

}  // namespace sample
