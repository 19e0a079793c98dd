#include "rates/fetch_worker.h"

#include <strings.h>

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <curl/curl.h>

#if defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "rates/curl_library.h"
#include "rates/sheet_parser.h"
#include "rates/update_time.h"
#include "rates/utf8_repair.h"

namespace rates {
namespace {

constexpr const char* USER_AGENT = "Mozilla/5.0 quillmere";
constexpr long DEADLINE_MS = 10'000;
// The fifth redirect response in a row ends the request, so four redirects are followed.
constexpr long MAX_REDIRECT_RESPONSES = 5;
constexpr std::size_t MAX_BODY_BYTES = 10'485'760;
constexpr std::string_view TOO_BIG = "response is too big to be read as text";
constexpr std::string_view HEAD_CUT = "connection closed before the end of the response head";
constexpr std::string_view HEAD_LINE_TOO_LONG = "a line of the response head is too long";
// How much of a busy processor a download thread asks for beside the window: a tenth, on
// Linux.
constexpr int WORKER_NICENESS = 10;

// Owns one curl easy handle. A handle is made per download and never shared, so no
// connection outlives its worker.
class CurlEasy {
 public:
  explicit CurlEasy(const CurlLibrary& curl) : curl_(&curl), handle_(curl.easy_init()) {}
  CurlEasy(CurlEasy&& other) noexcept
      : curl_(other.curl_), handle_(std::exchange(other.handle_, nullptr)) {}
  CurlEasy& operator=(CurlEasy&& other) noexcept {
    if (this != &other) {
      reset();
      curl_ = other.curl_;
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  ~CurlEasy() { reset(); }

  CURL* get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

 private:
  void reset() noexcept {
    if (handle_ != nullptr) curl_->easy_cleanup(handle_);
    handle_ = nullptr;
  }
  const CurlLibrary* curl_;
  CURL* handle_;
};

// What one transfer has seen so far. The callbacks run inside curl's C frames, so nothing may
// be thrown through them: a failed allocation is parked here and rethrown once curl returned.
struct Transfer {
  std::string body;
  bool too_big = false;
  std::exception_ptr error;

  // The requests sent (redirects and curl's own retries included), and the response head to
  // the latest of them: whether its status line and its closing blank line arrived, and
  // whether it redirects.
  int requests = 0;
  bool status_read = false;
  bool head_complete = false;
  bool redirect = false;
  // A redirect whose head the connection cut short; curl would follow it regardless.
  bool redirect_cut = false;

  // curl keeps only the first message of a transfer. One written before a later request
  // started (a kept-alive connection found closed, then retried) is about that earlier
  // request, not about how the transfer ended.
  char error_buffer[CURL_ERROR_SIZE] = {};
  bool stale_detail = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > MAX_BODY_BYTES - transfer.body.size()) {
    transfer.too_big = true;
    return 0;  // any count other than `length` aborts the transfer
  }
  try {
    transfer.body.append(data, length);
  } catch (...) {
    transfer.error = std::current_exception();
    return 0;
  }
  return length;
}

// Called once per request, redirects and retries included, just before it is sent.
int start_request(void* user, char*, char*, int, int) noexcept {
  Transfer& transfer = *static_cast<Transfer*>(user);
  if (transfer.status_read && !transfer.head_complete) {
    // Only a redirect leads to another request after a head was begun; this one never ended.
    transfer.redirect_cut = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (transfer.error_buffer[0] != '\0') transfer.stale_detail = true;
  ++transfer.requests;
  transfer.status_read = false;
  transfer.head_complete = false;
  transfer.redirect = false;
  return CURL_PREREQFUNC_OK;
}

// Called with each complete header line of every response, status lines included.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // curl takes the protocol name in any case; a new head, and a 1xx one is followed by another.
  if (line.size() >= 5 && strncasecmp(line.data(), "HTTP/", 5) == 0) {
    const std::size_t space = line.find(' ');
    transfer.status_read = true;
    transfer.head_complete = false;
    transfer.redirect =
        space != std::string_view::npos && space + 1 < line.size() && line[space + 1] == '3';
  } else if (line == "\r\n" || line == "\n") {
    transfer.head_complete = true;
  }
  return line.size();
}

std::string info_text(const CurlLibrary& lib, CURL* curl, CURLINFO info) {
  const char* text = nullptr;
  if (lib.easy_getinfo(curl, info, &text) != CURLE_OK || text == nullptr) return {};
  return text;
}

long info_number(const CurlLibrary& lib, CURL* curl, CURLINFO info) {
  long number = 0;
  if (lib.easy_getinfo(curl, info, &number) != CURLE_OK) return 0;
  return number;
}

// curl refuses a line of a response head longer than its limit as "Out of memory".
bool head_line_refused(CURLcode code, const Transfer& transfer) {
  return code == CURLE_OUT_OF_MEMORY && transfer.requests > 0 && !transfer.head_complete;
}

// The kind of a request that failed before a usable response. curl reports a refused
// redirect and a reply that is not HTTP/1.x alike, and a bad status line and a bad header line
// alike; what the transfer saw of the latest response head tells them apart.
std::string_view failure_kind(CURLcode code, const Transfer& transfer) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return "Bad URL";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return transfer.requests == 0 || (transfer.head_complete && transfer.redirect)
                 ? "Unknown Scheme"
                 : "Bad Status";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Dns Failed";
    // No connection to the intended server can be made, whether nothing listens or the peer
    // cannot prove who it is.
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "Connection Failed";
    case CURLE_TOO_MANY_REDIRECTS:
      return "Too Many Redirects";
    case CURLE_WEIRD_SERVER_REPLY:
      return transfer.status_read ? "Bad Header" : "Bad Status";
    case CURLE_OUT_OF_MEMORY:
      if (!head_line_refused(code, transfer)) return "Network Error";
      return transfer.status_read ? "Bad Header" : "Bad Status";
    default:
      return "Network Error";
  }
}

// "<url>: <kind>[: <detail>][: <underlying error>]"
std::string request_failure(const std::string& url, std::string_view kind, std::string_view detail,
                            std::string_view underlying) {
  std::string text = url;
  text += ": ";
  text += kind;
  for (const std::string_view part : {detail, underlying}) {
    if (part.empty()) continue;
    text += ": ";
    text += part;
  }
  return text;
}

// The failure of a request that curl ended with `code`, in curl's words where they fit.
std::string request_failure(const CurlLibrary& lib, const std::string& url, CURLcode code,
                            const Transfer& transfer) {
  const std::string_view kind = failure_kind(code, transfer);
  // curl counts the redirects it followed; the limit is stated in redirect responses.
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    return request_failure(
        url, kind, "reached max redirects (" + std::to_string(MAX_REDIRECT_RESPONSES) + ")", "");
  }
  // Neither curl's detail nor its "Out of memory" says what went wrong with an overlong line.
  if (head_line_refused(code, transfer)) {
    return request_failure(url, kind, HEAD_LINE_TOO_LONG, "");
  }
  const std::string_view detail = transfer.stale_detail ? "" : transfer.error_buffer;
  // curl often ends its detail with this text already.
  const std::string_view underlying = lib.easy_strerror(code);
  return request_failure(url, kind, detail, detail.ends_with(underlying) ? "" : underlying);
}

