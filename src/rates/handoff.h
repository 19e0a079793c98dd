#pragma once
// One-shot, single-producer single-consumer hand-off of a FetchOutcome from a download
// worker to the GUI thread: a std::promise and its std::future. Neither end ever blocks; each
// end may be released at any time on its own thread, and what both share lives until both are
// gone.

#include <future>
#include <optional>
#include <variant>

#include "rates/records.h"

namespace rates {

struct Handoff;

struct NothingYet {
  friend bool operator==(NothingYet, NothingYet) = default;
};
struct SenderGone {
  friend bool operator==(SenderGone, SenderGone) = default;
};

// What a poll finds: the outcome, nothing yet, or a sending end released without a send.
using PollResult = std::variant<NothingYet, SenderGone, FetchOutcome>;

// The worker's end. Move-only; releasing it without a send makes the receiver read SenderGone.
class FetchSender {
 public:
  FetchSender() = default;
  FetchSender(FetchSender&& other) noexcept;
  FetchSender& operator=(FetchSender&& other) noexcept;
  FetchSender(const FetchSender&) = delete;
  FetchSender& operator=(const FetchSender&) = delete;
  ~FetchSender() = default;

  // Delivers the outcome and lets go of the receiver; never blocks. The first send wins, later
  // ones are ignored. When the receiving end is already released the outcome is silently
  // discarded; a default-made or moved-from sender discards it too.
  void send(FetchOutcome outcome);

 private:
  friend Handoff make_handoff();
  explicit FetchSender(std::promise<FetchOutcome> promise);
  std::optional<std::promise<FetchOutcome>> promise_;  // none once sent, moved or default-made
};

// The GUI thread's end. Move-only.
class FetchReceiver {
 public:
  FetchReceiver() = default;
  FetchReceiver(FetchReceiver&& other) noexcept;
  FetchReceiver& operator=(FetchReceiver&& other) noexcept;
  FetchReceiver(const FetchReceiver&) = delete;
  FetchReceiver& operator=(const FetchReceiver&) = delete;
  // Releasing the receiving end drops an outcome not yet polled and any later send.
  ~FetchReceiver() = default;

  // Non-blocking. NothingYet until the outcome arrives, then the outcome once (it is moved
  // out), and NothingYet again after that: nothing more will come, but the sender did not go
  // away without sending. After a sender released without a send, SenderGone on every call.
  // A default-made or moved-from receiver reads SenderGone.
  PollResult poll();

 private:
  friend Handoff make_handoff();
  explicit FetchReceiver(std::future<FetchOutcome> future);
  std::future<FetchOutcome> future_;
  bool taken_ = false;  // the outcome has been polled
};

struct Handoff {
  FetchSender sender;
  FetchReceiver receiver;
};

// A new hand-off: its sending end and its receiving end.
Handoff make_handoff();

}  // namespace rates
