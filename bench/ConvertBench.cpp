// End-to-end conversion of the large synthetic database (the one of
// bench_state_read) by the vexmora executable, beside the IO alone, in one run:
//
//   - the conversion's wall time and its throughput (input bytes per second),
//   - the IO alone: reading the input with `cat` plus writing as many bytes as
//     the output holds with `dd`,
//   - the conversion's peak memory (maximum resident set of the child),
//   - the sizes of the geometry and of one state, in the file and as 8-byte
//     values, to judge the peak against geometry plus two states.
//
//   bench_convert [--nodes-per-side N] [--states S] [--dir PATH] [--keep] [--reuse]
//                 [--exe PATH] [-- converter options...]
//
// --dir, --keep and --reuse work as for bench_state_read; the converter's
// output goes to DIR/out and is removed at the end.
//
// The converter reports to the web API: without VEXMORA_API_URL in the
// environment the benchmark starts the local stand-in (tools/api-standin) for
// the run and sets the variables. Between the phases `sync` flushes what the
// previous one left in the page cache; no phase is timed with it.
#include <fcntl.h>
#include <signal.h>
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
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DatabaseOptions.h"

namespace fs = std::filesystem;

namespace {

struct Options : bench::DatabaseOptions {
  fs::path exe;
  std::vector<std::string> converterArgs;
};

struct Finished {
  int status = -1;      // exit status; -1 when killed by a signal
  double seconds = 0;   // wall time
  long maxRssKb = 0;    // peak resident set of the child
};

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

void mustRun(const std::vector<std::string>& argv, const fs::path& out = {}) {
  const Finished f = run(argv, out);
  if (f.status != 0) throw std::runtime_error(argv[0] + " ended with status " + std::to_string(f.status));
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The benchmark's folder: the output always, and everything unless it is kept,
// removed at the end.
class Scratch {
 public:
  Scratch(fs::path dir, bool keep) : dir_(std::move(dir)), keep_(keep) {
    fs::create_directories(dir_);
    fs::remove_all(out());
    fs::create_directories(out());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(keep_ ? out() : dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  fs::path out() const { return dir_ / "out"; }

 private:
  fs::path dir_;
  bool keep_;
};

// The local web API stand-in, running from construction to destruction.
class StandIn {
 public:
  StandIn(const fs::path& script, const fs::path& dir) {
    const fs::path out = dir / "standin.out";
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
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the web API stand-in did not start");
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

Options parse(int argc, char** argv) {
  Options o;
#ifdef VEXMORA_EXE
  o.exe = VEXMORA_EXE;
#endif
  for (int i = 1; i < argc; ++i) {
    if (o.take(argc, argv, i)) continue;
    const std::string a = argv[i];
    if (a == "--exe") o.exe = bench::valueAfter(argc, argv, i);
    else if (a == "--") o.converterArgs.assign(argv + i + 1, argv + argc), i = argc;
    else throw std::runtime_error("unknown option " + a);
  }
  o.check();
  if (o.exe.empty()) throw std::runtime_error("no converter: give --exe PATH");
  return o;
}

}  // namespace

int main(int argc, char** argv) try {
  Options o = parse(argc, argv);
  const bool ownDir = o.dir.empty();
  if (ownDir) o.dir = fs::temp_directory_path() / ("vexmora-bench-" + randomText().substr(0, 8));
  const Scratch scratch(o.dir, o.keep || !ownDir);
  const fs::path root = o.dir / "d3plot";
  const fs::path outDir = scratch.out();

  auto t0 = std::chrono::steady_clock::now();
  const bool written = !o.reuse || !fs::exists(root);
  if (written) o.db.write(root);
  const double writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::vector<std::string> inputs = {root.string()};
  for (std::int64_t k = 1;; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "d3plot%02lld", static_cast<long long>(k));
    if (!fs::exists(o.dir / name)) break;
    inputs.push_back((o.dir / name).string());
  }
  std::int64_t inputBytes = 0;
  for (const auto& f : inputs) inputBytes += static_cast<std::int64_t>(fs::file_size(f));

  std::unique_ptr<StandIn> standIn;
  if (!std::getenv("VEXMORA_API_URL")) {
    for (const char* v : {"VEXMORA_CLIENT_SECRET", "VEXMORA_API_USER", "VEXMORA_API_PASSWORD"})
      if (!std::getenv(v)) setenv(v, randomText().c_str(), 1);
    standIn = std::make_unique<StandIn>(VEXMORA_STANDIN, o.dir);
    setenv("VEXMORA_API_URL", standIn->url().c_str(), 1);
  }

  const double mb = 1024.0 * 1024.0;
  std::printf("database: %lld nodes, %lld shells, %lld states, %.1f MB in %zu files, %s %s\n",
              static_cast<long long>(o.db.nodes()), static_cast<long long>(o.db.shells()),
              static_cast<long long>(inputs.size() - 1), static_cast<double>(inputBytes) / mb, inputs.size(),
              written ? "written to" : "reused in", o.dir.c_str());
  if (written) std::printf("          (written in %.1f s)\n", writeSeconds);
  std::fflush(stdout);

  // IO alone, part 1: the input read once.
  mustRun({"sync"});
  std::vector<std::string> cat = {"cat"};
  cat.insert(cat.end(), inputs.begin(), inputs.end());
  const Finished read = run(cat, "/dev/null");
  if (read.status != 0) throw std::runtime_error("cat failed");

  // The conversion.
  mustRun({"sync"});
  std::vector<std::string> convert = {o.exe.string(), root.string(), "-o", (outDir / "d3plot").string()};
  convert.insert(convert.end(), o.converterArgs.begin(), o.converterArgs.end());
  const Finished conversion = run(convert, o.dir / "convert.out", o.dir / "convert.err");
  if (conversion.status != 0)
    throw std::runtime_error("the conversion ended with status " + std::to_string(conversion.status) +
                             "\n--- stdout:\n" + readFile(o.dir / "convert.out") + "\n--- stderr:\n" +
                             readFile(o.dir / "convert.err"));
  const std::int64_t outputBytes = bytesBelow(outDir);
  std::size_t outputFiles = 0;
  for (const auto& e : fs::directory_iterator(outDir)) outputFiles += e.is_regular_file() ? 1 : 0;

  // IO alone, part 2: as many bytes as the output holds, written once, in
  // place of the output.
  fs::remove_all(outDir);
  mustRun({"sync"});
  const fs::path ddFile = o.dir / "dd.out";
  const Finished write = run({"dd", "if=/dev/zero", "of=" + ddFile.string(), "bs=8M",
                              "count=" + std::to_string(outputBytes), "iflag=count_bytes", "status=none"});
  if (write.status != 0) throw std::runtime_error("dd failed");
  fs::remove(ddFile);
  mustRun({"sync"});

  const double io = read.seconds + write.seconds;
  const double geometry = static_cast<double>(o.db.geometryWords());
  const double state = static_cast<double>(o.db.stateWords());
  const double target = 8.0 * (geometry + 2.0 * state) / mb;
  const double peak = static_cast<double>(conversion.maxRssKb) / 1024.0;
  std::printf("geometry : %9.1f MB in the file, %9.1f MB as 8-byte values\n", 4.0 * geometry / mb,
              8.0 * geometry / mb);
  std::printf("one state: %9.1f MB in the file, %9.1f MB as 8-byte values\n", 4.0 * state / mb, 8.0 * state / mb);
  std::printf("conversion      : %8.2f s, %9.1f MB in = %7.1f MB/s, %9.1f MB out in %zu files\n",
              conversion.seconds, static_cast<double>(inputBytes) / mb,
              static_cast<double>(inputBytes) / mb / conversion.seconds, static_cast<double>(outputBytes) / mb,
              outputFiles);
  std::printf("IO alone        : %8.2f s (cat of the input %.2f s, dd of %.1f MB %.2f s)\n", io, read.seconds,
              static_cast<double>(outputBytes) / mb, write.seconds);
  std::printf("wall / IO alone : %8.2f (target at most 2)\n", conversion.seconds / io);
  std::printf("peak memory     : %8.1f MB; geometry + two states as 8-byte values %.1f MB; ratio %.2f (target at "
              "most 1)\n",
              peak, target, peak / target);

  return 0;
} catch (const std::exception& e) {
  std::cerr << "(EE) " << e.what() << "\n";
  return 1;
}
