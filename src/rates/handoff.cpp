#include "rates/handoff.h"

#include <mutex>
#include <optional>
#include <utility>

// A slot under a mutex that both ends share. Each end only ever holds the lock for a flag
// test and a move, so neither a send nor a poll waits on anything but the other's few
// instructions.
namespace handoff_detail {
struct Slot {
  std::mutex mutex;
  std::optional<FetchOutcome> outcome;  // sent and not yet polled
  bool sent = false;                    // the first send happened (it may be taken already)
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace handoff_detail

using handoff_detail::Slot;

namespace {

void release_sender(std::shared_ptr<Slot>& slot) {
  if (!slot) return;
  {
    std::lock_guard lock(slot->mutex);
    slot->sender_gone = true;
  }
  slot.reset();
}

void release_receiver(std::shared_ptr<Slot>& slot) {
  if (!slot) return;
  // The outcome is destroyed outside the lock, so a large snapshot's release never holds
  // up the worker's send.
  std::optional<FetchOutcome> dropped;
  {
    std::lock_guard lock(slot->mutex);
    slot->receiver_gone = true;
    dropped = std::move(slot->outcome);
    slot->outcome.reset();
  }
  slot.reset();
}

}  // namespace

FetchSender::FetchSender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}

FetchSender::FetchSender(FetchSender&& other) noexcept : slot_(std::move(other.slot_)) {}

FetchSender& FetchSender::operator=(FetchSender&& other) noexcept {
  if (this != &other) {
    release_sender(slot_);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

FetchSender::~FetchSender() { release_sender(slot_); }

void FetchSender::send(FetchOutcome outcome) {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  if (slot_->sent || slot_->receiver_gone) return;  // `outcome` dies with this frame
  slot_->sent = true;
  slot_->outcome = std::move(outcome);
}

FetchReceiver::FetchReceiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}

FetchReceiver::FetchReceiver(FetchReceiver&& other) noexcept : slot_(std::move(other.slot_)) {}

FetchReceiver& FetchReceiver::operator=(FetchReceiver&& other) noexcept {
  if (this != &other) {
    release_receiver(slot_);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

FetchReceiver::~FetchReceiver() { release_receiver(slot_); }

PollResult FetchReceiver::poll() {
  if (!slot_) return SenderGone{};
  std::lock_guard lock(slot_->mutex);
  if (slot_->outcome) {
    PollResult result{std::in_place_type<FetchOutcome>, std::move(*slot_->outcome)};
    slot_->outcome.reset();
    return result;
  }
  // Once the outcome has been taken there is nothing more to come, whether or not the
  // sending end has been released yet.
  if (slot_->sent || slot_->sender_gone) return SenderGone{};
  return NothingYet{};
}

Handoff make_handoff() {
  auto slot = std::make_shared<Slot>();
  return Handoff{FetchSender(slot), FetchReceiver(slot)};
}
