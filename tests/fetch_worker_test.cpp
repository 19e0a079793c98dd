/*
 * Runs the downloader against loopback servers and checks that each outcome is either the expected
 * rates or the expected failure text. The fixture owns one plain HTTP and one HTTPS server, and
 * the path of a request picks the reply, so most cases are just a path and an expected result.
 * Cases that need another kind of server, or none, call download_rates directly with a URL and a
 * CA file. Two tests go through the handoff instead: the fetch has to end before they poll the
 * receiver, because they poll without waiting.
 */
#include "rates/fetch_worker.h"

#if defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rates/curl_library.h"
#include "rates/update_time.h"
#include "support/bank_sheet.h"
#include "support/deadline.h"
#include "support/failure_reason.h"
#include "support/printers.h"
#include "support/tls_server.h"

using namespace rates;

namespace {

using test_support::reason_of;

using test_net::HttpServer;
using test_net::HttpsServer;
using test_net::RawConnection;
using test_net::RawTlsServer;
using test_net::TestPki;
using testing::StartsWith;

constexpr const char* SHEET_PATH = "/xrt/flcsv/0/day";

// The bank's sheet followed by a last line of filler (one field, so the parser skips it) up
// to exactly `size` bytes.
std::string sheet_of_size(std::size_t size) {
  std::string sheet = bank_sheet::make();
  // resize would also cut a sheet longer than `size`, so this holds only for sizes above the
  // sheet's own length, as with the 10 MiB cases below.
  sheet.resize(size, 'x');
  return sheet;
}

// The sheet with bytes that are not UTF-8 in the header, in an ignored field of the USD row
// and on a line of their own.
std::string sheet_with_invalid_utf8() {
  std::string sheet = bank_sheet::make();
  sheet.insert(sheet.find("\r\n"), "\xE5\xB9");  // a character cut short
  // The offset 4 steps over "USD,", so the bytes land in the field after the code and the code
  // itself still matches. FF and C0 never occur in UTF-8, and AF is a continuation byte without a
  // lead.
  sheet.insert(sheet.find("USD,") + 4, "\xFF\xC0\xAF");
  // 80 and BF are continuation bytes without a lead, and F5 lies above the highest lead byte, F4.
  sheet.append("\x80\xBF\xF5,\r\n");
  return sheet;
}

void serve(httplib::Response& response, const std::string& body) {
  response.set_content(body, "text/csv; charset=utf-8");
}

// Sets a variable for the life of the object, restoring the earlier value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, since setenv may invalidate the pointer getenv
    // returned. A variable that was unset leaves old_ without a value, which the destructor tells
    // apart from one set to an empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A copy would restore the variable a second time, possibly over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// One HTTPS server with every route the cases need, and a plain HTTP one to be redirected to.
class FetchWorkerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Any path here yields a good sheet, so a redirect to plain HTTP that was followed would show
    // up as a successful download.
    http_.handle([](const httplib::Request&, httplib::Response& response) {
      serve(response, bank_sheet::make());
    });
    https_.handle([this](const httplib::Request& request, httplib::Response& response) {
      route(request.path, response);
    });
  }

  // Maps a path to a reply. A number after the prefix is its parameter: "/status/404" less its
  // first 8 characters gives 404. Paths that match nothing get a 404.
  void route(const std::string& path, httplib::Response& response) {
    if (path == SHEET_PATH) return serve(response, bank_sheet::make());
    if (path.starts_with("/status/")) {
      response.status = std::stoi(path.substr(8));
      return;
    }
    if (path == "/empty") return serve(response, "");
    if (path.starts_with("/hop/")) {  // /hop/N: N more redirects, then the sheet
      const int left = std::stoi(path.substr(5));
      // /hop/4 answers with redirects to 3, 2, 1 and 0, which is four, and then the sheet. /hop/5
      // needs a fifth and so meets the limit.
      if (left == 0) return serve(response, bank_sheet::make());
      response.set_redirect("/hop/" + std::to_string(left - 1));
      response.set_content("moved", "text/plain");  // never taken for the sheet
      return;
    }
    if (path == "/moved") return response.set_redirect("/status/404");
    if (path == "/to-ftp") return response.set_redirect("ftp://127.0.0.1:21/day");
    if (path == "/to-http") return response.set_redirect(http_.url(SHEET_PATH));
    if (path.starts_with("/size/"))
      return serve(response, sheet_of_size(std::stoul(path.substr(6))));
    if (path == "/invalid-utf8") return serve(response, sheet_with_invalid_utf8());
    response.status = 404;
  }

  // Passes the test authority's file, without which the HTTPS server's certificate would be
  // refused.
  FetchOutcome download(const std::string& url) {
    return download_rates(SheetRequest{url, TestPki::get().ca_file().string()});
  }

  // `text` with "{https}" and "{http}" replaced by the servers' origins.
  std::string expand(std::string text) const {
    for (const auto& [mark, origin] : {std::pair{std::string("{https}"), https_.url("")},
                                       std::pair{std::string("{http}"), http_.url("")}}) {
      // Each search starts over from the front, which ends because an origin never contains a
      // mark. The closing brace belongs to the mark, so "{http}" is not found inside "{https}".
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
        text.replace(at, mark.size(), origin);
      }
    }
    return text;
  }

  // Declared before https_ and therefore destroyed after it, because the /to-http route of https_
  // asks http_ for its URL.
  HttpServer http_;
  HttpsServer https_;
};

