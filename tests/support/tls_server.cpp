#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace test_net {

namespace {

// Adds the oldest error in this thread's OpenSSL queue, if there is one, and takes it off the
// queue. It throws, so a caller must have released its raw handles first; the unique_ptr ones
// release themselves.
[[noreturn]] void fail(const std::string& what) {
  std::string text = "test TLS support: " + what;
  if (const unsigned long error = ERR_get_error(); error != 0) {
    char reason[256];
    ERR_error_string_n(error, reason, sizeof reason);
    text += ": ";
    text += reason;
  }
  throw std::runtime_error(text);
}

// A client that gives up mid-transfer must not end the test process with SIGPIPE: OpenSSL
// writes to the servers' sockets with plain write().
void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

struct KeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const noexcept { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key make_key() {
  // P-256: quick to make, and every TLS stack here accepts it.
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot make a key");
  return key;
}

// `value` is in the syntax of OpenSSL's configuration files, such as "critical,CA:TRUE". The
// context supplies what a value like "hash" is computed from, so `cert` must have its public key
// by now. A self-signed certificate passes itself as `issuer`.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) fail("cannot make extension " + value);
  // X509_add_ext stores a copy, at the end of the list for -1, so the extension made here is freed
  // whether or not it was added.
  const int added = X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
  if (added != 1) fail("cannot add extension " + value);
}

// Dropping two of the 64 random bits leaves at most 2^62 - 1, which is positive in a 64-bit long.
// The generator has no lock of its own: calls come from TestPki's constructor or under the mutex
// that issue() holds.
long next_serial() {
  static std::mt19937_64 random{std::random_device{}()};
  return static_cast<long>(random() >> 2);
}

// A certificate for `key`, signed by `issuer_key` (itself when `issuer` is null).
Cert make_cert(const CertSpec& wanted, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
               bool authority) {
  Cert cert(X509_new());
  if (!cert) fail("cannot make a certificate");
  // The field counts from zero: 2 means X.509 version 3, the one that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), next_serial());
  // Both counts are taken as seconds from now, so a negative one puts the date in the past; a
  // negative `valid_until` gives a certificate that has already expired.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(wanted.valid_from.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(wanted.valid_until.count()));
  X509_set_pubkey(cert.get(), key);

  // This points into the certificate, so the entries below change its subject directly.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("quillmere tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(wanted.common_name.c_str()), -1,
                             -1, 0);
  // The issuer's name is copied from the signer's subject. When the certificate is its own signer,
  // that subject must be filled in before this point.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  // The subject key identifier goes first: "keyid:always" reads it from the signer, which may be
  // this very certificate, and fails if it is not there.
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (authority) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    std::string names;
    for (const std::string& dns : wanted.dns_names)
      names += (names.empty() ? "" : ",") + ("DNS:" + dns);
    for (const std::string& ip : wanted.ip_addresses)
      names += (names.empty() ? "" : ",") + ("IP:" + ip);
    if (!names.empty()) add_extension(cert.get(), signer, NID_subject_alt_name, names);
  }

  // Signing comes last because the signature covers everything set above. X509_sign returns the
  // signature's length, or 0 on failure.
  if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    fail("cannot sign a certificate");
  }
  return cert;
}

// Writes the certificate when `cert` is given and the key otherwise. The key is stored without a
// passphrase, so a server can load it unattended.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  BIO* file = BIO_new_file(path.c_str(), "w");
  if (file == nullptr) fail("cannot write " + path.string());
  const bool written = cert != nullptr ? PEM_write_bio_X509(file, cert) == 1
                                       : PEM_write_bio_PrivateKey(file, key, nullptr, nullptr, 0,
                                                                  nullptr, nullptr) == 1;
  BIO_free(file);
  if (!written) fail("cannot write " + path.string());
}

