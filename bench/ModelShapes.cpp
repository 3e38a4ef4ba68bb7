/*
 * Builds two synthetic finite-element models and writes them as d3plot families through the
 * fixture writer. The large one generates its mesh once, then refills a single state buffer and
 * writes one family file per state, so memory does not grow with the state count. The tiny one
 * collects its states first and writes them in a single call. Both compare the state size the
 * writer reports with their own word formula, so the size functions and the filled blocks must
 * change together.
 */
#include "ModelShapes.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/D3plotWriter.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kBlocksPerSide = 8;             // 8 x 8 solid blocks
constexpr std::int64_t kBlockCells = 24, kBlockLayers = 4;
constexpr std::int64_t kPlates = 8;
constexpr std::int64_t kPlateCellsX = 77, kPlateCellsY = 76;
constexpr std::int64_t kSolidWords = 7;                // stress and plastic strain at one point
constexpr std::int64_t kShellWords = 33;               // 3 layers, resultants, thickness, ...
constexpr std::int64_t kFamilyFileWords = 1835008;     // LS-DYNA's default family file size
constexpr double kCell = 0.01;

// Nodes are one more than cells in each direction, and blocks share none: 25 * 25 * 5 = 3125 per
// block, so 64 blocks give 200000 solid nodes.
constexpr std::int64_t kBlockNodes = (kBlockCells + 1) * (kBlockCells + 1) * (kBlockLayers + 1);
constexpr std::int64_t kPlateNodes = (kPlateCellsX + 1) * (kPlateCellsY + 1);
constexpr std::int64_t kSolidNodes = kBlocksPerSide * kBlocksPerSide * kBlockNodes;

std::int64_t globalWords(std::int64_t parts) { return 6 + 7 * parts; }

// The first `parts - parts / 4` part numbers hold the solids, the others the shells, in
// contiguous runs of elements.
std::int64_t solidParts(std::int64_t parts) { return parts - parts / 4; }

// Appends nodes block by block and then plate by plate, with i running fastest, then j, then k.
// The node lambdas below recompute the numbers from that order, so the loops and the formulas have
// to stay in step.
void buildPartModel(fixture::Model& m, std::int64_t parts) {
  const std::int64_t side = kBlockCells + 1;
  for (std::int64_t b = 0; b < kBlocksPerSide * kBlocksPerSide; ++b) {
    // Blocks start 26 cells apart but span 24, which leaves a gap of 2 cells. Block 9 is column 1,
    // row 1, so both offsets are 26 cells.
    const double x0 = static_cast<double>((b % kBlocksPerSide) * (kBlockCells + 2));
    const double y0 = static_cast<double>((b / kBlocksPerSide) * (kBlockCells + 2));
    for (std::int64_t k = 0; k <= kBlockLayers; ++k)
      for (std::int64_t j = 0; j < side; ++j)
        for (std::int64_t i = 0; i < side; ++i)
          m.nodes.push_back({(x0 + static_cast<double>(i)) * kCell, (y0 + static_cast<double>(j)) * kCell,
                             static_cast<double>(k) * kCell});
  }
  for (std::int64_t p = 0; p < kPlates; ++p)
    for (std::int64_t j = 0; j <= kPlateCellsY; ++j)
      for (std::int64_t i = 0; i <= kPlateCellsX; ++i)
        m.nodes.push_back({static_cast<double>(i) * 2.7 * kCell, static_cast<double>(j) * 2.7 * kCell,
                           static_cast<double>(10 + p) * kCell});

  // Integer division rounds the shell share down: 10 parts give 8 solid parts and 2 shell parts.
  const std::int64_t nSolidParts = solidParts(parts), nShellParts = parts - nSolidParts;
  for (std::int64_t b = 0; b < kBlocksPerSide * kBlocksPerSide; ++b) {
    const auto node = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
      // Node numbers start at 1. A step in j adds 25 and a step in k adds 625, so block 1 begins
      // at node 3126.
      return b * kBlockNodes + (k * side + j) * side + i + 1;
    };
    for (std::int64_t k = 0; k < kBlockLayers; ++k)
      for (std::int64_t j = 0; j < kBlockCells; ++j)
        for (std::int64_t i = 0; i < kBlockCells; ++i) {
          // The element's index before it is appended. Multiplying before dividing spreads the
          // parts evenly: with 3 solid parts, elements 0 to 49151 get part 1 and element 49152
          // gets part 2. No part is empty while there are at least as many elements as parts.
          const auto e = static_cast<std::int64_t>(m.solids.size());
          m.solids.push_back({{node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                               node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1),
                               node(i, j + 1, k + 1)},
                              1 + e * nSolidParts / PartModel::solids()});
        }
  }
  for (std::int64_t p = 0; p < kPlates; ++p) {
    const auto node = [&](std::int64_t i, std::int64_t j) {
      // Plate nodes follow all block nodes, so plate 0 begins at node 200001.
      return kSolidNodes + p * kPlateNodes + j * (kPlateCellsX + 1) + i + 1;
    };
    for (std::int64_t j = 0; j < kPlateCellsY; ++j)
      for (std::int64_t i = 0; i < kPlateCellsX; ++i) {
        const auto e = static_cast<std::int64_t>(m.shells.size());
        m.shells.push_back({{node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)},
                            1 + nSolidParts + e * nShellParts / PartModel::shells()});
      }
  }
  m.titles.header("Synthetic multi-part model");
  std::vector<fixture::TitleEntry> titles;
  for (std::int64_t p = 1; p <= parts; ++p) titles.push_back({p, "Part " + std::to_string(p)});
  m.titles.parts(std::move(titles));
}

