#include "rates/handoff.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/printers.h"

using namespace rates;

namespace {

FetchOutcome failure(const char* reason) { return FetchFailure{reason}; }

FetchOutcome snapshot() {
  return RateSnapshot{{{"USD", "美元", 32.105}, {"EUR", "歐元", 35.2}}, "2024-02-29 23:59:59"};
}

bool is(const PollResult& result, const FetchOutcome& expected) {
  const auto* outcome = std::get_if<FetchOutcome>(&result);
  return outcome != nullptr && *outcome == expected;
}

TEST(Handoff, OutcomeSentBeforeTheFirstPollIsReceivedByItOnceOnly) {
  Handoff handoff = make_handoff();
  EXPECT_EQ(handoff.receiver.poll(), PollResult{NothingYet{}});
  handoff.sender.send(snapshot());
  EXPECT_TRUE(is(handoff.receiver.poll(), snapshot()));
  // Taken: nothing more comes, but the sender did not go away without sending either.
  EXPECT_EQ(handoff.receiver.poll(), PollResult{NothingYet{}});
  handoff.sender = FetchSender{};
  EXPECT_EQ(handoff.receiver.poll(), PollResult{NothingYet{}});
}

TEST(Handoff, OutcomeStaysUntilPolledAfterTheSenderIsReleased) {
  Handoff handoff = make_handoff();
  {
    FetchSender sender = std::move(handoff.sender);
    sender.send(failure("gone"));
  }
  EXPECT_TRUE(is(handoff.receiver.poll(), failure("gone")));
  EXPECT_EQ(handoff.receiver.poll(), PollResult{NothingYet{}});
}

TEST(Handoff, FirstSendWins) {
  Handoff handoff = make_handoff();
  handoff.sender.send(failure("first"));
  handoff.sender.send(snapshot());
  EXPECT_TRUE(is(handoff.receiver.poll(), failure("first")));
  EXPECT_EQ(handoff.receiver.poll(), PollResult{NothingYet{}});
}

TEST(Handoff, SenderReleasedWithoutSendingReadsSenderGoneOnEveryPoll) {
  Handoff handoff = make_handoff();
  { FetchSender dropped = std::move(handoff.sender); }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(handoff.receiver.poll(), PollResult{SenderGone{}}) << i;
}

// As a refresh does with the record's `pending`: the old receiving end is replaced by a new one.
TEST(Handoff, SendToAReleasedReceiverIsDiscardedSilently) {
  Handoff old = make_handoff();
  Handoff next = make_handoff();
  FetchReceiver receiver = std::move(old.receiver);
  receiver = std::move(next.receiver);
  EXPECT_NO_THROW(old.sender.send(snapshot()));
  EXPECT_NO_THROW(old.sender.send(failure("again")));
  // The discarded outcome reached nobody: the receiver in its place sees only its own sender.
  EXPECT_EQ(receiver.poll(), PollResult{NothingYet{}});
  next.sender.send(failure("next"));
  EXPECT_TRUE(is(receiver.poll(), failure("next")));
}

TEST(Handoff, ReleasingTheReceiverDropsAnOutcomeNotYetPolled) {
  Handoff handoff = make_handoff();
  handoff.sender.send(snapshot());
  handoff.receiver = FetchReceiver{};
  EXPECT_EQ(handoff.receiver.poll(), PollResult{SenderGone{}});
}

TEST(Handoff, MoveAssigningASenderReleasesTheEndItHeld) {
  Handoff first = make_handoff();
  Handoff second = make_handoff();
  first.sender = std::move(second.sender);
  EXPECT_EQ(first.receiver.poll(), PollResult{SenderGone{}});
  first.sender.send(failure("to second"));
  EXPECT_TRUE(is(second.receiver.poll(), failure("to second")));
}

// The window closing while its worker's send calls the notifier: the release waits for the
// call to return, and no call can come after it.
TEST(Handoff, ReleasingTheReceiverWaitsForARunningNotifier) {
  Handoff handoff = make_handoff();
  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};
  std::atomic<bool> ran_after_release{false};
  handoff.receiver.notify_on_send([&] {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the release comes meanwhile
    if (released) ran_after_release = true;
  });
  std::thread worker([sender = std::move(handoff.sender)]() mutable { sender.send(snapshot()); });
  while (!entered) std::this_thread::yield();
  handoff.receiver = FetchReceiver{};
  released = true;
  worker.join();
  EXPECT_FALSE(ran_after_release);
}