std::filesystem::path make_temporary_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-pki-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so `pattern` holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary directory");
  return pattern;
}

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can be.
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A socket listening on 127.0.0.1:`port` (0: any free one); the port it got.
std::pair<int, int> listen_on_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("cannot make a socket");
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname comes after bind, since for port 0 the kernel has chosen the number only by then.
  // It overwrites `address`, from which the result is read.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  return {fd, ntohs(address.sin_port)};
}

std::string origin_url(std::string_view scheme, std::string_view host, int port,
                       std::string_view path) {
  std::string url(scheme);
  url.append("://").append(host).append(":").append(std::to_string(port)).append(path);
  return url;
}

}  // namespace

// ---- TestPki ---------------------------------------------------------------------------------

struct TestPki::Authority {
  Key key;
  Cert cert;
};

TestPki& TestPki::get() {
  // Made on first use, even when several threads ask at once, and destroyed at normal process
  // exit, which removes the directory with the certificates.
  static TestPki pki;
  return pki;
}

TestPki::TestPki() : directory_(make_temporary_directory()), authority_(new Authority) {
  CertSpec authority_spec;
  authority_spec.common_name = "quillmere test authority";
  authority_spec.dns_names.clear();
  authority_spec.ip_addresses.clear();
  authority_->key = make_key();
  authority_->cert =
      make_cert(authority_spec, authority_->key.get(), nullptr, nullptr, /*authority=*/true);
  ca_file_ = directory_ / "ca.pem";
  write_pem(ca_file_, authority_->cert.get(), nullptr);

  // The authority must be complete before this, as issue() signs with it. The next two
  // certificates depart from the default in one way each: one keeps the default names but lacks
  // the authority's signature, the other has the signature but names other.invalid.
  localhost_ = issue(CertSpec{}, "localhost");
  CertSpec self;
  self.self_signed = true;
  self_signed_ = issue(self, "self-signed");
  CertSpec other;
  other.common_name = "other.invalid";
  other.dns_names = {"other.invalid"};
  other.ip_addresses.clear();
  other_host_ = issue(other, "other-host");
}

TestPki::~TestPki() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

// Copies the authority's certificate, replacing a file already at `path`. Its private key stays in
// memory and is not written out.
void TestPki::write_ca_file(const std::filesystem::path& path) const {
  std::filesystem::copy_file(ca_file_, path, std::filesystem::copy_options::overwrite_existing);
}

CertFiles TestPki::issue(const CertSpec& wanted, std::string_view file_stem) {
  // Held throughout, so that concurrent calls take turns with the serial generator and the files.
  // A second call with the same stem overwrites the first one's files.
  std::lock_guard lock(mutex_);
  const Key key = make_key();
  const Cert cert = wanted.self_signed ? make_cert(wanted, key.get(), nullptr, nullptr, false)
                                       : make_cert(wanted, key.get(), authority_->cert.get(),
                                                   authority_->key.get(), false);
  CertFiles files{directory_ / (std::string(file_stem) + ".pem"),
                  directory_ / (std::string(file_stem) + ".key")};
  write_pem(files.cert, cert.get(), nullptr);
  write_pem(files.key, nullptr, key.get());
  return files;
}

