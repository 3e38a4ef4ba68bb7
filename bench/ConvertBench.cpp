// End-to-end conversion of synthetic databases of several model shapes by the
// vexmora executable, beside the IO alone. For each shape and output mode
// (one file, --split) it prints, from one run:
//
//   - the conversion's wall time and its throughput (input bytes per second),
//   - the IO limit: reading the input with `cat` plus writing as many bytes as
//     the output holds with `dd`, and the ratio wall time / IO limit,
//   - the cost per state: the wall time of the conversion of the first state
//     alone (-b 0 -e 0) taken from that of all states, per further state; with
//     one file per state and four states or more, the median time of the
//     states after the first within the one run, from the moments their files
//     appear in the output folder,
//   - the conversion's peak memory (maximum resident set of the child) beside
//     the geometry plus two states as 8-byte values, and that plus one field
//     (the larger of a vector per node and a symmetric tensor per cell).
//
// A summary follows: the per-state cost with 500 against 60 parts, the wall
// time of a split run against a run into one file of the database of one
// state per family file (beside the same ratio of the tiny database, all in
// one family file), and the targets met or missed. With three part shapes or
// more, what a further part adds to the cost per state between shapes of
// increasing part counts, and its ratio to that between the first two: a ratio
// that grows with the parts means a state costs more than in proportion to them.
//
//   bench_convert [--shape NAME]... [--mode single|split|both] [--states S]
//                 [--nodes-per-side N] [--dir PATH] [--keep] [--reuse]
//                 [--exe PATH] [-- converter options...]
//
// Shapes (default: all of them, in this order):
//   plate     square plate of N x N nodes (default N = 1001: 10^6 shells), 50 states
//   parts60   multi-part solid and shell model (248,048 nodes), 60 parts, 100 states
//   parts500  the same model with 500 parts, 100 states
//   tiny      one shell on 3 nodes, 2000 states
//   files     the tiny model with each state in a family file of its own, 1000 states
//   states    the tiny model with 1,000 and with 10,000 states in one family
//             file: the peak memory of each conversion, and whether the peak at
//             10,000 states is within 5 MB of that at 1,000 (--states does not
//             apply; nothing else is timed)
// and, on request only, partsN: the same model with N parts (N from 4), 100 states.
// --states S gives every chosen shape S states instead. Each shape's database is
// written into its own folder under --dir (default: a new temporary folder) and
// removed once measured, unless --keep; --reuse uses a database already there
// (written with the same options). The converter's output goes to the shape's
// folder and is removed after each run.
//
// The converter reports to the web API: without VEXMORA_API_URL in the
// environment the benchmark starts the local stand-in (tools/api-standin) for
// the run and sets the variables. Between the phases `sync` flushes what the
// previous one left in the page cache; no phase is timed with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DatabaseOptions.h"
#include "ModelShapes.h"

namespace fs = std::filesystem;

