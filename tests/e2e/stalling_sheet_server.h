#pragma once
// The loopback HTTPS server the end-to-end builds of the program fetch their sheet from. It
// answers every request with one sheet, and while a test stalls it, it holds each answer back
// (up to 30 s), so that the test can act while a download is in flight.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/tls_server.h"

namespace e2e {

class StallingSheetServer {
 public:
  StallingSheetServer(std::string sheet, int port)
      : server_(test_net::TestPki::get().localhost(), port) {
    server_.handle(
        [this, sheet = std::move(sheet)](const httplib::Request&, httplib::Response& response) {
          std::unique_lock lock(mutex_);
          released_.wait_for(lock, std::chrono::seconds(30), [this] { return !stalled_; });
          response.set_content(sheet, "text/csv; charset=utf-8");
        });
  }
  // Answers what it holds before the server stops, so no handler is left waiting.
  ~StallingSheetServer() { stall(false); }
  StallingSheetServer(const StallingSheetServer&) = delete;
  StallingSheetServer& operator=(const StallingSheetServer&) = delete;

  // From now on answers are held back (true) or given (false); held ones go out at once.
  void stall(bool on) {
    {
      std::lock_guard lock(mutex_);
      stalled_ = on;
    }
    released_.notify_all();
  }

  test_net::HttpsServer& server() { return server_; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool stalled_ = false;
  test_net::HttpsServer server_;  // last: stopped first, while the handler's state still lives
};

}  // namespace e2e