// A response head the connection cut short: curl takes what arrived as a whole head, or
// follows a redirect from it, but nothing usable came.
std::string head_cut_failure(const CurlLibrary& lib, const std::string& url) {
  return request_failure(url, "Network Error", HEAD_CUT, lib.easy_strerror(CURLE_PARTIAL_FILE));
}

// The settings of the one GET; false when curl refuses one of them (an older libcurl).
bool configure(const CurlLibrary& lib, CURL* curl, const SheetRequest& request,
               Transfer& transfer) {
  bool ok = true;
  const auto set = [&](CURLoption option, auto value) {
    ok = ok && lib.easy_setopt(curl, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_ERRORBUFFER, transfer.error_buffer);
  set(CURLOPT_WRITEFUNCTION, &write_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_HEADERFUNCTION, &read_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_PREREQFUNCTION, &start_request);
  set(CURLOPT_PREREQDATA, static_cast<void*>(&transfer));
  set(CURLOPT_NOSIGNAL, 1L);  // a worker thread must not use signals for its time-outs
  set(CURLOPT_USERAGENT, USER_AGENT);
  // Covers connecting, TLS, redirects, the head and the whole body; the connection attempt
  // is bounded by it too.
  set(CURLOPT_TIMEOUT_MS, DEADLINE_MS);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, MAX_REDIRECT_RESPONSES - 1);
  // HTTPS only, redirects included: a redirect to plain HTTP would hand us rates from a peer
  // whose certificate nobody checked.
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Proxy variables of the environment are not consulted.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) {
    // Only the given anchors: neither the system's bundle nor its certificate directory.
    set(CURLOPT_CAINFO, request.ca_file.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
#if defined(_WIN32)
  // Windows' TLS (Schannel) verifies against the system's certificate store, and also asks
  // the issuer whether the certificate was revoked. A revoked one is still refused; but when
  // the issuer's revocation server cannot be reached, the check is skipped instead of failing
  // the download, as OpenSSL elsewhere never makes that check at all.
  set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
  // Debian's libcurl would negotiate HTTP/2 over TLS.
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_FAILONERROR, 1L);  // a status of 400 or more ends the request before its body
  // CURLOPT_ACCEPT_ENCODING stays unset: no Accept-Encoding header, the body as sent.
  return ok;
}

}  // namespace

