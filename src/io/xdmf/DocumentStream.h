#pragma once
// An XDMF document kept open while it is written: text gathers in memory and
// reaches the file when flushed (the writer flushes at the end of each step),
// when much has gathered, and at close.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace korvelqd::io::xdmf {

class DocumentStream {
 public:
  // Text gathered beyond this many bytes is written at the next append.
  static constexpr std::size_t flushThreshold = std::size_t{1} << 20;

  bool isOpen() const { return out_.is_open(); }

  // Opens `file` (truncated, or appended to); `shown`, the document's name,
  // appears in errors. A failure throws `openFailed` and the system's reason.
  void open(const std::filesystem::path& file, const std::filesystem::path& shown, bool truncate,
            const std::string& openFailed);

  // Appends whole lines; `operation` names a failure of a write it causes.
  void append(std::string_view text, const std::string& operation);

  // Writes what has gathered; a failure throws
  // operation + ": Unable to write file '<shown>'.", then a blank and the
  // system's reason when there is one.
  void flush(const std::string& operation);

  // Flushes and closes; failures as for flush.
  void close(const std::string& operation);

  // Closes without writing what has gathered.
  void discard();

 private:
  std::filesystem::path shown_;
  std::ofstream out_;
  std::string pending_;
};

}  // namespace korvelqd::io::xdmf