// Both ways an end moves: into a new end, and over a default-made one.
enum class Move { construct, assign };
constexpr Move MOVES[] = {Move::construct, Move::assign};

template <class End> End moved(End& from, Move how) {
  if (how == Move::construct) return End(std::move(from));
  End to;
  to = std::move(from);
  return to;
}

// A moved-from sender is a default-made one: its send and its release reach nobody, and the
// end it moved into still sends first.
TEST(Handoff, AMovedFromSenderReachesNobody) {
  for (const Move how : MOVES) {
    SCOPED_TRACE(how == Move::construct ? "move-constructed" : "move-assigned");
    Handoff handoff = make_handoff();
    int notified = 0;
    handoff.receiver.notify_on_send([&notified] { ++notified; });
    FetchSender to = moved(handoff.sender, how);
    handoff.sender.send(failure("from the moved-from end"));
    handoff.sender = FetchSender{};  // releasing it says nothing about the sender either
    EXPECT_EQ(handoff.receiver.poll(), PollResult{NothingYet{}});
    EXPECT_EQ(notified, 0);
    to.send(snapshot());
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(is(handoff.receiver.poll(), snapshot()));
  }
}

// A moved-from receiver is a default-made one, also after it had taken its outcome: it reads
// SenderGone and its notifier and release touch nothing of the end it moved into.
TEST(Handoff, AMovedFromReceiverIsADefaultMadeOne) {
  for (const Move how : MOVES) {
    SCOPED_TRACE(how == Move::construct ? "move-constructed" : "move-assigned");
    Handoff handoff = make_handoff();
    int notified = 0;
    handoff.receiver.notify_on_send([&notified] { ++notified; });
    FetchReceiver to = moved(handoff.receiver, how);
    EXPECT_EQ(handoff.receiver.poll(), PollResult{SenderGone{}});
    int stray = 0;
    handoff.receiver.notify_on_send([&stray] { ++stray; });
    handoff.receiver = FetchReceiver{};
    handoff.sender.send(snapshot());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(stray, 0);
    EXPECT_FALSE(handoff.receiver.has_outcome());
    EXPECT_EQ(handoff.receiver.poll(), PollResult{SenderGone{}});
    EXPECT_TRUE(to.has_outcome());
    EXPECT_TRUE(is(to.poll(), snapshot()));

    FetchReceiver after_taking = moved(to, how);
    EXPECT_EQ(to.poll(), PollResult{SenderGone{}}) << "the taken mark stayed behind";
    EXPECT_EQ(after_taking.poll(), PollResult{NothingYet{}});
  }
}

// The real use: the sender moves into a thread that is never joined; the GUI thread polls.
TEST(Handoff, OutcomeCrossesThreadsWhilePolled) {
  Handoff handoff = make_handoff();
  std::thread([sender = std::move(handoff.sender)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sender.send(snapshot());
  }).detach();

  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  PollResult result = handoff.receiver.poll();
  while (std::holds_alternative<NothingYet>(result) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    result = handoff.receiver.poll();
  }
  EXPECT_TRUE(is(result, snapshot()));
}

// The window closes during a download: the receiver goes first, the worker sends later, on its
// own thread, and its send returns at once.
TEST(Handoff, WorkerOutlivingItsReceiverSendsWithoutHarm) {
  Handoff handoff = make_handoff();
  std::promise<void> receiver_released;
  std::promise<void> sent;
  std::future<void> sent_future = sent.get_future();
  std::thread worker([sender = std::move(handoff.sender), released = receiver_released.get_future(),
                      &sent]() mutable {
    released.wait();
    sender.send(snapshot());
    sent.set_value();
  });
  handoff.receiver = FetchReceiver{};
  receiver_released.set_value();
  EXPECT_EQ(sent_future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  worker.join();
}

}  // namespace
