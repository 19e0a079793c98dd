// Downloads from loopback servers that misbehave: each fault ends the download with a failure in
// the form "<url>: <kind>: <details>", and a window polling such a download keeps drawing
// frames, shows the failure, and succeeds on the next refresh to a sound server.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/rate_app.h"
#include "rates/fetch_worker.h"
#include "support/bank_sheet.h"
#include "support/deadline.h"
#include "support/failure_reason.h"
#include "support/printers.h"
#include "support/tls_server.h"
#include "ui/headless.h"
#include "view/status_bar.h"

using namespace rates;
using namespace app;
using namespace view;

namespace {

using test_support::reason_of;

using namespace std::chrono_literals;
using test_net::CertFiles;
using test_net::RawConnection;
using test_net::TestPki;
using testing::AllOf;
using testing::ContainsRegex;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Matcher;
using testing::Not;
using testing::StartsWith;

constexpr std::string_view SHEET_PATH = "/xrt/flcsv/0/day";
constexpr std::string_view REDIRECT_TARGET = "/moved-on";
// What the worker says when a connection ends inside a response head.
constexpr std::string_view HEAD_CUT = "connection closed before the end of the response head";

const std::string SHEET = bank_sheet::make();

std::string ok_head(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// What a raw server writes on one connection, given the request head it read.
using Reply = std::function<void(RawConnection&, const std::string& head)>;

Reply writes(std::string bytes) {
  return [bytes = std::move(bytes)](RawConnection& connection, const std::string&) {
    connection.write(bytes);
  };
}

// A redirect to REDIRECT_TARGET on the same server, then `then` for the request that follows.
Reply redirects_then(std::string redirect_head, Reply then) {
  return [redirect_head = std::move(redirect_head), then = std::move(then)](
             RawConnection& connection, const std::string& head) {
    if (head.starts_with("GET " + std::string(SHEET_PATH) + " ")) {
      connection.write(redirect_head);
    } else {
      then(connection, head);
    }
  };
}

const std::string REDIRECT_CLOSING =
    "HTTP/1.1 302 Found\r\nLocation: " + std::string(REDIRECT_TARGET) +
    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// Says nothing of closing, so the client means to send the next request on this connection;
// the server closes it all the same, as servers do with idle connections.
const std::string REDIRECT_KEEPING_ALIVE =
    "HTTP/1.1 302 Found\r\nLocation: " + std::string(REDIRECT_TARGET) +
    "\r\nContent-Length: 0\r\n\r\n";
const std::string BAD_STATUS_LINE = "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n";

// The head and the body one byte a second, until the client or the test goes away.
void drip(RawConnection& connection, const std::string&) {
  if (!connection.write(ok_head(SHEET.size()))) return;
  for (const char byte : SHEET) {
    if (connection.wait_for_stop(1s) || !connection.write(std::string_view(&byte, 1))) return;
  }
}

const CertFiles& expired_certificate() {
  static const CertFiles files = [] {
    test_net::CertSpec wanted;
    wanted.valid_from = -48h;
    wanted.valid_until = -24h;
    return TestPki::get().issue(wanted, "expired");
  }();
  return files;
}

enum class Peer { raw, plain_http, expired, self_signed, other_host };

struct Fault {
  const char* name;
  Peer peer;
  Reply reply;                // what a raw peer answers
  std::string kind;           // the kind text after the URL
  Matcher<std::string> rest;  // the details after "<url>: <kind>: "
  bool ends_by_deadline = false;
};

// The name GoogleTest looks for.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

const std::vector<Fault>& faults() {
  static const std::vector<Fault> table{
      {"BodyCutShort", Peer::raw, writes(ok_head(SHEET.size()) + SHEET.substr(0, SHEET.size() / 2)),
       "Network Error",
       StartsWith("transfer closed with " + std::to_string(SHEET.size() - SHEET.size() / 2) +
                  " bytes remaining to read")},
      {"MalformedStatusLine", Peer::raw, writes(BAD_STATUS_LINE), "Bad Status",
       HasSubstr("Unsupported response code")},
      {"ReplyThatIsNotHttp", Peer::raw, writes("SSH-2.0-OpenSSH_9.2\r\n"), "Bad Status",
       HasSubstr("HTTP/0.9")},
      {"HeaderWithoutColon", Peer::raw,
       writes("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nno colon here\r\n\r\n"), "Bad Header",
       HasSubstr("Header without colon")},
      // curl reports an overlong line as "Out of memory".
      {"HeaderLineTooLong", Peer::raw,
       writes("HTTP/1.1 200 OK\r\nX-Filler: " + std::string(200'000, 'a') +
              "\r\nContent-Length: 0\r\n\r\n"),
       "Bad Header", std::string("a line of the response head is too long")},
      // curl accepts the protocol name in any case; the bad line after it is still a header.
      {"LowerCaseStatusLineThenBadHeader", Peer::raw,
       writes("http/1.1 200 OK\r\nno colon here\r\n\r\n"), "Bad Header",
       HasSubstr("Header without colon")},
      // curl takes what arrived for the whole head and the empty body for a sheet.
      {"ClosedInsideTheHead", Peer::raw, writes("HTTP/1.1 200 OK\r\nContent-Le"), "Network Error",
       StartsWith(std::string(HEAD_CUT))},
      // curl follows the Location of a head that never ended.
      {"ClosedInsideARedirectHead", Peer::raw,
       writes("HTTP/1.1 302 Found\r\nLocation: " + std::string(REDIRECT_TARGET) + "\r\n"),
       "Network Error", StartsWith(std::string(HEAD_CUT))},
      {"RedirectThenMalformedStatusLine", Peer::raw,
       redirects_then(REDIRECT_CLOSING, writes(BAD_STATUS_LINE)), "Bad Status",
       HasSubstr("Unsupported response code")},
      // curl finds the kept connection closed and retries on a new one; its message about the
      // failed send must not stand for the bad status line that ended the transfer.
      {"RedirectOnAConnectionClosedUnderItThenMalformedStatusLine", Peer::raw,
       redirects_then(REDIRECT_KEEPING_ALIVE, writes(BAD_STATUS_LINE)), "Bad Status",
       AllOf(EndsWith("Unsupported protocol"), Not(ContainsRegex("(Send|Recv) failure")))},
      {"BodyDrippedPastTheDeadline", Peer::raw, drip, "Network Error", HasSubstr("timed out after"),
       true},
      {"PlainHttpOnTheHttpsPort",
       Peer::plain_http,
       {},
       "Connection Failed",
       HasSubstr("wrong version number")},
      {"ExpiredCertificate",
       Peer::expired,
       {},
       "Connection Failed",
       HasSubstr("certificate has expired")},
      {"SelfSignedCertificate",
       Peer::self_signed,
       {},
       "Connection Failed",
       HasSubstr("self-signed certificate")},
      {"CertificateForAnotherHost",
       Peer::other_host,
       {},
       "Connection Failed",
       HasSubstr("no alternative certificate subject name matches target host name '127.0.0.1'")},
  };
  return table;
}

std::vector<Fault> faults_named(std::initializer_list<std::string_view> names) {
  std::vector<Fault> chosen;
  for (const Fault& fault : faults()) {
    for (const std::string_view name : names) {
      if (fault.name == name) chosen.push_back(fault);
    }
  }
  return chosen;
}

// Holds raw replies back until opened, so a test can draw frames while the worker waits for an
// answer. Waits are bounded, so a failing test cannot hang its server.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, 30s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

void serve_sheet(const httplib::Request&, httplib::Response& response) {
  response.set_content(SHEET, "text/csv; charset=utf-8");
}

// A server on loopback that shows one fault.
class FaultyServer {
 public:
  explicit FaultyServer(const Fault& fault, const std::shared_ptr<Gate>& gate = nullptr) {
    switch (fault.peer) {
      case Peer::raw:
        raw_ = std::make_unique<test_net::RawTlsServer>(
            [reply = fault.reply, gate](RawConnection& connection) {
              const std::string head = connection.read_head();
              if (gate) gate->wait();
              reply(connection, head);
            });
        return;
      case Peer::plain_http:
        served_ = std::make_unique<test_net::HttpServer>();
        break;
      case Peer::expired:
        served_ = std::make_unique<test_net::HttpsServer>(expired_certificate());
        break;
      case Peer::self_signed:
        served_ = std::make_unique<test_net::HttpsServer>(TestPki::get().self_signed());
        break;
      case Peer::other_host:
        served_ = std::make_unique<test_net::HttpsServer>(TestPki::get().other_host());
        break;
    }
    served_->handle(serve_sheet);
  }

  // The HTTPS address of `path`, also for the server that speaks plain HTTP.
  std::string url(std::string_view path) const {
    const int port = raw_ ? raw_->port() : served_->port();
    return "https://127.0.0.1:" + std::to_string(port) + std::string(path);
  }

 private:
  std::unique_ptr<test_net::RawTlsServer> raw_;
  std::unique_ptr<test_net::LoopbackServer> served_;
};

SheetRequest request_for(const std::string& url) {
  return {url, TestPki::get().ca_file().string()};
}

void expect_failure_text(const Fault& fault, const std::string& url, const std::string& reason) {
  const std::string prefix = url + ": " + fault.kind + ": ";
  ASSERT_THAT(reason, StartsWith(prefix));
  EXPECT_THAT(reason.substr(prefix.size()), fault.rest);
}

class NetworkFault : public testing::TestWithParam<Fault> {
 protected:
};

TEST_P(NetworkFault, EndsTheDownloadWithAFailureNamingTheUrlAndTheKind) {
  const Fault& fault = GetParam();
  FaultyServer server(fault);
  const std::string url = server.url(SHEET_PATH);
  const auto start = std::chrono::steady_clock::now();
  const std::string reason = reason_of(download_rates(request_for(url)));
  if (fault.ends_by_deadline) {
    test_support::expect_ended_by_the_deadline(std::chrono::steady_clock::now() - start);
  }
  expect_failure_text(fault, url, reason);
}

INSTANTIATE_TEST_SUITE_P(FetchWorker, NetworkFault, testing::ValuesIn(faults()),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames as the shell draws them while a download is pending (here without the 100 ms pause),
// until the outcome is in or a generous bound has passed.
void frames_until_outcome(ui::Headless& headless, RateApp& app) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (app.loading && std::chrono::steady_clock::now() < give_up) {
    headless.frame(app);
    if (app.loading) std::this_thread::sleep_for(2ms);
  }
}

FetchJob download_from(const std::string& url) {
  return [request = request_for(url)](FetchSender sender) {
    fetch_rates_from(std::move(sender), request);
  };
}

class WindowDuringAFault : public NetworkFault {};

TEST_P(WindowDuringAFault, KeepsDrawingShowsTheFailureAndTheNextRefreshSucceeds) {
  const Fault& fault = GetParam();
  auto gate = std::make_shared<Gate>();
  FaultyServer faulty(fault, gate);
  test_net::HttpsServer sound;
  sound.handle(serve_sheet);

  RateApp app;
  app.amounts = {{"USD", "100"}, {"JPY", "100"}, {"EUR", "100"}};
  ui::Headless headless;
  for (int i = 0; i < 3; ++i) headless.frame(app);  // fonts and layout settled first

  const std::string url = faulty.url(SHEET_PATH);
  start_fetch(app, download_from(url));
  // The server holds its reply: the worker waits on the network, the window does not.
  for (int i = 0; i < 5; ++i) {
    const ui::FrameOutput out = headless.frame(app);
    EXPECT_TRUE(app.loading) << "frame " << i;
    EXPECT_EQ(out.redraw_after, FETCH_POLL_REDRAW) << "frame " << i;
    EXPECT_NE(headless.find(LOADING_TEXT), nullptr) << "frame " << i;
  }
  gate->open();
  frames_until_outcome(headless, app);
  ASSERT_FALSE(app.loading) << "no outcome within 30 s";
  ASSERT_TRUE(app.error.has_value());
  expect_failure_text(fault, url, *app.error);
  EXPECT_NE(headless.find(std::string(FAILURE_PREFIX) + *app.error), nullptr);
  EXPECT_FALSE(app.snapshot.has_value());

  start_fetch(app, download_from(sound.url(SHEET_PATH)));
  EXPECT_FALSE(app.error.has_value());
  frames_until_outcome(headless, app);
  ASSERT_FALSE(app.loading) << "no outcome within 30 s";
  EXPECT_FALSE(app.error.has_value()) << *app.error;
  ASSERT_TRUE(app.snapshot.has_value());
  EXPECT_EQ(app.snapshot->rates, bank_sheet::expected_rows());
  EXPECT_NE(headless.find(std::string(UPDATED_PREFIX) + app.snapshot->updated), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    RateApp, WindowDuringAFault,
    testing::ValuesIn(faults_named({"BodyCutShort", "MalformedStatusLine", "HeaderWithoutColon",
                                    "ClosedInsideTheHead", "RedirectThenMalformedStatusLine"})),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