// ---- LoopbackServer --------------------------------------------------------------------------

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme,
                               int port)
    : server_(std::move(server)), scheme_(std::move(scheme)) {
  ignore_sigpipe();
  if (!server_->is_valid()) fail("cannot set up the " + scheme_ + " server");
  // httplib's default is SO_REUSEPORT alone, which the connections it leaves in TIME_WAIT
  // inherit: a RawTlsServer (SO_REUSEADDR) could then not bind the same fixed port after it.
  // SO_REUSEADDR, as every listener here has, keeps a fixed port free for the next server.
  server_->set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  // Runs before routing, so a request is recorded whatever its method and even if no handler
  // answers it. Returning Unhandled lets httplib carry on to the route below.
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    ReceivedRequest received{request.method, request.target, request.version, {}};
    for (const auto& [name, value] : request.headers) {
      const std::string key = lower(name);
      // httplib adds these four to the request's headers itself; they describe the connection, not
      // what the client sent.
      if (key == "remote_addr" || key == "remote_port" || key == "local_addr" ||
          key == "local_port") {
        continue;
      }
      received.headers.emplace(key, value);
    }
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(received));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Copied under the lock but called outside it, so a handler may itself call requests() or
      // handle() without deadlock, and a slow one does not hold up other requests.
      handler = handler_;
    }
    if (handler) {
      handler(request, response);
    } else {
      response.status = 404;
    }
  });

  // Binding listens at once, so requests queue up even before the thread runs.
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) fail("cannot bind the " + scheme_ + " server");
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) {
      fail("cannot bind the " + scheme_ + " server to port " + std::to_string(port));
    }
    port_ = port;
  }
  // Started last, when the routes and the port are in place. The flag marks the end of the loop,
  // including one that fails at once, so that the destructor does not wait for a server that will
  // not run.
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listen_ended_ = true;
  });
}

