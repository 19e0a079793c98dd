/*
 * Passes one outcome between two threads through a shared, mutex-guarded channel that each end
 * holds by shared_ptr. A send stores the outcome and runs the notifier under the lock, then lets
 * go; a poll moves the outcome out and lets go too. Each end leaves a flag when it goes, so the
 * other learns of it at its next call instead of waiting.
 */
#include "rates/handoff.h"

#include <mutex>
#include <optional>
#include <utility>

namespace rates {

struct HandoffChannel {
  std::mutex mutex;
  std::optional<FetchOutcome> outcome;  // sent and not yet polled
  bool sent = false;
  bool sender_gone = false;    // released without a send
  bool receiver_gone = false;  // a send stores nothing and calls nothing
  SendNotifier notify;
};

FetchSender::FetchSender(std::shared_ptr<HandoffChannel> channel) : channel_(std::move(channel)) {}

FetchSender::FetchSender(FetchSender&& other) noexcept : channel_(std::move(other.channel_)) {}

FetchSender& FetchSender::operator=(FetchSender&& other) noexcept {
  // The end held so far goes unsent: its receiver reads SenderGone.
  if (this != &other) {
    release();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

FetchSender::~FetchSender() { release(); }

void FetchSender::release() noexcept {
  if (!channel_) return;
  {
    const std::lock_guard lock(channel_->mutex);
    // A notifier that throws leaves send before its reset, so `sent` can be true here; the stored
    // outcome must then stay readable.
    if (!channel_->sent) channel_->sender_gone = true;
  }
  // Outside the lock's scope: the last owner destroys the mutex, which must not be locked then.
  channel_.reset();
}

void FetchSender::send(FetchOutcome outcome) {
  if (!channel_) return;
  {
    const std::lock_guard lock(channel_->mutex);
    channel_->sent = true;
    if (!channel_->receiver_gone) {
      channel_->outcome = std::move(outcome);
      // Under the lock, so that a receiver being released waits for the call to return.
      if (channel_->notify) channel_->notify();
    }
  }
  channel_.reset();
}

FetchReceiver::FetchReceiver(std::shared_ptr<HandoffChannel> channel)
    : channel_(std::move(channel)) {}

FetchReceiver::FetchReceiver(FetchReceiver&& other) noexcept
    : channel_(std::move(other.channel_)), taken_(std::exchange(other.taken_, false)) {}

FetchReceiver& FetchReceiver::operator=(FetchReceiver&& other) noexcept {
  if (this != &other) {
    release();
    channel_ = std::move(other.channel_);
    taken_ = std::exchange(other.taken_, false);
  }
  return *this;
}

FetchReceiver::~FetchReceiver() { release(); }

void FetchReceiver::release() noexcept {
  if (!channel_) return;
  // Declared outside the lock's scope so that whatever the notifier captured is destroyed after
  // the mutex is unlocked.
  SendNotifier notify;
  std::optional<FetchOutcome> dropped;
  {
    const std::lock_guard lock(channel_->mutex);
    channel_->receiver_gone = true;
    notify = std::move(channel_->notify);
    // A moved-from std::function is unspecified, not surely empty.
    channel_->notify = nullptr;
    dropped = std::move(channel_->outcome);
  }
  channel_.reset();
}

PollResult FetchReceiver::poll() {
  if (!channel_) {
    if (taken_) return NothingYet{};
    return SenderGone{};
  }
  std::optional<FetchOutcome> outcome;
  {
    const std::lock_guard lock(channel_->mutex);
    if (channel_->sender_gone) return SenderGone{};
    if (!channel_->outcome) return NothingYet{};
    // The moved-from optional still holds a value; release below detaches the channel, so
    // has_outcome turns false.
    outcome = std::move(channel_->outcome);
  }
  taken_ = true;
  release();  // nothing more will come
  return PollResult{std::in_place_type<FetchOutcome>, std::move(*outcome)};
}

bool FetchReceiver::has_outcome() const {
  if (!channel_) return false;
  const std::lock_guard lock(channel_->mutex);
  return channel_->outcome.has_value();
}

void FetchReceiver::notify_on_send(SendNotifier notify) {
  if (!channel_) return;
  const std::lock_guard lock(channel_->mutex);
  channel_->notify = std::move(notify);
}

Handoff make_handoff() {
  auto channel = std::make_shared<HandoffChannel>();
  // Braces evaluate left to right, so the sender copies the pointer before the receiver takes it.
  return Handoff{FetchSender(channel), FetchReceiver(std::move(channel))};
}

}  // namespace rates