TEST_F(FetchWorkerTest, SheetIsDownloadedParsedAndStampedWithPlainHttp11Headers) {
  // The clock is read on both sides of the download, so the stamp can be checked as a range
  // instead of against one exact second.
  const std::int64_t before = unix_seconds_now();
  const FetchOutcome outcome = download(https_.url(SHEET_PATH));
  const std::int64_t after = unix_seconds_now();

  const auto* snapshot = std::get_if<RateSnapshot>(&outcome);
  ASSERT_NE(snapshot, nullptr) << reason_of(outcome);
  EXPECT_EQ(snapshot->rates, bank_sheet::expected_rows());
  EXPECT_GE(snapshot->updated, format_update_time(before));
  EXPECT_LE(snapshot->updated, format_update_time(after));

  const std::vector<test_net::ReceivedRequest> requests = https_.requests();
  // Stops the test here on a wrong count, since the next line reads the first element.
  ASSERT_EQ(requests.size(), 1u);
  const test_net::ReceivedRequest& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, SHEET_PATH);
  EXPECT_EQ(request.version, "HTTP/1.1");
  // Exactly these headers, once each: nothing asks for compression or anything else.
  const std::multimap<std::string, std::string> expected{
      {"accept", "*/*"},
      {"host", "127.0.0.1:" + std::to_string(https_.port())},
      {"user-agent", "Mozilla/5.0 quillmere"}};
  // A multimap keeps a repeated header as a second entry, so a duplicate fails the comparison as
  // well.
  EXPECT_EQ(request.headers, expected);
}

struct ReadCase {
  const char* name;
  const char* path;
};

// googletest finds this by argument type and prints the path in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const ReadCase& read, std::ostream* out) { *out << read.path; }

class SheetIsRead : public FetchWorkerTest, public testing::WithParamInterface<ReadCase> {};

// All of the cases expect the same rows: neither redirects, filler nor broken bytes may change
// what is parsed.
TEST_P(SheetIsRead, GivingTheBankRows) {
  const FetchOutcome outcome = download(https_.url(GetParam().path));
  const auto* snapshot = std::get_if<RateSnapshot>(&outcome);
  ASSERT_NE(snapshot, nullptr) << reason_of(outcome);
  EXPECT_EQ(snapshot->rates, bank_sheet::expected_rows());
}

// 10485760 is 10 * 1024 * 1024, the largest body accepted; DownloadFails tries one byte more. The
// names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(FetchWorker, SheetIsRead,
                         testing::Values(ReadCase{"FourRedirects", "/hop/4"},
                                         ReadCase{"BodyAtTheLimit", "/size/10485760"},
                                         ReadCase{"InvalidUtf8", "/invalid-utf8"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  const char* path;
  const char* text;   // "{https}" and "{http}" stand for the servers' origins
  bool whole = true;  // otherwise `text` starts the failure, curl's details follow
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.path; }

class DownloadFails : public FetchWorkerTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFails, WithTheReason) {
  const FetchOutcome outcome = download(https_.url(GetParam().path));
  const std::string expected = expand(GetParam().text);
  const std::string reason = reason_of(outcome);
  if (GetParam().whole) {
    EXPECT_EQ(reason, expected);
  } else {
    // Only the start is compared, since the wording that follows comes from libcurl and can differ
    // between its builds.
    EXPECT_THAT(reason, StartsWith(expected));
  }
}

