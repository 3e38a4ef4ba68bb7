#include "io/xdmf/DocumentStream.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvelqd::io::xdmf {

void DocumentStream::open(const std::filesystem::path& file, const std::filesystem::path& shown,
                          bool truncate, const std::string& openFailed) {
  discard();
  shown_ = shown;
  errno = 0;
  out_.clear();
  out_.open(file, std::ios::out | (truncate ? std::ios::trunc : std::ios::app));
  if (!out_.is_open())
    throw std::runtime_error(openFailed + (errno != 0 ? std::string(" ") + std::strerror(errno) : ""));
}

void DocumentStream::append(std::string_view text, const std::string& operation) {
  pending_ += text;
  if (pending_.size() > flushThreshold) flush(operation);
}

void DocumentStream::flush(const std::string& operation) {
  if (!pending_.empty()) {
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
  }
  out_.flush();
  if (!out_) throw std::runtime_error(operation + ": Unable to write file '" + shown_.string() + "'.");
}

void DocumentStream::close(const std::string& operation) {
  flush(operation);
  out_.close();
  if (out_.fail()) throw std::runtime_error(operation + ": Unable to write file '" + shown_.string() + "'.");
}

void DocumentStream::discard() {
  pending_.clear();
  if (out_.is_open()) out_.close();
  out_.clear();
}

}  // namespace korvelqd::io::xdmf
