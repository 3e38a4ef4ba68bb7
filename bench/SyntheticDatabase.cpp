#include "SyntheticDatabase.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFamilyFileWords = 1835008;  // LS-DYNA's default family file size
constexpr std::int64_t kBlockWords = 512;
constexpr std::int64_t kShellWords = 33;  // 3 layers of stress and plastic strain, resultants, ...
constexpr std::int64_t kGlobals = 13;     // 6 + 7 for one part

// Little-endian 4-byte words.
class Words {
 public:
  void i(std::int64_t v) { put(static_cast<std::int32_t>(v)); }
  void r(double v) { put(static_cast<float>(v)); }
  // `bytes` characters of t, blank-padded (a multiple of 4).
  void text(std::string t, std::size_t bytes) {
    t.resize(bytes, ' ');
    bytes_.insert(bytes_.end(), t.begin(), t.end());
  }
  void pad(std::int64_t toMultipleOf) {
    while (size() % toMultipleOf != 0) i(0);
  }
  std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size() / 4); }
  const std::vector<char>& bytes() const { return bytes_; }
  std::vector<char>& bytes() { return bytes_; }

 private:
  template <class T>
  void put(T v) {
    const char* p = reinterpret_cast<const char*>(&v);
    bytes_.insert(bytes_.end(), p, p + 4);
  }
  std::vector<char> bytes_;
};

void writeFile(const fs::path& p, const std::vector<char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string familyName(const fs::path& root, std::int64_t k) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%02lld", static_cast<long long>(k));
  return root.filename().string() + digits;
}

// The root: control words, node coordinates, shell connectivity, the first
// end-of-file marker, the header title, the second marker.
void writeRoot(const fs::path& root, const SyntheticDatabase& db) {
  const std::int64_t side = db.side;
  Words w;
  for (int k = 0; k < 10; ++k) w.i(0x20202020);  // blank title
  w.i(1572354364);                              // run time
  w.i(1);                                       // INUM: d3plot
  w.i(971107967);                               // source version
  w.i(0x32313752);                              // release "R712"
  w.r(960.0);                                   // version
  std::vector<std::int64_t> cw(64, 0);
  cw[15] = 4;            // NDIM
  cw[16] = db.nodes();   // NUMNP
  cw[17] = 6;            // ICODE
  cw[18] = kGlobals;     // NGLBV
  cw[20] = 1;            // IU
  cw[21] = 1;            // IV
  cw[22] = 1;            // IA
  cw[27] = 7;            // NV3D
  cw[30] = 6;            // NV1D
  cw[31] = db.shells();  // NEL4
  cw[32] = 1;            // NUMMAT4
  cw[33] = kShellWords;  // NV2D
  cw[36] = -10003;       // MAXINT: 3 layers, deletion words per element
  cw[42] = 22;           // NV3DT
  for (int k = 43; k <= 46; ++k) cw[k] = 1000;  // IOSHL
  cw[51] = 1;            // NMMAT
  cw[53] = 1;            // INN
  for (int k = 15; k < 64; ++k) w.i(cw[k]);
  for (std::int64_t y = 0; y < side; ++y)
    for (std::int64_t x = 0; x < side; ++x) {
      w.r(static_cast<double>(x));
      w.r(static_cast<double>(y));
      w.r(0.0);
    }
  for (std::int64_t y = 0; y + 1 < side; ++y)
    for (std::int64_t x = 0; x + 1 < side; ++x) {
      const std::int64_t n = y * side + x + 1;
      w.i(n);
      w.i(n + 1);
      w.i(n + 1 + side);
      w.i(n + side);
      w.i(1);
    }
  w.r(-999999.0);
  w.i(90000);  // header title record
  w.text("Synthetic benchmark plate", 72);
  w.r(-999999.0);
  w.pad(kBlockWords);
  writeFile(root, w.bytes());
}

// The states, one per family file (each state is larger than a family file).
void writeStates(const fs::path& root, const SyntheticDatabase& db) {
  Words w;
  w.r(0.0);
  for (std::int64_t g = 0; g < kGlobals; ++g) w.r(0.5 * static_cast<double>(g));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1000.f, 1000.f);
  for (std::int64_t k = 0; k < 9 * db.nodes(); ++k) w.r(value(rng));
  for (std::int64_t k = 0; k < kShellWords * db.shells(); ++k) w.r(value(rng));
  for (std::int64_t k = 0; k < db.shells(); ++k) w.r(1.0);
  const std::int64_t stateWords = w.size();
  w.r(-999999.0);
  w.pad(kBlockWords);
  if (stateWords < kFamilyFileWords)
    std::cerr << "(WW) states smaller than a family file; still written one per file\n";
  for (std::int64_t s = 0; s < db.states; ++s) {
    const float t = 1e-3f * static_cast<float>(s + 1);
    std::memcpy(w.bytes().data(), &t, 4);
    writeFile(root.parent_path() / familyName(root, s + 1), w.bytes());
  }
}

}  // namespace

std::int64_t SyntheticDatabase::geometryWords() const { return 3 * nodes() + 5 * shells(); }

std::int64_t SyntheticDatabase::stateWords() const {
  return 1 + kGlobals + 9 * nodes() + (kShellWords + 1) * shells();
}

void SyntheticDatabase::write(const fs::path& root) const {
  writeRoot(root, *this);
  writeStates(root, *this);
}

}  // namespace bench