// A 204 and an empty 200 both count as successful responses, so their failure is the parser's and
// carries no URL. After a redirect the failure names the final URL first and the requested one in
// brackets.
INSTANTIATE_TEST_SUITE_P(
    FetchWorker, DownloadFails,
    testing::Values(
        FailureCase{"NotFound", "/status/404", "{https}/status/404: status code 404"},
        FailureCase{"ServerError", "/status/500", "{https}/status/500: status code 500"},
        FailureCase{"NoContent", "/status/204", "解析結果為空"},
        FailureCase{"EmptyOk", "/empty", "解析結果為空"},
        FailureCase{"FiveRedirects", "/hop/5",
                    "{https}/hop/5: Too Many Redirects: reached max redirects (5)"},
        FailureCase{"RedirectThenNotFound", "/moved",
                    "{https}/status/404: status code 404 (redirected from {https}/moved)"},
        FailureCase{"RedirectToAnotherScheme", "/to-ftp",
                    "{https}/to-ftp: Unknown Scheme: ", false},
        FailureCase{"RedirectToPlainHttp", "/to-http", "{https}/to-http: Unknown Scheme: ", false},
        FailureCase{"OneByteOverTheLimit", "/size/10485761",
                    "response is too big to be read as text"}),
    [](const auto& info) { return std::string(info.param.name); });

// The failure text alone would not show whether a request had gone out, so this looks at what the
// plain server received.
TEST_F(FetchWorkerTest, RedirectToPlainHttpIsNeverFollowed) {
  download(https_.url("/to-http"));
  EXPECT_TRUE(http_.requests().empty());
}

// Failures before any response: the request URL, the kind, then curl's own words.
TEST(FetchWorkerConnection, UnresolvableHost) {
  // The .invalid top-level domain is reserved and never resolves, so the lookup fails on any
  // network that follows the standard.
  const std::string url = "https://quillmere-nosuch.invalid/xrt/flcsv/0/day";
  EXPECT_THAT(reason_of(download_rates({url, ""})), StartsWith(url + ": Dns Failed: "));
}

TEST(FetchWorkerConnection, RefusedPort) {
  const std::string url = "https://127.0.0.1:" + std::to_string(test_net::unused_port()) + "/day";
  EXPECT_THAT(reason_of(download_rates({url, TestPki::get().ca_file().string()})),
              StartsWith(url + ": Connection Failed: "));
}

// A server presenting `cert` is refused before any request reaches it.
void expect_certificate_refused(const test_net::CertFiles& cert) {
  // The server would answer with a good sheet, so accepting the certificate by mistake would give
  // rates instead of a failure. The empty request list shows that the refusal came during the
  // handshake.
  HttpsServer server(cert);
  server.handle([](const httplib::Request&, httplib::Response& response) {
    serve(response, bank_sheet::make());
  });
  const std::string url = server.url(SHEET_PATH);
  EXPECT_THAT(reason_of(download_rates({url, TestPki::get().ca_file().string()})),
              StartsWith(url + ": Connection Failed: "));
  EXPECT_TRUE(server.requests().empty());
}

TEST(FetchWorkerConnection, CertificateFromNoTrustedAuthority) {
  expect_certificate_refused(TestPki::get().self_signed());
}

TEST(FetchWorkerConnection, CertificateForAnotherHost) {
  expect_certificate_refused(TestPki::get().other_host());
}

// The only slow case: the deadline is what ends it.
TEST(FetchWorkerConnection, ServerThatNeverAnswersIsCutOffByTheDeadline) {
  RawTlsServer server([](RawConnection& connection) {
    connection.read_head();
    // Holds the connection open without answering. The 60 seconds must exceed the download's
    // deadline, or the server's side would end the exchange first.
    connection.wait_for_stop(std::chrono::seconds(60));
  });
  const std::string url = server.url(SHEET_PATH);
  // A steady clock, so that an adjustment of the system time cannot distort the measured duration.
  const auto start = std::chrono::steady_clock::now();
  const std::string reason = reason_of(download_rates({url, TestPki::get().ca_file().string()}));
  test_support::expect_ended_by_the_deadline(std::chrono::steady_clock::now() - start);
  EXPECT_THAT(reason, StartsWith(url + ": Network Error: "));
  EXPECT_THAT(reason, testing::HasSubstr("timed out"));
}

