// Reading throughput of d3plot states: writes a large synthetic family (shells
// with stresses at 3 layers, positions, velocities, accelerations, shell
// deletion words), reads every state as the converter does (StateParser with
// the shell mesh's node view) and prints MB/s beside a plain sequential read of
// the same files in the same run.
//
//   bench_state_read [--nodes-per-side N] [--states S] [--dir PATH] [--keep] [--reuse]
//                    [--keep-freed-memory]
//
// Two plain reads are timed: the files in 8 MB pieces into one buffer (the
// data pass through the cache), and each state file with one read into a
// buffer of a state's size (what the state reader does first). The first
// state is also timed on its own: it finds no arrays of an earlier state to
// reuse, so all its memory is fresh. With --keep-freed-memory, malloc keeps
// freed memory instead of returning it to the system.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3plot/Database.h"
#include "d3plot/FileAccess.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "core/NodeMapView.h"
#include "DatabaseOptions.h"

namespace fs = std::filesystem;

namespace {

struct Options : bench::DatabaseOptions {
  bool keepFreed = false;  // malloc keeps freed memory for the next state
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Reads every file of the family start to end in 8 MB pieces; returns the bytes read.
std::int64_t plainRead(const FileHandler& files) {
  std::vector<char> buf(std::size_t{8} << 20);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < files.numFiles(); ++i) {
    const d3plot::InputFile f(files.file(i));
    for (std::int64_t at = 0; at < f.size();) {
      const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), f.size() - at);
      f.read(at, n, buf.data());
      at += n;
    }
    total += f.size();
  }
  return total;
}

// Reads each state of the family with one call into a buffer of a state's size.
std::int64_t plainStateRead(const FileHandler& files, const d3plot::StateParser& parser, std::vector<char>& buf) {
  buf.resize(static_cast<std::size_t>(parser.stateBytes()));
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < parser.maxNumStates(); ++i) {
    const d3plot::StateLocation loc = parser.locate(i);
    const std::int64_t base = loc.fileIndex == 0 ? (files.eofPos2() + 1) * 4 : 0;
    d3plot::InputFile(files.file(loc.fileIndex))
        .read(base + static_cast<std::int64_t>(loc.indexInFile) * parser.stateBytes(), parser.stateBytes(), buf.data());
    total += parser.stateBytes();
  }
  return total;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (o.take(argc, argv, i)) continue;
    const std::string a = argv[i];
    if (a == "--keep-freed-memory") o.keepFreed = true;
    else throw std::runtime_error("unknown option " + a);
  }
  o.check();
  return o;
}

}  // namespace

int main(int argc, char** argv) try {
  Options o = parse(argc, argv);
  if (o.keepFreed) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  const bool ownDir = o.dir.empty();
  if (ownDir) o.dir = fs::temp_directory_path() / ("vexmora-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(o.dir);
  const fs::path root = o.dir / "d3plot";

  auto t0 = std::chrono::steady_clock::now();
  if (!o.reuse || !fs::exists(root)) {
    o.db.write(root);
  }
  auto t1 = std::chrono::steady_clock::now();
  std::printf("database: %lld nodes, %lld shells, %lld states, written in %.1f s to %s\n",
              static_cast<long long>(o.db.nodes()), static_cast<long long>(o.db.shells()),
              static_cast<long long>(o.db.states), seconds(t0, t1), o.dir.c_str());

  const d3plot::Database db(root);
  const d3plot::HeaderParser& header = db.headerParser();
  const FileHandler& files = db.files();
  const d3plot::StateParser& parser = db.states();

  // The shell mesh's node map: the plate's shells use every node, so the map
  // is the identity.
  std::vector<std::int64_t> nodes(static_cast<std::size_t>(header.header().NUMNP));
  std::iota(nodes.begin(), nodes.end(), std::int64_t{1});
  const NodeMapView view(nodes.data(), nodes.size(), nodes.size());

  plainRead(files);  // warm the page cache for both runs

  // The first state meets no released arrays: all its memory is fresh.
  auto f0 = std::chrono::steady_clock::now();
  parser.readState(parser.locate(0), view);
  auto f1 = std::chrono::steady_clock::now();
  const double firstState = seconds(f0, f1);

  const int rounds = 3;
  double bestPlain = 1e300, bestWhole = 1e300, bestStates = 1e300;
  std::int64_t plainBytes = 0, wholeBytes = 0, stateBytes = 0, fields = 0, statesRead = 0;
  std::vector<char> stateBuffer;
  for (int r = 0; r < rounds; ++r) {
    auto a = std::chrono::steady_clock::now();
    plainBytes = plainRead(files);
    auto b = std::chrono::steady_clock::now();
    bestPlain = std::min(bestPlain, seconds(a, b));

    a = std::chrono::steady_clock::now();
    wholeBytes = plainStateRead(files, parser, stateBuffer);
    b = std::chrono::steady_clock::now();
    bestWhole = std::min(bestWhole, seconds(a, b));

    stateBytes = fields = statesRead = 0;
    a = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < parser.maxNumStates(); ++i) {
      const d3plot::StateLocation location = parser.locate(i);
      if (!parser.holdsState(location)) continue;
      const auto state = parser.readState(location, view);
      stateBytes += parser.stateBytes();
      fields += static_cast<std::int64_t>(state.fields.size());
      ++statesRead;
    }
    b = std::chrono::steady_clock::now();
    bestStates = std::min(bestStates, seconds(a, b));
  }

  const double mb = 1024.0 * 1024.0;
  const double plainRate = static_cast<double>(plainBytes) / mb / bestPlain;
  const double wholeRate = static_cast<double>(wholeBytes) / mb / bestWhole;
  const double stateRate = static_cast<double>(stateBytes) / mb / bestStates;
  std::printf("plain read, 8 MB pieces     : %9.1f MB in %6.3f s = %8.1f MB/s\n", plainBytes / mb, bestPlain,
              plainRate);
  std::printf("plain read, one per state   : %9.1f MB in %6.3f s = %8.1f MB/s\n", wholeBytes / mb, bestWhole,
              wholeRate);
  std::printf("StateParser::readState      : %9.1f MB in %6.3f s = %8.1f MB/s (%lld states, %lld fields)\n",
              stateBytes / mb, bestStates, stateRate, static_cast<long long>(statesRead),
              static_cast<long long>(fields));
  std::printf("first readState (fresh memory): %.3f s, %.1f MB/s\n", firstState,
              static_cast<double>(parser.stateBytes()) / mb / firstState);
  std::printf("readState / plain read: %.2f (8 MB pieces), %.2f (one per state); best of %d rounds, warm cache%s\n",
              stateRate / plainRate, stateRate / wholeRate, rounds, o.keepFreed ? ", freed memory kept" : "");

  if (ownDir && !o.keep) fs::remove_all(o.dir);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "(EE) " << e.what() << "\n";
  return 1;
}
