#pragma once
// Downloads started by the application record whose sending ends the test takes, so that it
// decides when and what arrives, through the record's real hand-off and threads.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "app/rate_app.h"
#include "rates/handoff.h"
#include "rates/records.h"

namespace test_support {

// The sending ends of the downloads the record started, in order, for the test to send on.
class Downloads {
 public:
  app::FetchJob job() {
    return [state = state_](rates::FetchSender sender) {
      std::lock_guard lock(state->mutex);
      state->senders.push_back(std::move(sender));
      state->arrived.notify_all();
    };
  }
  // A job that sends `outcome` at once and then reports it was sent.
  app::FetchJob sending(const rates::FetchOutcome& outcome) {
    return [state = state_, outcome](rates::FetchSender sender) {
      sender.send(outcome);
      std::lock_guard lock(state->mutex);
      ++state->sent;
      state->arrived.notify_all();
    };
  }
  rates::FetchSender next() {
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait(lock, [&] { return !state_->senders.empty(); });
    rates::FetchSender sender = std::move(state_->senders.front());
    state_->senders.pop_front();
    return sender;
  }
  void wait_sent(int count) {
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait(lock, [&] { return state_->sent >= count; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<rates::FetchSender> senders;
    int sent = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace test_support
