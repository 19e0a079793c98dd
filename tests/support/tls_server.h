#pragma once
// Loopback servers for network tests. A throwaway certificate authority is made with OpenSSL
// the first time a test asks for it (no key is ever committed); it signs the certificates the
// servers present. Every server listens on 127.0.0.1, on a port the OS picks or a given one,
// and runs on its own thread from construction until destruction. Setup failures throw
// std::runtime_error, so a test that cannot get its server fails loudly.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

namespace test_net {

// A certificate and its private key, as PEM files.
struct CertFiles {
  std::filesystem::path cert;
  std::filesystem::path key;
};

// What a certificate made by TestPki says. Times are relative to the moment it is made, so a
// negative `valid_until` gives an expired certificate.
struct CertSpec {
  std::string common_name = "localhost";
  std::vector<std::string> dns_names{"localhost"};
  std::vector<std::string> ip_addresses{"127.0.0.1"};
  std::chrono::seconds valid_from = std::chrono::hours(-1);
  std::chrono::seconds valid_until = std::chrono::hours(24);
  bool self_signed = false;  // otherwise signed by the test authority
};

// The test authority and the certificates it made. One per process, made on first use; its
// files live in a fresh temporary directory that is removed when the process exits.
class TestPki {
 public:
  static TestPki& get();

  // The authority's certificate: the trust anchors to pass to a client.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // Copies the authority's certificate to `path` (for a program built to trust that path).
  void write_ca_file(const std::filesystem::path& path) const;

  // "localhost" and 127.0.0.1, signed by the authority: the certificate a client should accept.
  const CertFiles& localhost() const { return localhost_; }
  // The same names, signed by itself: no client that trusts only the authority accepts it.
  const CertFiles& self_signed() const { return self_signed_; }
  // Signed by the authority for "other.invalid" only: a host-name mismatch on loopback.
  const CertFiles& other_host() const { return other_host_; }
  // A further certificate; `file_stem` names its files in the directory (must be unused).
  CertFiles issue(const CertSpec& wanted, std::string_view file_stem);

  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;
  ~TestPki();

 private:
  struct Authority;
  TestPki();

  std::filesystem::path directory_;
  std::unique_ptr<Authority> authority_;
  std::mutex mutex_;
  std::filesystem::path ca_file_;
  CertFiles localhost_;
  CertFiles self_signed_;
  CertFiles other_host_;
};

// The head of one request as a server received it. Header names are lower-cased; the
// pseudo-headers httplib adds for the peer's address are left out.
struct ReceivedRequest {
  std::string method;
  std::string target;
  std::string version;  // "HTTP/1.1"
  std::multimap<std::string, std::string> headers;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// An httplib server on loopback that answers every GET with the handler of the moment and
// records each request head. Without a handler it answers 404.
class LoopbackServer {
 public:
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  // Stops listening and waits for the handlers in flight.
  virtual ~LoopbackServer();

  void handle(Handler handler);
  int port() const { return port_; }
  // scheme "://" host ":" port path, e.g. url("/xrt/flcsv/0/day").
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
  std::vector<ReceivedRequest> requests() const;

 protected:
  LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme, int port);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<ReceivedRequest> requests_;
  std::atomic<bool> listen_ended_{false};
  std::thread thread_;
};

// HTTPS with `cert` (by default the authority's localhost certificate); port 0 lets the OS pick.
// It offers HTTP/2 by ALPN like a public server but speaks only HTTP/1.1, so only a client
// that insists on HTTP/1.1 gets an answer.
class HttpsServer : public LoopbackServer {
 public:
  explicit HttpsServer(const CertFiles& cert = TestPki::get().localhost(), int port = 0);
};

// Plain HTTP, e.g. the target of a redirect that leaves HTTPS.
class HttpServer : public LoopbackServer {
 public:
  explicit HttpServer(int port = 0);
};

class RawTlsServer;

// One accepted TLS connection of a RawTlsServer: the test writes the reply byte for byte,
// for answers no well-behaved server gives (no answer, malformed status or header lines,
// a body cut short or dripped).
class RawConnection {
 public:
  // The request up to and including its blank line; what arrived if the peer stopped first.
  std::string read_head();
  // False when the peer is gone.
  bool write(std::string_view bytes);
  // Blocks until the server is being destroyed (true) or `limit` has passed (false).
  bool wait_for_stop(std::chrono::milliseconds limit);
  // Blocks until the peer closes the connection (true), or the server is being destroyed or
  // `limit` has passed (false); what the peer sends meanwhile is read and dropped. A handler
  // that stalls a client this way ends with it, so stalled connections do not pile up.
  bool wait_for_hangup(std::chrono::milliseconds limit);

 private:
  friend class RawTlsServer;
  RawConnection(void* ssl, RawTlsServer& server) : ssl_(ssl), server_(server) {}
  void* ssl_;
  RawTlsServer& server_;
};

using RawHandler = std::function<void(RawConnection&)>;

// A bare TLS listener: it completes the handshake with `cert`, hands each connection in turn
// to the handler on its own thread and closes the connection when the handler returns. Port 0
// lets the OS pick.
class RawTlsServer {
 public:
  explicit RawTlsServer(RawHandler handler, const CertFiles& cert = TestPki::get().localhost(),
                        int port = 0);
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;
  // Wakes a handler in wait_for_stop or a blocked read, then joins.
  ~RawTlsServer();

  int port() const { return port_; }
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

 private:
  friend class RawConnection;
  void run();

  RawHandler handler_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  int connection_ = -1;  // the socket being served, so the destructor can wake its reads
  std::thread thread_;
};

// A loopback port where nothing listens at the moment of the call.
int unused_port();

}  // namespace test_net
