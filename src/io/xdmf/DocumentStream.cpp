/*
 * Gathers text in memory and writes it to a file in larger pieces, turning stream failures into
 * exceptions that name the shown path. Pending text goes out once it exceeds flushThreshold, or on
 * flush or close; discard drops it unwritten.
 */
#include "io/xdmf/DocumentStream.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvelqd::io::xdmf {

namespace {

// operation + ": Unable to write file '<shown>'.", and the system's reason when it left one.
std::runtime_error writeFailed(const std::string& operation, const std::filesystem::path& shown, int error) {
  return std::runtime_error(operation + ": Unable to write file '" + shown.string() + "'." +
                            (error != 0 ? std::string(" ") + std::strerror(error) : ""));
}

}  // namespace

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
  errno = 0;
  if (!pending_.empty()) {
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    // Emptied before the stream is checked, so a later flush does not send the text of a failed
    // write again.
    pending_.clear();
  }
  out_.flush();
  if (!out_) throw writeFailed(operation, shown_, errno);
}

void DocumentStream::close(const std::string& operation) {
  flush(operation);
  // Reset so that a failed close does not report an errno from earlier calls.
  errno = 0;
  out_.close();
  if (out_.fail()) throw writeFailed(operation, shown_, errno);
}

void DocumentStream::discard() {
  pending_.clear();
  if (out_.is_open()) out_.close();
  // Error bits from a failed write or close would otherwise outlast the file.
  out_.clear();
}

}  // namespace korvelqd::io::xdmf