LoopbackServer::~LoopbackServer() {
  // httplib's stop() does nothing until the listening loop has begun, and that loop would
  // then run forever: a server destroyed right after it was made must wait for it.
  while (!server_->is_running() && !listen_ended_) std::this_thread::yield();
  server_->stop();
  // The join comes before the members are destroyed, because the callbacks use them through
  // `this`.
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::handle(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string LoopbackServer::url(std::string_view path, std::string_view host) const {
  return origin_url(scheme_, host, port_, path);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

namespace {

// Picks "h2" when the client offers it, as public servers do, although httplib speaks only
// HTTP/1.1: a client that does not insist on HTTP/1.1 then fails here instead of passing
// unnoticed.
int select_protocol(SSL*, const unsigned char** out, unsigned char* out_length,
                    const unsigned char* offered, unsigned int offered_length, void*) {
  for (const std::string_view wanted : {std::string_view("h2"), std::string_view("http/1.1")}) {
    // The offer is a run of names, each after a length byte. For http/1.1 then h2, the names start
    // at offsets 0 and 9 (1 + 8); the outer loop still picks h2, because the server's order of
    // preference decides.
    for (unsigned int at = 0; at < offered_length; at += 1 + offered[at]) {
      const std::string_view name(reinterpret_cast<const char*>(offered + at + 1), offered[at]);
      if (name == wanted) {
        *out = offered + at + 1;
        *out_length = offered[at];
        return SSL_TLSEXT_ERR_OK;
      }
    }
  }
  // With no name in common the handshake goes on without an agreed protocol.
  return SSL_TLSEXT_ERR_NOACK;
}

std::unique_ptr<httplib::Server> make_ssl_server(const CertFiles& cert) {
  auto server = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
  // An invalid server is returned as it is: LoopbackServer's constructor checks it and reports the
  // failure.
  if (server->is_valid()) {
    SSL_CTX_set_alpn_select_cb(server->ssl_context(), &select_protocol, nullptr);
  }
  return server;
}

}  // namespace

HttpsServer::HttpsServer(const CertFiles& cert, int port)
    : LoopbackServer(make_ssl_server(cert), "https", port) {}

HttpServer::HttpServer(int port)
    : LoopbackServer(std::make_unique<httplib::Server>(), "http", port) {}

// ---- RawTlsServer ----------------------------------------------------------------------------

std::string RawConnection::read_head() {
  std::string head;
  char buffer[1024];
  // The whole text is searched after each read, so an end marker split over two reads is found.
  // The result can include the start of a body that arrived with the head, and is cut short or
  // empty if the stream ends early.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int got = SSL_read(static_cast<SSL*>(ssl_), buffer, sizeof buffer);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

bool RawConnection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // SSL_write takes an int length, so large data goes in pieces of at most 1 MiB: 2.5 MiB takes
    // at least three calls. On failure, earlier pieces may already have been sent.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int sent = SSL_write(static_cast<SSL*>(ssl_), bytes.data(), chunk);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool RawConnection::wait_for_stop(std::chrono::milliseconds limit) {
  std::unique_lock lock(server_.mutex_);
  // True once the server is being destroyed, false if the limit passes first. The destructor sets
  // the flag under this same mutex, so its notification cannot slip in between the check and the
  // wait.
  return server_.stopped_.wait_for(lock, limit, [&] { return server_.stopping_.load(); });
}

bool RawConnection::wait_for_hangup(std::chrono::milliseconds limit) {
  SSL* ssl = static_cast<SSL*>(ssl_);
  const auto end = std::chrono::steady_clock::now() + limit;
  char buffer[1024];
  while (!server_.stopping_ && std::chrono::steady_clock::now() < end) {
    // Records already decrypted are not visible to poll().
    if (SSL_pending(ssl) == 0) {
      // The destructor's shutdown() wakes the poll too: that is no hang-up of the peer.
      pollfd waiting{SSL_get_fd(ssl), POLLIN, 0};
      // Waiting in slices of 50 ms lets the loop recheck the limit and the stop flag while the
      // peer is silent.
      if (::poll(&waiting, 1, 50) <= 0 || server_.stopping_) continue;
    }
    // Readable: bytes (dropped), or the end of the stream, with or without a close_notify.
    if (SSL_read(ssl, buffer, sizeof buffer) <= 0) return true;
  }
  return false;
}

RawTlsServer::RawTlsServer(RawHandler handler, const CertFiles& cert, int port)
    : handler_(std::move(handler)) {
  ignore_sigpipe();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) fail("cannot make a TLS context");
  ctx_ = ctx;
  if (SSL_CTX_use_certificate_chain_file(ctx, cert.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, cert.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    // The destructor does not run for an object whose constructor throws, so the context is freed
    // here by hand.
    SSL_CTX_free(ctx);
    fail("cannot load " + cert.cert.string());
  }
  try {
    std::tie(listener_, port_) = listen_on_loopback(port);
  } catch (...) {
    SSL_CTX_free(ctx);  // a given port may be taken
    throw;
  }
  thread_ = std::thread([this] { run(); });
}

RawTlsServer::~RawTlsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // shutdown() ends a read or write the handler is blocked in, but leaves the descriptor open
    // for run() to close. Under the lock, run() has either published its connection already or
    // will see the flag and drop it.
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
  }
  stopped_.notify_all();
  // run() uses the listener and the context, so both outlive the thread. A handler that keeps
  // going without touching its connection or wait_for_stop() delays this join.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string RawTlsServer::url(std::string_view path, std::string_view host) const {
  return origin_url("https", host, port_, path);
}

void RawTlsServer::run() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms timeout bounds how long an idle server takes to notice that it is stopping.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        break;
      }
      connection_ = fd;
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    if (ssl != nullptr) {
      SSL_set_fd(ssl, fd);
      // A failed handshake, for instance when the client rejects the certificate, skips the
      // handler, and the server goes on to the next connection.
      if (SSL_accept(ssl) == 1) {
        RawConnection connection(ssl, *this);
        handler_(connection);
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
    }
    // The error queue belongs to the thread, so leftovers would otherwise show up in the next
    // connection's calls.
    ERR_clear_error();
    {
      std::lock_guard lock(mutex_);
      // Cleared before the close: once closed, the number may be reused for another file, which
      // the destructor would then shut down.
      connection_ = -1;
    }
    ::close(fd);
  }
}

int unused_port() {
  // The kernel picks a free port, which is released again before the return. Nothing reserves it
  // afterwards, so a later bind can still find it taken.
  const auto [fd, port] = listen_on_loopback(0);
  ::close(fd);
  return port;
}

}  // namespace test_net