// Erosion: up to 5 % of the elements are gone by the last state, spread over the model.
bool eroded(std::int64_t element, std::int64_t state, std::int64_t states) {
  // 1000 consecutive elements hit each remainder 0 to 999 once, because the multiplier shares no
  // factor with 1000. The unsigned type keeps the product from overflowing a signed one.
  const auto h = static_cast<std::int64_t>((static_cast<std::uint64_t>(element) * 2654435761u) % 1000u);
  // The limit only rises with the state, so an eroded element stays eroded. With 10 states, the
  // first erodes remainders 0 to 4 (0.5 %) and the last 0 to 49 (5 %).
  return h * states < 50 * (state + 1);
}

// Fills `s` with the values of state `k` of `states` (blocks already sized).
void fillPartState(fixture::State& s, const fixture::Model& m, std::int64_t k, std::int64_t states) {
  const double t = 1e-3 * static_cast<double>(k + 1);
  s.time = t;
  for (std::size_t g = 0; g < s.globals.size(); ++g) s.globals[g] = t * static_cast<double>(g + 1);
  for (std::size_t n = 0; n < m.nodes.size(); ++n) {
    const auto& x = m.nodes[n];
    // These are moved positions, not offsets from the initial mesh; the velocities below are their
    // derivatives with respect to t.
    s.displacements[n] = {x[0] + 0.1 * t * x[1], x[1], x[2] - 0.2 * t * x[0]};
    s.velocities[n] = {0.1 * x[1], 0.0, -0.2 * x[0]};
    s.accelerations[n] = {0.0, 0.05 * t, -1.0};
  }
  for (std::size_t e = 0; e < s.solids.size(); ++e) {
    auto& r = s.solids[e];
    for (std::size_t w = 0; w < r.size(); ++w)
      r[w] = 1e6 * t * static_cast<double>(w + 1) + static_cast<double>(e);
    // 0.0 marks an eroded element, 1.0 a live one.
    s.solidDeletion[e] = eroded(static_cast<std::int64_t>(e), k, states) ? 0.0 : 1.0;
  }
  for (std::size_t e = 0; e < s.shells.size(); ++e) {
    auto& r = s.shells[e];
    for (std::size_t w = 0; w < r.size(); ++w)
      r[w] = 1e5 * t * static_cast<double>(w + 1) - static_cast<double>(e);
    // Shells continue the numbering after the solids, so shell 0 is hashed as element 147456 and
    // does not repeat the pattern of solid 0.
    s.shellDeletion[e] = eroded(static_cast<std::int64_t>(e) + PartModel::solids(), k, states) ? 0.0 : 1.0;
  }
}

// Pads to at least two digits: 1 gives 01, 12 stays 12 and 100 stays 100.
std::string familyName(const fs::path& root, std::int64_t k) {
  std::string digits = std::to_string(k);
  if (digits.size() < 2) digits.insert(0, "0");
  return root.filename().string() + digits;
}

void writeBytes(const fs::path& p, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + p.string());
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports errors from flushing buffered data.
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + p.string());
}

