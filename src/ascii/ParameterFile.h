#pragma once
// The ASCII parameter file as read once: the file check before the run and
// the run itself take the same contents, which matters for a pipe.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ascii {

class ParameterFile {
 public:
  // Reads the first JSON value of the file at `path`: any file that opens is
  // read, a pipe too, and text after the value is left unread. Lets no
  // exception out: a failure is kept as its text.
  explicit ParameterFile(const std::filesystem::path& path);

  // The value read; null when none was (see error()).
  const nlohmann::json* value() const { return value_.get(); }
  // Why no value was read; empty when one was.
  const std::string& error() const { return error_; }

 private:
  std::shared_ptr<const nlohmann::json> value_;
  std::string error_;
};

// Reads a parameter file at the first request for it and gives later requests
// for the same path what that read gave; a request for another path reads that
// one instead. Copies share what was read.
class ParameterFileOnce {
 public:
  const ParameterFile& operator()(const std::filesystem::path& path) const;

 private:
  struct Read {
    std::filesystem::path path;
    ParameterFile file;
  };
  std::shared_ptr<std::optional<Read>> read_ = std::make_shared<std::optional<Read>>();
};

}  // namespace ascii