FetchOutcome download_rates(const SheetRequest& request) {
  const auto& library = curl_library();
  if (const auto* reason = std::get_if<std::string>(&library)) {
    return FetchFailure{request_failure(request.url, "Network Error", *reason, "")};
  }
  const auto& lib = std::get<CurlLibrary>(library);
  // Declared before the handle, which may write to it until it is cleaned up.
  Transfer transfer;
  const CurlEasy curl(lib);
  if (!curl) {
    return FetchFailure{request_failure(request.url, "Network Error",
                                        "cannot create an HTTP client",
                                        lib.easy_strerror(CURLE_FAILED_INIT))};
  }
  if (!configure(lib, curl.get(), request, transfer)) {
    return FetchFailure{request_failure(request.url, "Network Error",
                                        "this libcurl lacks a required setting",
                                        lib.easy_strerror(CURLE_FAILED_INIT))};
  }

  const CURLcode code = lib.easy_perform(curl.get());
  if (transfer.error) std::rethrow_exception(transfer.error);  // exhausted memory is fatal
  if (transfer.too_big) return FetchFailure{std::string(TOO_BIG)};

  if (code == CURLE_HTTP_RETURNED_ERROR) {
    std::string text = info_text(lib, curl.get(), CURLINFO_EFFECTIVE_URL);
    if (text.empty()) text = request.url;
    text += ": status code " + std::to_string(info_number(lib, curl.get(), CURLINFO_RESPONSE_CODE));
    if (info_number(lib, curl.get(), CURLINFO_REDIRECT_COUNT) > 0) {
      text += " (redirected from " + request.url + ")";
    }
    return FetchFailure{std::move(text)};
  }
  if ((code == CURLE_OK && !transfer.head_complete) ||
      (code == CURLE_ABORTED_BY_CALLBACK && transfer.redirect_cut)) {
    return FetchFailure{head_cut_failure(lib, request.url)};
  }
  if (code != CURLE_OK) return FetchFailure{request_failure(lib, request.url, code, transfer)};

  std::vector<RateRow> rows = parse_rate_sheet(repair_utf8(transfer.body));
  if (rows.empty()) return FetchFailure{std::string(EMPTY_SHEET_REASON)};
  return RateSnapshot{std::move(rows), format_update_time(unix_seconds_now())};
}

void run_below_the_window() {
#if defined(_WIN32)
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
  // Linux gives each thread its own nice value: this one is the calling thread's.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), WORKER_NICENESS);
#endif
}

void load_http_library() { static_cast<void>(curl_library()); }

void fetch_rates_from(FetchSender sender, const SheetRequest& request) {
  sender.send(download_rates(request));
}

void fetch_rates(FetchSender sender) {
  fetch_rates_from(std::move(sender), default_sheet_request());
}

}  // namespace rates
