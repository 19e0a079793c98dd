#pragma once
// One-shot, single-producer single-consumer hand-off of a FetchOutcome from a download
// worker to the GUI thread. Neither end ever blocks; each end may be released at any time
// on its own thread, and the shared slot lives until both are gone.

#include <memory>
#include <variant>

#include "rates/records.h"

namespace handoff_detail {
struct Slot;
}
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
  FetchSender(FetchSender&&) noexcept;
  FetchSender& operator=(FetchSender&&) noexcept;
  FetchSender(const FetchSender&) = delete;
  FetchSender& operator=(const FetchSender&) = delete;
  ~FetchSender();

  // Delivers the outcome; never blocks. The first send wins, later ones are ignored.
  // When the receiving end is already released the outcome is silently discarded; a
  // default-made or moved-from sender discards it too.
  void send(FetchOutcome outcome);

 private:
  friend Handoff make_handoff();
  explicit FetchSender(std::shared_ptr<handoff_detail::Slot> slot);
  std::shared_ptr<handoff_detail::Slot> slot_;
};

// The GUI thread's end. Move-only.
class FetchReceiver {
 public:
  FetchReceiver() = default;
  FetchReceiver(FetchReceiver&&) noexcept;
  FetchReceiver& operator=(FetchReceiver&&) noexcept;
  FetchReceiver(const FetchReceiver&) = delete;
  FetchReceiver& operator=(const FetchReceiver&) = delete;
  // Releasing the receiving end drops an outcome not yet polled and any later send.
  ~FetchReceiver();

  // Non-blocking. Returns the outcome once (it is moved out); after that, and after the
  // sender went away without sending, it reads SenderGone on every call. A default-made or
  // moved-from receiver reads SenderGone.
  PollResult poll();

 private:
  friend Handoff make_handoff();
  explicit FetchReceiver(std::shared_ptr<handoff_detail::Slot> slot);
  std::shared_ptr<handoff_detail::Slot> slot_;
};

struct Handoff {
  FetchSender sender;
  FetchReceiver receiver;
};

// A new hand-off: its sending end and its receiving end.
Handoff make_handoff();
