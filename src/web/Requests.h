#pragma once
// The HTTP client: one libcurl easy handle, synchronous requests one after
// another. Transport failures raise; HTTP status codes are the caller's business.
// Loopback hosts are always reached directly, never through a proxy. An answer
// is read up to kMaxAnswerBytes; a longer one is refused.
#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A transfer that the library reports as failed: the server could not be reached
// or did not answer in time.
class TransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Requests {
 public:
  // Header lines as sent: "name: value", without a line end. Absent (nullptr)
  // leaves the handle's header option untouched; an empty list sends none.
  using HeaderLines = const std::vector<std::string>*;

  static constexpr long kDefaultTimeout = 10;        // seconds, whole request
  static constexpr long kDefaultConnectTimeout = 5;  // seconds, connection set-up
  static constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;

  explicit Requests(long timeout = kDefaultTimeout, long connectTimeout = kDefaultConnectTimeout);
  Requests(const Requests&) = delete;
  Requests& operator=(const Requests&) = delete;

  // The answer's body, whatever its status. A body of more than kMaxAnswerBytes
  // raises "Requests::<operation>::Answer from '<url>' is larger than <n> bytes";
  // a failed transfer raises a TransferError.
  std::string get(std::string_view url, HeaderLines headers = nullptr,
                  std::optional<bool> verbose = std::nullopt);
  std::string post(std::string_view url, std::string_view body, HeaderLines headers = nullptr,
                   std::optional<bool> verbose = std::nullopt);
  std::string put(std::string_view url, std::string_view body, HeaderLines headers = nullptr,
                  std::optional<bool> verbose = std::nullopt);
  // The answer's status code in decimal, e.g. "200".
  std::string head(std::string_view url, HeaderLines headers = nullptr,
                   std::optional<bool> verbose = std::nullopt);

  // The response code of the last request; 0 when it got no answer.
  long status() const { return status_; }

  // Percent-encodes every byte but letters, digits and "-._~"; empty when the
  // library cannot encode the text.
  std::string escape(std::string_view text);

 private:
  struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

  struct Upload {
    std::string text;
    std::size_t sent = 0;
  };
  // What the write function collects: the body up to the limit, and whether
  // more was offered.
  struct Answer {
    std::string body;
    bool tooLarge = false;
  };

  // Builds the header list (before any option is set, so a failure leaves the
  // handle untouched); absent lines give no list.
  static HeaderList buildHeaders_(HeaderLines headers);
  // Sets the target, verbosity and header option of one request, performs it and
  // takes them back; the method's own options are set and reset around this call.
  CURLcode perform_(std::string_view url, HeaderLines headers, const HeaderList& list,
                    std::optional<bool> verbose);
  void setHeaders_(HeaderLines headers, const HeaderList& list);
  void clearHeaders_(HeaderLines headers);
  // Raises for a failed transfer; an answer refused for its size names the URL,
  // a connection without any socket the system's reason ("Too many open files").
  void checkError_(std::string_view operation, CURLcode code, const Answer* answer = nullptr,
                   std::string_view url = {}) const;
  static std::size_t writeCallback_(char* data, std::size_t size, std::size_t count, void* answer);
  static std::size_t readCallback_(char* buffer, std::size_t size, std::size_t count, void* upload);
  // The sockets of one request: how many were opened, and why the last one
  // that could not be was not (an errno value; 0: none failed).
  struct Sockets {
    int opened = 0;
    int error = 0;
  };
  // Opens a socket as the library does by default, counting it in `sockets`.
  static curl_socket_t openSocket_(void* sockets, curlsocktype purpose, curl_sockaddr* address);

  std::unique_ptr<CURL, EasyCleanup> handle_;
  long status_ = 0;
  Sockets sockets_;
};

// `url` for a message: user name and password, if it holds any, left out.
std::string urlForDisplay(std::string_view url);
