/*
 * Sends HTTP requests through one libcurl handle that is kept from call to call. Each method
 * builds its header list, sets its own options, lets perform_ run the transfer, takes the options
 * back and only then has checkError_ raise for a failure. That order matters because the options
 * point at locals of the call, and the next request uses the same handle. The handle, the status
 * and the socket counts are shared by all requests, so one object can run only one request at a
 * time.
 */
#include "web/Requests.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// Hosts that no proxy from the environment may carry: plain http goes to them
// only, and a proxy's loopback is another machine. The environment's own list
// still applies to every other host.
std::string noProxyHosts() {
  std::string hosts = "localhost,127.0.0.0/8,::1";
  const char* listed = std::getenv("no_proxy");
  // An empty lower-case variable counts as unset, and the upper-case one is then consulted.
  if (listed == nullptr || *listed == '\0') listed = std::getenv("NO_PROXY");
  if (listed == nullptr || *listed == '\0') return hosts;
  // The library takes "*" as "no proxy for any host" only when it is the whole list, so it must
  // not be joined to the fixed hosts.
  if (std::string_view(listed) == "*") return "*";
  return hosts + "," + listed;
}

}  // namespace

Requests::Requests(long timeout, long connectTimeout) : handle_(curl_easy_init()) {
  if (!handle_) return;  // every request then fails with the library's code 43
  curl_easy_setopt(handle_.get(), CURLOPT_TIMEOUT, timeout);
  curl_easy_setopt(handle_.get(), CURLOPT_CONNECTTIMEOUT, connectTimeout);
  // The library copies string options, so the temporary may end with this statement.
  // CURLOPT_POSTFIELDS is the exception, see post.
  curl_easy_setopt(handle_.get(), CURLOPT_NOPROXY, noProxyHosts().c_str());
  // The library neither sets an alarm for a name lookup nor touches the
  // handling of SIGPIPE: both signals stop the run (its sockets are written
  // without raising SIGPIPE).
  curl_easy_setopt(handle_.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_.get(), CURLOPT_OPENSOCKETFUNCTION, &Requests::openSocket_);
  // The handle keeps this address for its whole life, so the object must stay where it is; the
  // deleted copy operations also rule out moves.
  curl_easy_setopt(handle_.get(), CURLOPT_OPENSOCKETDATA, &sockets_);
}

std::string Requests::get(std::string_view url, HeaderLines headers, std::optional<bool> verbose) {
  const HeaderList list = buildHeaders_(headers);
  Answer answer;
  CURL* h = handle_.get();
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Requests::writeCallback_);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  const CURLcode code = perform_(url, headers, list, verbose);
  // `answer` ends with this call, so the handle must not keep its address.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 0L);
  checkError_("get", code, &answer, url);
  // A member of a local is not moved on return by itself; without the move the body would be
  // copied.
  return std::move(answer.body);
}

std::string Requests::post(std::string_view url, std::string_view body, HeaderLines headers,
                           std::optional<bool> verbose) {
  const HeaderList list = buildHeaders_(headers);
  const std::string fields(body);  // sent up to its first zero byte
  Answer answer;
  CURL* h = handle_.get();
  // The library keeps this pointer without copying the text, so `fields` has to live until
  // perform_ returns. Setting it also makes the request a POST.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, fields.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Requests::writeCallback_);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  const CURLcode code = perform_(url, headers, list, verbose);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  checkError_("post", code, &answer, url);
  return std::move(answer.body);
}

std::string Requests::put(std::string_view url, std::string_view body, HeaderLines headers,
                          std::optional<bool> verbose) {
  const HeaderList list = buildHeaders_(headers);
  Upload upload{std::string(body)};
  Answer answer;
  CURL* h = handle_.get();
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &Requests::readCallback_);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  // Announces the length up front; the body itself is then drawn through readCallback_.
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.text.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Requests::writeCallback_);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  const CURLcode code = perform_(url, headers, list, verbose);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(0));
  curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
  checkError_("put", code, &answer, url);
  return std::move(answer.body);
}

std::string Requests::head(std::string_view url, HeaderLines headers, std::optional<bool> verbose) {
  const HeaderList list = buildHeaders_(headers);
  CURL* h = handle_.get();
  // No body is received, so this method needs neither a write function nor an Answer.
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  const CURLcode code = perform_(url, headers, list, verbose);
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  checkError_("head", code);
  return std::to_string(status_);
}

std::string Requests::escape(std::string_view text) {
  struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
  };
  // The library reads a length of 0 as "up to the first zero byte", and cannot take
  // more than an int holds.
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  // The result belongs to the library's allocator and must go back through curl_free. For example
  // "a b/c" becomes "a%20b%2Fc".
  const std::unique_ptr<char, CurlFree> encoded(
      curl_easy_escape(handle_.get(), text.data(), static_cast<int>(text.size())));
  return encoded ? std::string(encoded.get()) : std::string();
}

