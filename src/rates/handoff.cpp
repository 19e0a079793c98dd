#include "rates/handoff.h"

#include <chrono>
#include <utility>

namespace rates {

FetchSender::FetchSender(std::promise<FetchOutcome> promise) : promise_(std::move(promise)) {}

// A moved-from std::optional still holds a (moved-from) promise; the exchange empties it.
FetchSender::FetchSender(FetchSender&& other) noexcept
    : promise_(std::exchange(other.promise_, std::nullopt)) {}

FetchSender& FetchSender::operator=(FetchSender&& other) noexcept {
  // The promise held so far is destroyed unsatisfied: its receiver reads SenderGone.
  if (this != &other) promise_ = std::exchange(other.promise_, std::nullopt);
  return *this;
}

void FetchSender::send(FetchOutcome outcome) {
  if (!promise_) return;
  // set_value only takes the shared state's lock for the store. With the future already gone
  // the value is stored in a state nobody reads, and freed right below with the promise.
  promise_->set_value(std::move(outcome));
  promise_.reset();
}

FetchReceiver::FetchReceiver(std::future<FetchOutcome> future) : future_(std::move(future)) {}

FetchReceiver::FetchReceiver(FetchReceiver&& other) noexcept
    : future_(std::move(other.future_)), taken_(std::exchange(other.taken_, false)) {}

FetchReceiver& FetchReceiver::operator=(FetchReceiver&& other) noexcept {
  if (this != &other) {
    future_ = std::move(other.future_);
    taken_ = std::exchange(other.taken_, false);
  }
  return *this;
}

PollResult FetchReceiver::poll() {
  if (!future_.valid()) {
    if (taken_) return NothingYet{};
    return SenderGone{};
  }
  if (future_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return NothingYet{};
  try {
    PollResult result{std::in_place_type<FetchOutcome>, future_.get()};
    taken_ = true;
    return result;
  } catch (const std::future_error&) {
    // The only error a ready future of ours can hold: a promise destroyed unsatisfied. get()
    // has released the state, so every later poll reads SenderGone from the invalid future.
    return SenderGone{};
  }
}

Handoff make_handoff() {
  std::promise<FetchOutcome> promise;
  std::future<FetchOutcome> future = promise.get_future();
  return Handoff{FetchSender(std::move(promise)), FetchReceiver(std::move(future))};
}

}  // namespace rates