TEST_F(FetchWorkerTest, ProxyVariablesAreNotConsulted) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(test_net::unused_port());
  // Had any of the proxy addresses been used, the download would have gone to a port where nothing
  // listens and failed. The elements are built in place, which is why the deleted copy constructor
  // is no obstacle.
  const ScopedEnv variables[] = {{"https_proxy", dead}, {"HTTPS_PROXY", dead}, {"ALL_PROXY", dead},
                                 {"all_proxy", dead},   {"NO_PROXY", ""},      {"no_proxy", ""}};
  const FetchOutcome outcome = download(https_.url(SHEET_PATH));
  EXPECT_TRUE(std::holds_alternative<RateSnapshot>(outcome)) << reason_of(outcome);
}

TEST_F(FetchWorkerTest, WorkerSendsExactlyOneOutcomeThroughTheHandoff) {
  Handoff handoff = make_handoff();
  std::thread worker(fetch_rates_from, std::move(handoff.sender),
                     SheetRequest{https_.url("/status/404"), TestPki::get().ca_file().string()});
  // Once the thread has ended its outcome must already be in the handoff, so one poll is enough.
  worker.join();
  const PollResult first = handoff.receiver.poll();
  const auto* outcome = std::get_if<FetchOutcome>(&first);
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(reason_of(*outcome), https_.url("/status/404") + ": status code 404");
  EXPECT_EQ(handoff.receiver.poll(), PollResult{NothingYet{}});  // and nothing after it
}

// Tests are built to fetch from a loopback port where nothing listens, never from the bank.
// Where libcurl is opened at run time, a system without it gets each download's failure, not
// a program that cannot start.
TEST(FetchWorkerLibrary, AMissingHttpLibraryIsAFailureWithTheLoadersReason) {
#if !defined(__linux__)
  // The skip returns from the test at run time; the lines below it are still compiled on these
  // systems.
  GTEST_SKIP() << "libcurl is linked here";
#endif
  const auto opened = open_curl_library("libquillmere-absent-curl.so.4");
  const auto* reason = std::get_if<std::string>(&opened);
  ASSERT_NE(reason, nullptr);
  EXPECT_THAT(*reason, testing::StartsWith("cannot load the HTTP client library: "));
  EXPECT_THAT(*reason, testing::HasSubstr("libquillmere-absent-curl.so.4"));
  // The failed attempt with another name must not spoil the library the program itself uses, so
  // libcurl has to be installed where this runs.
  EXPECT_TRUE(std::holds_alternative<CurlLibrary>(curl_library()));
}

// How far below the normal scheduling priority the calling thread runs.
int lowness_of_this_thread() {
#if defined(_WIN32)
  // Windows counts upwards with priority, so the sign is turned: a thread at -1 gives 1. Nice
  // values on the other branch already grow as priority falls.
  return -GetThreadPriority(GetCurrentThread());
#else
  // On Linux each thread has its own nice value, and passing a thread id reads that one.
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
}

TEST(FetchWorkerThread, ABackgroundThreadRunsBelowTheOthers) {
  const int starter = lowness_of_this_thread();
  // Starts out equal to `starter`, so the comparison fails if the thread leaves its priority
  // unchanged. The thread writes it by reference, and the join before the read makes that write
  // visible.
  int worker = starter;
  std::thread([&worker] {
    run_below_the_window();
    worker = lowness_of_this_thread();
  }).join();
  EXPECT_GT(worker, starter);
  EXPECT_EQ(lowness_of_this_thread(), starter) << "the other threads keep their own";
}

TEST(FetchWorkerConnection, DefaultRequestOfTheTestsFailsAtOnce) {
  Handoff handoff = make_handoff();
  // Runs on this thread and returns when the download is over, so the outcome is there for the
  // first poll.
  fetch_rates(std::move(handoff.sender));
  const PollResult result = handoff.receiver.poll();
  const auto* outcome = std::get_if<FetchOutcome>(&result);
  ASSERT_NE(outcome, nullptr);
  EXPECT_THAT(reason_of(*outcome),
              StartsWith("https://127.0.0.1:9/xrt/flcsv/0/day: Connection Failed: "));
}

}  // namespace