Requests::HeaderList Requests::buildHeaders_(HeaderLines headers) {
  HeaderList list;
  if (headers == nullptr) return list;
  for (const std::string& line : *headers) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    // A failed append leaves the old list intact, and `list` still owns it and frees it as the
    // exception leaves.
    if (extended == nullptr) throw std::bad_alloc();
    // Appending to a list that has entries returns the same head. Ownership is given up first,
    // because reset would otherwise free the very list it is about to hold.
    list.release();
    list.reset(extended);
  }
  return list;
}

CURLcode Requests::perform_(std::string_view url, HeaderLines headers, const HeaderList& list,
                            std::optional<bool> verbose) {
  CURL* h = handle_.get();
  const bool trace = verbose.value_or(false);
  if (trace) curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  // A string_view need not end in a zero byte, which the library requires.
  const std::string target(url);
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  setHeaders_(headers, list);
  // Cleared beforehand so that a request that fails early, or one without a handle, does not show
  // the previous request's results.
  status_ = 0;
  sockets_ = Sockets{};
  const CURLcode code = curl_easy_perform(h);
  // Read after failures too: a transfer that broke off after the status line still reports its
  // code.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status_);
  // The caller frees the list on return, so the handle has to let go of it here.
  clearHeaders_(headers);
  curl_easy_setopt(h, CURLOPT_URL, nullptr);
  if (trace) curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  return code;
}

void Requests::setHeaders_(HeaderLines headers, const HeaderList& list) {
  // An empty vector also arrives as a null list, but unlike absent lines it does set the option,
  // replacing any earlier list.
  if (headers != nullptr) curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, list.get());
}

void Requests::clearHeaders_(HeaderLines headers) {
  if (headers != nullptr) curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, nullptr);
}

void Requests::checkError_(std::string_view operation, CURLcode code, const Answer* answer,
                           std::string_view url) const {
  // An HTTP error such as 404 is a completed transfer and returns here.
  if (code == CURLE_OK) return;
  // Tested before the general case, because a refused answer also reaches this point as a write
  // error code.
  if (answer != nullptr && answer->tooLarge)
    throw std::runtime_error("Requests::" + std::string(operation) + "::Answer from '" + urlForDisplay(url) +
                             "' is larger than " + std::to_string(kMaxAnswerBytes) + " bytes");
  // The library says only that it could not connect where it got no socket at all.
  const std::string cause = code == CURLE_COULDNT_CONNECT && sockets_.opened == 0 && sockets_.error != 0
                                ? std::string(": ") + std::strerror(sockets_.error)
                                : std::string();
  // The system's reason is added only if no socket opened at all. If an IPv6 socket fails but an
  // IPv4 one opens, `opened` is 1 and the stored errno does not explain the failed connection.
  throw TransferError("Requests::" + std::string(operation) + "::Error code(=" +
                      std::to_string(static_cast<int>(code)) + "): " + curl_easy_strerror(code) + cause);
}

curl_socket_t Requests::openSocket_(void* sockets, curlsocktype, curl_sockaddr* address) {
  auto* count = static_cast<Sockets*>(sockets);
  const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
  // errno is saved at once, before another call can overwrite it.
  if (socket == CURL_SOCKET_BAD)
    count->error = errno;
  else
    ++count->opened;
  return socket;
}

std::size_t Requests::writeCallback_(char* data, std::size_t size, std::size_t count, void* answer) {
  auto* target = static_cast<Answer*>(answer);
  const std::size_t bytes = size * count;
  // The body never exceeds the limit, so the subtraction cannot wrap. With 1048000 bytes held, 576
  // more are taken and 577 are refused whole.
  if (bytes > kMaxAnswerBytes - target->body.size()) {
    target->tooLarge = true;
    return 0;  // the library ends the transfer with a write error
  }
  // An exception must not travel through the C library. Returning 0 ends the transfer instead, and
  // with tooLarge still false it surfaces as a TransferError.
  try {
    target->body.append(data, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

std::size_t Requests::readCallback_(char* buffer, std::size_t size, std::size_t count, void* upload) {
  auto* source = static_cast<Upload*>(upload);
  const std::size_t left = source->text.size() - source->sent;
  const std::size_t n = std::min(size * count, left);
  // Returning 0 marks the end of the upload. A text of 100000 bytes with room for 65536 goes out
  // as 65536, then 34464, and a further call gets 0.
  if (n == 0) return 0;
  std::memcpy(buffer, source->text.data() + source->sent, n);
  source->sent += n;
  return n;
}

// Everything up to the last "@" before the query goes: a "/" in a password would
// otherwise end the host part early.
std::string urlForDisplay(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  // find_first_of gives npos when there is no query or fragment; min turns that into the end of
  // the text.
  const std::size_t end = std::min(url.find_first_of("?#", start), url.size());
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}