void checkStateWords(const fixture::Family& f, std::int64_t expected) {
  if (f.stateWords != expected)
    throw std::logic_error("state of " + std::to_string(f.stateWords) + " words written, " +
                           std::to_string(expected) + " expected");
}

}  // namespace

std::int64_t PartModel::nodes() { return kSolidNodes + kPlates * kPlateNodes; }
std::int64_t PartModel::solids() {
  return kBlocksPerSide * kBlocksPerSide * kBlockCells * kBlockCells * kBlockLayers;
}
std::int64_t PartModel::shells() { return kPlates * kPlateCellsX * kPlateCellsY; }

// Three coordinates per node; a solid takes eight node numbers and a part, a shell four and a
// part.
std::int64_t PartModel::geometryWords() const { return 3 * nodes() + 9 * solids() + 5 * shells(); }

std::int64_t PartModel::stateWords() const {
  // One word for the time, then the globals, nine per node for three vectors, and each element's
  // values plus its deletion word.
  return 1 + globalWords(parts) + 9 * nodes() + (kSolidWords + 1) * solids() + (kShellWords + 1) * shells();
}

void PartModel::write(const fs::path& root) const {
  // Four parts is the least that gives the shells a part of their own, since parts / 4 is 0 below
  // that.
  if (parts < 4 || parts > solids() || states < 1)
    throw std::runtime_error("the multi-part model needs 4 to " + std::to_string(solids()) +
                             " parts and at least 1 state");
  fixture::D3plotWriter w(4);
  buildPartModel(w.model, parts);
  fixture::State s;
  s.globals.resize(static_cast<std::size_t>(globalWords(parts)));
  s.displacements.resize(w.model.nodes.size());
  s.velocities.resize(w.model.nodes.size());
  s.accelerations.resize(w.model.nodes.size());
  s.solids.assign(w.model.solids.size(), std::vector<double>(kSolidWords));
  s.shells.assign(w.model.shells.size(), std::vector<double>(kShellWords));
  // The deletion entries start at zero, which would mean eroded; fillPartState overwrites every
  // one before a write.
  s.solidDeletion.resize(w.model.solids.size());
  s.shellDeletion.resize(w.model.shells.size());
  // One state per writer pass: the first writes the root and root01, the others
  // only their own family file.
  for (std::int64_t k = 0; k < states; ++k) {
    fillPartState(s, w.model, k, states);
    w.states = {s};
    if (k == 0) {
      checkStateWords(w.write(root), stateWords());
      continue;
    }
    const fixture::Family f = w.build();
    checkStateWords(f, stateWords());
    // Entry 0 is the root and entry 1 the state's file. State k goes to number k + 1, since the
    // first pass already used 01.
    writeBytes(root.parent_path() / familyName(root, k + 1), f.bytes.at(1));
  }
}

std::int64_t TinyModel::geometryWords() const { return 3 * nodes() + 5 * shells(); }

std::int64_t TinyModel::stateWords() const {
  // With 3 nodes and 1 shell this is 1 + 13 + 27 + 34 = 75 words.
  return 1 + globalWords(1) + 9 * nodes() + (kShellWords + 1) * shells();
}

void TinyModel::write(const fs::path& root) const {
  if (states < 1) throw std::runtime_error("the tiny model needs at least 1 state");
  fixture::D3plotWriter w(4);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // The third node is repeated to make a triangle out of a four-node shell.
  w.model.shells = {{{1, 2, 3, 3}, 1}};
  w.model.titles.header("Synthetic tiny model");
  w.model.titles.parts({{1, "Triangle"}});
  w.family.maxFileWords = kFamilyFileWords;
  for (std::int64_t k = 0; k < states; ++k) {
    const double t = 1e-5 * static_cast<double>(k + 1);
    fixture::State s;
    s.time = t;
    s.globals.assign(static_cast<std::size_t>(globalWords(1)), t);
    s.displacements = {{0, 0, 0}, {1 + t, 0, 0}, {0, 1 - t, 0}};
    s.velocities = {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}};
    s.accelerations = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    s.shells = {std::vector<double>(kShellWords, 1e3 * t)};
    s.shellDeletion = {1.0};
    // Requests a new family file for each state when filePerState is set.
    s.newFile = filePerState;
    w.states.push_back(std::move(s));
  }
  checkStateWords(w.write(root), stateWords());
}

}  // namespace bench
