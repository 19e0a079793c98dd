#pragma once
// One-shot, single-producer single-consumer hand-off of a FetchOutcome from a download
// worker to the GUI thread. Neither end ever waits for the other; each end may be released at
// any time on its own thread, and what both share lives until both are gone. The receiving end
// may register a notifier that the sending end calls after its send: the one way a worker
// makes the GUI thread look, so the hand-off stays the only object both threads touch.

#include <functional>
#include <memory>
#include <variant>

#include "rates/records.h"

namespace rates {

struct Handoff;
struct HandoffChannel;  // what both ends share, with its own lock

struct NothingYet {
  friend bool operator==(NothingYet, NothingYet) = default;
};
struct SenderGone {
  friend bool operator==(SenderGone, SenderGone) = default;
};

// What a poll finds: the outcome, nothing yet, or a sending end released without a send.
using PollResult = std::variant<NothingYet, SenderGone, FetchOutcome>;

// Called on the sender's thread, under the hand-off's lock, right after a send.
using SendNotifier = std::function<void()>;

// The worker's end. Move-only; releasing it without a send makes the receiver read SenderGone.
class FetchSender {
 public:
  FetchSender() = default;
  FetchSender(FetchSender&& other) noexcept;
  FetchSender& operator=(FetchSender&& other) noexcept;
  FetchSender(const FetchSender&) = delete;
  FetchSender& operator=(const FetchSender&) = delete;
  ~FetchSender();

  // Delivers the outcome, calls the receiver's notifier if one is registered, and lets go of
  // the receiver; never waits for the GUI thread. The first send wins, later ones are ignored.
  // When the receiving end is already released the outcome is silently discarded and nothing
  // is called; a default-made or moved-from sender discards it too.
  void send(FetchOutcome outcome);

 private:
  friend Handoff make_handoff();
  explicit FetchSender(std::shared_ptr<HandoffChannel> channel);
  void release() noexcept;
  std::shared_ptr<HandoffChannel> channel_;  // none once sent, moved or default-made
};

// The GUI thread's end. Move-only.
class FetchReceiver {
 public:
  FetchReceiver() = default;
  FetchReceiver(FetchReceiver&& other) noexcept;
  FetchReceiver& operator=(FetchReceiver&& other) noexcept;
  FetchReceiver(const FetchReceiver&) = delete;
  FetchReceiver& operator=(const FetchReceiver&) = delete;
  // Releasing the receiving end drops an outcome not yet polled, any later send and the
  // notifier: once it returns, the notifier is never called again.
  ~FetchReceiver();

  // Non-blocking. NothingYet until the outcome arrives, then the outcome once (it is moved
  // out), and NothingYet again after that: nothing more will come, but the sender did not go
  // away without sending. After a sender released without a send, SenderGone on every call.
  // A default-made or moved-from receiver reads SenderGone.
  PollResult poll();
  // Whether an outcome waits to be polled.
  bool has_outcome() const;
  // `notify` is called once after the send (on the sender's thread, under the hand-off's
  // lock: it must not use the hand-off); it replaces an earlier one. A send that came before
  // calls nothing. Ignored by a default-made or moved-from receiver.
  void notify_on_send(SendNotifier notify);

 private:
  friend Handoff make_handoff();
  explicit FetchReceiver(std::shared_ptr<HandoffChannel> channel);
  void release() noexcept;
  std::shared_ptr<HandoffChannel> channel_;  // none once taken, moved or default-made
  bool taken_ = false;                       // the outcome has been polled
};

struct Handoff {
  FetchSender sender;
  FetchReceiver receiver;
};

// A new hand-off: its sending end and its receiving end.
Handoff make_handoff();

}  // namespace rates