namespace {

struct Finished {
  int status = -1;      // exit status; -1 when killed by a signal
  double seconds = 0;   // wall time
  long maxRssKb = 0;    // peak resident set of the child
  // One file per state: when the file of each step appeared, in seconds
  // from the start, and the child's processor time (user and system) by
  // then, by step number (a step not seen: negative).
  std::vector<double> stepStarts;
  std::vector<double> stepCpu;
};

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Starts `argv` with standard output and standard error sent to the given
// files (empty: inherited) and standard input from /dev/null.
pid_t start(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    const auto redirect = [](const fs::path& p, int fd, int flags) {
      if (p.empty()) return;
      const int f = ::open(p.c_str(), flags, 0644);
      if (f < 0 || ::dup2(f, fd) < 0) _exit(127);
      ::close(f);
    };
    redirect("/dev/null", STDIN_FILENO, O_RDONLY);
    redirect(out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(err, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

Finished finish(pid_t pid, std::chrono::steady_clock::time_point started) {
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  Finished f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.maxRssKb = usage.ru_maxrss;
  return f;
}

Finished run(const std::vector<std::string>& argv, const fs::path& out = {}, const fs::path& err = {}) {
  const auto t0 = std::chrono::steady_clock::now();
  return finish(start(argv, out, err), t0);
}

// The step number of a file name that holds "stp" + digits + ".h5" (the
// converter's step files, also under their temporary names); none otherwise.
std::optional<std::size_t> stepOfFile(const std::string& name) {
  const std::size_t at = name.find("stp");
  if (at == std::string::npos) return std::nullopt;
  std::size_t end = at + 3;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  if (end == at + 3 || name.compare(end, 3, ".h5") != 0) return std::nullopt;
  return static_cast<std::size_t>(std::stoull(name.substr(at + 3, end - at - 3)));
}

// Processor time (user and system) of a running child so far; -1 when unknown.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields 14 and 15 (utime, stime) count from the one after the command in brackets.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1.0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k)
    if (k >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// run() of a conversion with one file per state in `outDir`, noting when the
// file of each step appears there: the states' times within this one run.
Finished runWatchingSteps(const std::vector<std::string>& argv, const fs::path& outDir, const fs::path& out,
                          const fs::path& err) {
  struct Watch {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() {
      if (fd >= 0) ::close(fd);
    }
  } guard;
  const int watch = guard.fd;
  if (watch < 0 || inotify_add_watch(watch, outDir.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
    throw std::runtime_error("cannot watch " + outDir.string() + ": " + std::strerror(errno));
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = start(argv, out, err);
  std::vector<double> starts, cpu;
  const auto drain = [&] {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      if (n <= 0) return;
      const double at = secondsSince(t0);
      const double used = cpuSeconds(pid);
      for (ssize_t i = 0; i < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + i);
        if (event->len > 0)
          if (const auto step = stepOfFile(event->name)) {
            if (starts.size() <= *step) {
              starts.resize(*step + 1, -1.0);
              cpu.resize(*step + 1, -1.0);
            }
            if (starts[*step] < 0) {
              starts[*step] = at;
              cpu[*step] = used;
            }
          }
        i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  };
  int status = 0;
  rusage usage{};
  for (;;) {
    pollfd p{watch, POLLIN, 0};
    ::poll(&p, 1, 20);
    drain();
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) throw std::runtime_error("wait4 failed");
  }
  Finished f;
  f.seconds = secondsSince(t0);
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.maxRssKb = usage.ru_maxrss;
  f.stepStarts = std::move(starts);
  f.stepCpu = std::move(cpu);
  return f;
}

void mustRun(const std::vector<std::string>& argv, const fs::path& out = {}) {
  const Finished f = run(argv, out);
  if (f.status != 0) throw std::runtime_error(argv[0] + " ended with status " + std::to_string(f.status));
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The local web API stand-in, running from construction to destruction.
class StandIn {
 public:
  StandIn(const fs::path& script, const fs::path& dir) {
    // The URL of a stand-in of an earlier run in the same folder must not be taken.
    const fs::path out = dir / "standin.out";
    fs::remove(out);
    pid_ = start({"python3", "-u", script.string()}, out, dir / "standin.err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::string text = readFile(out);
      if (const auto eol = text.find('\n'); eol != std::string::npos) {
        url_ = text.substr(0, eol);
        break;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("the web API stand-in ended at start: " + readFile(dir / "standin.err"));
      }
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("the web API stand-in did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  ~StandIn() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

std::string randomText() {
  std::random_device rd;
  char buf[33];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", rd(), rd(), rd(), rd());
  return buf;
}

std::int64_t bytesBelow(const fs::path& dir) {
  std::int64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += static_cast<std::int64_t>(e.file_size());
  return total;
}

// A folder removed with everything in it at the end of the scope, unless kept.
class Scratch {
 public:
  Scratch(fs::path dir, bool keep) : dir_(std::move(dir)), keep_(keep) { fs::create_directories(dir_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ec;
    if (!keep_) fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  bool keep_;
};

constexpr double kMb = 1024.0 * 1024.0;

// Targets of the conversion.
constexpr double kWallPerIo = 1.5;        // wall time / IO limit, at most
constexpr double kTinyStateMs = 1.0;      // cost of a tiny state, below
constexpr double kPartsCostSpread = 0.2;  // per-state cost with 500 against 60 parts, at most this apart
constexpr double kSplitPerSingle = 2.0;   // split / one file wall time with a family file per state, at most
constexpr double kStatesPeakGrowthMb = 5.0;  // peak at 10,000 states over that at 1,000, at most this more
const std::vector<std::int64_t> kStatesCounts = {1000, 10000};

// A model shape: its sizes and how to write it.
struct Shape {
  std::string name;
  std::string description;
  std::int64_t states = 0;
  std::int64_t geometryWords = 0;  // coordinates and connectivity
  std::int64_t stateWords = 0;
  std::int64_t fieldValues = 0;    // the largest field of a state
  std::function<void(const fs::path&)> write;
  std::int64_t parts = 0;          // part shapes only
};

std::string count(std::int64_t n) { return std::to_string(n); }

Shape plateShape(bench::SyntheticDatabase db) {
  Shape s{"plate", count(db.nodes()) + " nodes, " + count(db.shells()) + " shells", db.states,
          db.geometryWords(), db.stateWords(), std::max(3 * db.nodes(), 6 * db.shells()), {}};
  s.write = [db](const fs::path& root) { db.write(root); };
  return s;
}

Shape partShape(std::int64_t parts, std::int64_t states) {
  const bench::PartModel m{parts, states};
  Shape s{"parts" + count(parts),
          count(m.nodes()) + " nodes, " + count(m.solids()) + " solids, " + count(m.shells()) + " shells, " +
              count(parts) + " parts",
          states, m.geometryWords(), m.stateWords(), std::max(3 * m.nodes(), 6 * m.solids()), {}};
  s.write = [m](const fs::path& root) { m.write(root); };
  s.parts = parts;
  return s;
}

Shape tinyShape(std::int64_t states, bool filePerState) {
  const bench::TinyModel m{states, filePerState};
  Shape s{filePerState ? "files" : "tiny",
          count(m.nodes()) + " nodes, " + count(m.shells()) + " shell" +
              (filePerState ? ", one state per family file" : ""),
          states, m.geometryWords(), m.stateWords(), 3 * m.nodes(), {}};
  s.write = [m](const fs::path& root) { m.write(root); };
  return s;
}

struct Options : bench::DatabaseOptions {
  fs::path exe;
  std::vector<std::string> converterArgs;
  std::vector<std::string> shapes;
  std::optional<std::int64_t> states;  // for every shape
  std::vector<bool> splits = {false, true};
};

const std::vector<std::string> kShapeNames = {"plate", "parts60", "parts500", "tiny", "files", "states"};

// N of a shape name "partsN" with N a plain decimal of at least 4; none otherwise.
std::optional<std::int64_t> partCount(const std::string& name) {
  const std::string prefix = "parts";
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (digits.front() == '0' || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::int64_t n = std::stoll(digits);
  if (n < 4) return std::nullopt;
  return n;
}

Shape shapeNamed(const std::string& name, const Options& o) {
  const auto states = [&](std::int64_t fallback) { return o.states.value_or(fallback); };
  if (name == "plate") {
    bench::SyntheticDatabase db = o.db;
    db.states = states(50);
    return plateShape(db);
  }
  if (name == "tiny") return tinyShape(states(2000), false);
  if (name == "files") return tinyShape(states(1000), true);
  if (const auto parts = partCount(name)) return partShape(*parts, states(100));
  throw std::runtime_error("unknown shape " + name);
}

Options parse(int argc, char** argv) {
  Options o;
#ifdef VEXMORA_EXE
  o.exe = VEXMORA_EXE;
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--states") {
      o.states = std::stoll(bench::valueAfter(argc, argv, i));
      if (*o.states < 1) throw std::runtime_error("need at least 1 state");
      continue;
    }
    if (o.take(argc, argv, i)) continue;
    if (a == "--exe") {
      o.exe = bench::valueAfter(argc, argv, i);
    } else if (a == "--shape") {
      const std::string name = bench::valueAfter(argc, argv, i);
      if (name == "all") {
        o.shapes.insert(o.shapes.end(), kShapeNames.begin(), kShapeNames.end());
      } else if (std::find(kShapeNames.begin(), kShapeNames.end(), name) != kShapeNames.end() ||
                 partCount(name)) {
        o.shapes.push_back(name);
      } else {
        throw std::runtime_error("unknown shape " + name);
      }
    } else if (a == "--mode") {
      const std::string mode = bench::valueAfter(argc, argv, i);
      if (mode == "single") o.splits = {false};
      else if (mode == "split") o.splits = {true};
      else if (mode == "both") o.splits = {false, true};
      else throw std::runtime_error("unknown mode " + mode);
    } else if (a == "--") {
      o.converterArgs.assign(argv + i + 1, argv + argc);
      i = argc;
    } else {
      throw std::runtime_error("unknown option " + a);
    }
  }
  o.check();
  if (o.shapes.empty()) o.shapes = kShapeNames;
  if (o.exe.empty()) throw std::runtime_error("no converter: give --exe PATH");
  return o;
}

// One conversion of a shape in one mode, with the IO of as many bytes.
struct ModeRun {
  bool split = false;
  Finished all;                   // all states
  std::optional<Finished> first;  // the first state alone
  std::int64_t outputBytes = 0;
  std::size_t outputFiles = 0;
  Finished dd;                    // writing outputBytes

  double peakMb() const { return static_cast<double>(all.maxRssKb) / 1024.0; }
};

// One file per state: the median of the states after the first of `t` (the
// moments or processor times at which their files appeared in one run; the
// last state, whose end no file marks, left out). Needs at least four states.
std::optional<double> medianStateOf(const std::vector<double>& t) {
  std::vector<double> times;
  for (std::size_t k = 1; k + 1 < t.size(); ++k)
    if (t[k] >= 0 && t[k + 1] >= 0) times.push_back(t[k + 1] - t[k]);
  if (times.size() < 2) return std::nullopt;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::optional<double> statesInRun(const ModeRun& m) { return medianStateOf(m.all.stepStarts); }
std::optional<double> cpuPerState(const ModeRun& m) { return medianStateOf(m.all.stepCpu); }

struct ShapeRun {
  Shape shape;
  std::int64_t inputBytes = 0;
  Finished cat;
  std::vector<ModeRun> modes;

  double perStateSeconds(const ModeRun& m) const {
    if (const auto inRun = statesInRun(m)) return *inRun;
    if (m.first && shape.states > 1)
      return (m.all.seconds - m.first->seconds) / static_cast<double>(shape.states - 1);
    return m.all.seconds / static_cast<double>(shape.states);
  }
  double ioSeconds(const ModeRun& m) const { return cat.seconds + m.dd.seconds; }
  double twoStatesMb() const {
    return 8.0 * static_cast<double>(shape.geometryWords + 2 * shape.stateWords) / kMb;
  }
  double peakLimitMb() const { return twoStatesMb() + 8.0 * static_cast<double>(shape.fieldValues) / kMb; }
};

Finished convert(const Options& o, const fs::path& root, const fs::path& out, bool split, bool firstOnly,
                 const fs::path& logs) {
  std::vector<std::string> argv = {o.exe.string(), root.string(), "-o", (out / "d3plot").string()};
  if (split) argv.push_back("--split");
  if (firstOnly) argv.insert(argv.end(), {"-b", "0", "-e", "0"});
  argv.insert(argv.end(), o.converterArgs.begin(), o.converterArgs.end());
  fs::remove_all(out);
  fs::create_directories(out);
  mustRun({"sync"});
  const Finished f = split ? runWatchingSteps(argv, out, logs / "convert.out", logs / "convert.err")
                           : run(argv, logs / "convert.out", logs / "convert.err");
  if (f.status != 0)
    throw std::runtime_error("the conversion ended with status " + std::to_string(f.status) +
                             "\n--- stdout:\n" + readFile(logs / "convert.out") + "\n--- stderr:\n" +
                             readFile(logs / "convert.err"));
  return f;
}

// Writes the database in a child process: a child starts as a copy of this
// process, and its peak memory counts that copy, so this one stays small.
void writeInChild(const Shape& shape, const fs::path& root) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    try {
      shape.write(root);
    } catch (const std::exception& e) {
      std::cerr << "(EE) " << e.what() << "\n";
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("writing the database " + root.string() + " failed");
}

// Writes the shape's database (unless reused), reads it with `cat` and converts
// it in every mode; leaves no output behind.
ShapeRun measure(const Shape& shape, const Options& o, const fs::path& dir) {
  ShapeRun r{shape, 0, {}, {}};
  const fs::path root = dir / "d3plot";
  const fs::path out = dir / "out";

  const auto t0 = std::chrono::steady_clock::now();
  const bool written = !o.reuse || !fs::exists(root);
  if (written) writeInChild(shape, root);
  const double writeSeconds = secondsSince(t0);

  std::vector<std::string> inputs = {root.string()};
  for (std::int64_t k = 1;; ++k) {
    const fs::path file = dir / ("d3plot" + std::string(k < 10 ? "0" : "") + std::to_string(k));
    if (!fs::exists(file)) break;
    inputs.push_back(file.string());
  }
  for (const auto& f : inputs) r.inputBytes += static_cast<std::int64_t>(fs::file_size(f));
  std::printf("\n== %s: %s, %lld states; %.1f MB in %zu files, %s %s", shape.name.c_str(),
              shape.description.c_str(), static_cast<long long>(shape.states),
              static_cast<double>(r.inputBytes) / kMb, inputs.size(), written ? "written to" : "reused in",
              dir.c_str());
  if (written) std::printf(" in %.1f s", writeSeconds);
  std::printf("\n");
  std::fflush(stdout);

  // IO limit, part 1: the input read once.
  mustRun({"sync"});
  std::vector<std::string> cat = {"cat"};
  cat.insert(cat.end(), inputs.begin(), inputs.end());
  r.cat = run(cat, "/dev/null");
  if (r.cat.status != 0) throw std::runtime_error("cat failed");

  for (const bool split : o.splits) {
    ModeRun m;
    m.split = split;
    m.all = convert(o, root, out, split, false, dir);
    if (split && shape.states >= 4 && !statesInRun(m))
      throw std::runtime_error("the files of the states did not appear one after another in " + out.string());
    m.outputBytes = bytesBelow(out);
    for (const auto& e : fs::directory_iterator(out)) m.outputFiles += e.is_regular_file() ? 1 : 0;
    if (shape.states > 1) m.first = convert(o, root, out, split, true, dir);
    fs::remove_all(out);

    // IO limit, part 2: as many bytes as the output holds, written once, in its place.
    mustRun({"sync"});
    const fs::path ddFile = dir / "dd.out";
    m.dd = run({"dd", "if=/dev/zero", "of=" + ddFile.string(), "bs=8M",
                "count=" + std::to_string(m.outputBytes), "iflag=count_bytes", "status=none"});
    fs::remove(ddFile);
    if (m.dd.status != 0) throw std::runtime_error("dd failed");
    mustRun({"sync"});
    r.modes.push_back(m);
  }
  return r;
}

// The peak memory of the conversion of the tiny model by its state count
// (kStatesCounts), in each mode.
struct StatesRun {
  struct Peak {
    bool split = false;
    std::int64_t states = 0;
    double mb = 0;
  };
  std::vector<Peak> peaks;

  std::optional<double> peakMb(bool split, std::int64_t states) const {
    for (const Peak& p : peaks)
      if (p.split == split && p.states == states) return p.mb;
    return std::nullopt;
  }
};

// Writes the tiny model with each state count of kStatesCounts into `dir`
// (unless reused) and converts it in every mode; leaves no output behind.
StatesRun measureStates(const Options& o, const fs::path& dir) {
  StatesRun r;
  std::printf("\n== states: 3 nodes, 1 shell, all states in one family file; peak memory by state count\n");
  std::printf("   %-6s %8s %8s %8s\n", "mode", "states", "wall s", "peak MB");
  std::fflush(stdout);
  for (const std::int64_t states : kStatesCounts) {
    const Scratch folder(dir / std::to_string(states), o.keep);
    const fs::path root = folder.dir() / "d3plot";
    if (!o.reuse || !fs::exists(root)) writeInChild(tinyShape(states, false), root);
    for (const bool split : o.splits) {
      const fs::path out = folder.dir() / "out";
      const Finished f = convert(o, root, out, split, false, folder.dir());
      fs::remove_all(out);
      r.peaks.push_back({split, states, static_cast<double>(f.maxRssKb) / 1024.0});
      std::printf("   %-6s %8lld %8.2f %8.1f\n", split ? "split" : "single", static_cast<long long>(states),
                  f.seconds, r.peaks.back().mb);
      std::fflush(stdout);
    }
  }
  return r;
}

void print(const ShapeRun& r) {
  const Shape& s = r.shape;
  const double in = static_cast<double>(r.inputBytes) / kMb;
  std::printf("   geometry %.1f MB, one state %.1f MB in the file; as 8-byte values geometry + 2 states "
              "%.1f MB, + one field %.1f MB\n",
              4.0 * static_cast<double>(s.geometryWords) / kMb, 4.0 * static_cast<double>(s.stateWords) / kMb,
              r.twoStatesMb(), r.peakLimitMb());
  std::printf("   cat of the input: %.2f s, %.1f MB/s\n", r.cat.seconds, in / r.cat.seconds);
  std::printf("   %-6s %8s %8s %9s %6s %7s %9s %8s %8s %10s %10s %8s %10s\n", "mode", "wall s", "MB/s",
              "output MB", "files", "dd s", "IO lim s", "wall/IO", "first s", "ms/state", "cpu ms/st",
              "peak MB", "peak/limit");
  for (const ModeRun& m : r.modes) {
    char first[16] = "-";
    if (m.first) std::snprintf(first, sizeof first, "%.2f", m.first->seconds);
    char cpu[16] = "-";
    if (const auto c = cpuPerState(m)) std::snprintf(cpu, sizeof cpu, "%.2f", 1e3 * *c);
    std::printf("   %-6s %8.2f %8.1f %9.1f %6zu %7.2f %9.2f %8.2f %8s %10.2f %10s %8.1f %10.2f\n",
                m.split ? "split" : "single", m.all.seconds, in / m.all.seconds,
                static_cast<double>(m.outputBytes) / kMb, m.outputFiles, m.dd.seconds, r.ioSeconds(m),
                m.all.seconds / r.ioSeconds(m), first, 1e3 * r.perStateSeconds(m), cpu, m.peakMb(),
                m.peakMb() / r.peakLimitMb());
  }
  std::fflush(stdout);
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// The wall time of the split run over that of the run into one file; none
// unless both modes ran.
std::optional<double> splitPerSingle(const ShapeRun* r) {
  if (r == nullptr) return std::nullopt;
  const ModeRun* single = nullptr;
  const ModeRun* split = nullptr;
  for (const ModeRun& m : r->modes) (m.split ? split : single) = &m;
  if (!single || !split) return std::nullopt;
  return split->all.seconds / single->all.seconds;
}

// The cost that each further part adds to a state, between part shapes of
// increasing part counts: (cost per state of the larger - of the smaller) /
// (difference of their parts), and its ratio to that of the first pair. A
// state whose cost grows in proportion to its parts keeps the ratio near 1.
void costPerPart(const std::vector<ShapeRun>& runs) {
  std::vector<const ShapeRun*> parts;
  for (const ShapeRun& r : runs)
    if (r.shape.parts > 0) parts.push_back(&r);
  std::sort(parts.begin(), parts.end(),
            [](const ShapeRun* a, const ShapeRun* b) { return a->shape.parts < b->shape.parts; });
  parts.erase(std::unique(parts.begin(), parts.end(),
                          [](const ShapeRun* a, const ShapeRun* b) { return a->shape.parts == b->shape.parts; }),
              parts.end());
  if (parts.size() < 3) return;
  std::printf("\n== cost of a further part per state\n");
  for (std::size_t k = 0; k < parts.front()->modes.size(); ++k) {
    const auto perState = [k](const ShapeRun* r) { return r->perStateSeconds(r->modes[k]); };
    std::optional<double> first, firstCpu;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (k >= parts[i]->modes.size() || k >= parts[i - 1]->modes.size()) break;
      const double added = static_cast<double>(parts[i]->shape.parts - parts[i - 1]->shape.parts);
      const double perPart = (perState(parts[i]) - perState(parts[i - 1])) / added;
      if (!first) first = perPart;
      std::printf("   %-6s parts %lld to %lld: %8.1f us per part and state, %5.2f times that of parts %lld to %lld",
                  parts[i]->modes[k].split ? "split" : "single",
                  static_cast<long long>(parts[i - 1]->shape.parts), static_cast<long long>(parts[i]->shape.parts),
                  1e6 * perPart, perPart / *first, static_cast<long long>(parts[0]->shape.parts),
                  static_cast<long long>(parts[1]->shape.parts));
      const auto cpuLarger = cpuPerState(parts[i]->modes[k]);
      const auto cpuSmaller = cpuPerState(parts[i - 1]->modes[k]);
      if (cpuLarger && cpuSmaller) {
        const double cpuPerPart = (*cpuLarger - *cpuSmaller) / added;
        if (!firstCpu) firstCpu = cpuPerPart;
        std::printf("; processor %8.1f us, %5.2f times", 1e6 * cpuPerPart, cpuPerPart / *firstCpu);
      }
      std::printf("\n");
    }
  }
}

void summary(const std::vector<ShapeRun>& runs, const std::optional<StatesRun>& states, const Options& o) {
  std::printf("\n== targets\n");
  if (states)
    for (const bool split : o.splits) {
      const auto fewer = states->peakMb(split, kStatesCounts.front());
      const auto more = states->peakMb(split, kStatesCounts.back());
      if (!fewer || !more) continue;
      const double growth = *more - *fewer;
      std::printf("   %-8s %-6s peak %.1f MB at %lld states, %.1f MB at %lld: %+.1f MB (at most %.1f more: %s)\n",
                  "states", split ? "split" : "single", *fewer, static_cast<long long>(kStatesCounts.front()), *more,
                  static_cast<long long>(kStatesCounts.back()), growth, kStatesPeakGrowthMb,
                  verdict(growth <= kStatesPeakGrowthMb));
    }
  const ShapeRun* parts60 = nullptr;
  const ShapeRun* parts500 = nullptr;
  const ShapeRun* tiny = nullptr;
  const ShapeRun* files = nullptr;
  for (const ShapeRun& r : runs) {
    if (r.shape.name == "parts60") parts60 = &r;
    if (r.shape.name == "parts500") parts500 = &r;
    if (r.shape.name == "tiny") tiny = &r;
    if (r.shape.name == "files") files = &r;
    for (const ModeRun& m : r.modes) {
      const char* mode = m.split ? "split" : "single";
      const double wallIo = m.all.seconds / r.ioSeconds(m);
      const double peak = m.peakMb();
      std::printf("   %-8s %-6s wall / IO limit %6.2f (at most %.1f: %s), peak %7.1f MB (at most %.1f: %s)\n",
                  r.shape.name.c_str(), mode, wallIo, kWallPerIo, verdict(wallIo <= kWallPerIo), peak,
                  r.peakLimitMb(), verdict(peak <= r.peakLimitMb()));
      if (r.shape.name == "tiny") {
        const double ms = 1e3 * r.perStateSeconds(m);
        std::printf("   %-8s %-6s cost per state %.3f ms (below %.1f: %s)\n", "tiny", mode, ms, kTinyStateMs,
                    verdict(ms < kTinyStateMs));
      }
    }
  }
  // A split run checks each step file against the family files: it should cost
  // about what a run into one file does, however many family files there are.
  if (const std::optional<double> ratio = splitPerSingle(files)) {
    std::printf("   files    split / single wall time %.2f (at most %.1f: %s)", *ratio, kSplitPerSingle,
                verdict(*ratio <= kSplitPerSingle));
    if (const std::optional<double> oneFamilyFile = splitPerSingle(tiny))
      std::printf("; tiny, one family file: %.2f", *oneFamilyFile);
    std::printf("\n");
  }
  if (parts60 && parts500) {
    for (std::size_t k = 0; k < parts60->modes.size() && k < parts500->modes.size(); ++k) {
      const double ratio =
          parts500->perStateSeconds(parts500->modes[k]) / parts60->perStateSeconds(parts60->modes[k]);
      std::printf("   parts500 / parts60 %-6s cost per state %.2f (within %.1f of 1: %s)\n",
                  parts60->modes[k].split ? "split" : "single", ratio, kPartsCostSpread,
                  verdict(ratio <= 1.0 + kPartsCostSpread && ratio >= 1.0 - kPartsCostSpread));
    }
  }
  costPerPart(runs);
}

}  // namespace

int main(int argc, char** argv) try {
  Options o = parse(argc, argv);
  const bool ownDir = o.dir.empty();
  if (ownDir) o.dir = fs::temp_directory_path() / ("vexmora-bench-" + randomText().substr(0, 8));
  const Scratch scratch(o.dir, !ownDir || o.keep);

  std::unique_ptr<StandIn> standIn;
  if (!std::getenv("VEXMORA_API_URL")) {
    for (const char* v : {"VEXMORA_CLIENT_SECRET", "VEXMORA_API_USER", "VEXMORA_API_PASSWORD"})
      if (!std::getenv(v)) setenv(v, randomText().c_str(), 1);
    standIn = std::make_unique<StandIn>(VEXMORA_STANDIN, o.dir);
    setenv("VEXMORA_API_URL", standIn->url().c_str(), 1);
  }

  std::printf("converter: %s\n", o.exe.c_str());
  std::vector<ShapeRun> runs;
  std::optional<StatesRun> states;
  for (const std::string& name : o.shapes) {
    if (name == "states") {
      const Scratch dir(o.dir / name, o.keep);
      states = measureStates(o, dir.dir());
      continue;
    }
    const Shape shape = shapeNamed(name, o);
    {
      const Scratch dir(o.dir / name, o.keep);
      runs.push_back(measure(shape, o, dir.dir()));
    }
    print(runs.back());
  }
  summary(runs, states, o);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "(EE) " << e.what() << "\n";
  return 1;
}
