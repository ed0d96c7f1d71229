// Work on several items at once: each item's work on a worker, the items
// handed back in their order to the calling thread, never more than the
// bound under way, and a stop that lets what is under way end and starts
// nothing more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "repair/in_flight.h"

namespace {

// A bounded wait for an event another thread brings: a test that would
// hang fails instead. The bound is never what a test asserts on.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return opened_.wait_for(lock, std::chrono::seconds(60),
                            [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// What a run saw: the order of the takes, the thread they came on, and
// the most items started and not yet handed back.
struct Seen {
  std::mutex mutex;
  std::vector<size_t> taken;
  std::vector<size_t> worked;
  size_t startedAhead = 0;  // the most started beyond those taken
  bool offThread = false;   // a take on another thread than Run's
  std::atomic<size_t> takenCount{0};
};

TEST(InFlight, ItemsOverlapAndComeBackInTheirOrderOnTheCallingThread) {
  // Item 0 waits until items 1, 2 and 3 have all done their work: one
  // item at a time would never get past it. They come back 0, 1, 2, ...
  // all the same.
  constexpr size_t kItems = 40;
  InFlight inFlight(4);
  Gate others;
  std::atomic<int> doneOfFirstFour{0};
  std::vector<int> results(4, -1);  // by index % 4
  Seen seen;
  const std::thread::id caller = std::this_thread::get_id();
  bool gateHeld = true;
  size_t started = inFlight.Run(
      kItems,
      [&](size_t i) {
        {
          std::lock_guard<std::mutex> lock(seen.mutex);
          size_t ahead = i + 1 - seen.takenCount.load();
          if (ahead > seen.startedAhead) seen.startedAhead = ahead;
          seen.worked.push_back(i);
        }
        if (i == 0) gateHeld = others.Wait();
        if (i >= 1 && i <= 3 && ++doneOfFirstFour == 3) others.Open();
        results[i % 4] = static_cast<int>(i * 10);
      },
      [&](size_t i, std::exception_ptr error) {
        if (std::this_thread::get_id() != caller) seen.offThread = true;
        EXPECT_FALSE(error);
        EXPECT_EQ(static_cast<int>(i * 10), results[i % 4]);
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.taken.push_back(i);
        ++seen.takenCount;
      });
  EXPECT_TRUE(gateHeld) << "item 0 waited for the others, which never ran";
  EXPECT_EQ(kItems, started);
  std::vector<size_t> inOrder;
  for (size_t i = 0; i < kItems; ++i) inOrder.push_back(i);
  EXPECT_EQ(inOrder, seen.taken);
  EXPECT_EQ(kItems, seen.worked.size());
  EXPECT_FALSE(seen.offThread);
  EXPECT_LE(seen.startedAhead, 4u);
  EXPECT_GE(seen.startedAhead, 2u);
}

TEST(InFlight, NoMoreThanTheBoundIsEverUnderWayOrAheadOfTheTakes) {
  // The take of item 0 waits until all the room there is has been taken:
  // the bound is reached, and nothing past it starts meanwhile.
  for (size_t bound : {size_t{1}, size_t{3}, size_t{8}}) {
    SCOPED_TRACE(bound);
    InFlight inFlight(bound);
    std::atomic<size_t> running{0};
    std::atomic<size_t> mostRunning{0};
    std::atomic<size_t> startedCount{0};
    std::atomic<size_t> takenCount{0};
    size_t mostAhead = 0;
    std::mutex mutex;
    Gate full;
    bool fullSeen = true;
    inFlight.Run(
        50,
        [&](size_t i) {
          size_t now = ++running;
          size_t most = mostRunning.load();
          while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
          }
          {
            std::lock_guard<std::mutex> lock(mutex);
            size_t ahead = i + 1 - takenCount.load();
            if (ahead > mostAhead) mostAhead = ahead;
          }
          --running;
          if (++startedCount == bound) full.Open();
        },
        [&](size_t i, std::exception_ptr) {
          if (i == 0) fullSeen = full.Wait();
          ++takenCount;
        });
    EXPECT_TRUE(fullSeen);
    EXPECT_LE(mostRunning.load(), bound);
    EXPECT_EQ(bound, mostAhead);
  }
}

TEST(InFlight, AStopStartsNothingMoreAndHandsBackEveryItemStarted) {
  // Stopped from the take of item 5, from a worker, or by mayStart: the
  // items under way are all handed back, in order, and no more start.
  enum class Way { FromTake, FromWork, ByMayStart };
  for (Way way : {Way::FromTake, Way::FromWork, Way::ByMayStart}) {
    SCOPED_TRACE(static_cast<int>(way));
    constexpr size_t kBound = 4;
    InFlight inFlight(kBound);
    std::atomic<bool> flag{false};
    std::vector<size_t> taken;
    std::atomic<size_t> worked{0};
    size_t started = inFlight.Run(
        100,
        [&](size_t i) {
          ++worked;
          if (way == Way::FromWork && i == 5) inFlight.Stop();
          if (way == Way::ByMayStart && i == 5) flag = true;
        },
        [&](size_t i, std::exception_ptr) {
          taken.push_back(i);
          if (way == Way::FromTake && i == 5) inFlight.Stop();
        },
        [&] { return !flag.load(); });
    EXPECT_GE(started, 6u);
    // At the stop item 5 was not yet handed back: at most the bound of
    // items from 5 on had started.
    EXPECT_LE(started, 5u + kBound);
    EXPECT_EQ(started, worked.load());
    ASSERT_EQ(started, taken.size());
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(i, taken[i]);
    EXPECT_TRUE(inFlight.stopped());
  }
}

TEST(InFlight, AFailedItemComesBackWithItsErrorAndTheRestGoOn) {
  InFlight inFlight(3);
  std::vector<size_t> failed;
  size_t started = inFlight.Run(
      12,
      [&](size_t i) {
        if (i % 5 == 2) throw std::runtime_error("item " + std::to_string(i));
      },
      [&](size_t i, std::exception_ptr error) {
        if (!error) return;
        failed.push_back(i);
        try {
          std::rethrow_exception(error);
        } catch (const std::runtime_error& e) {
          EXPECT_EQ("item " + std::to_string(i), e.what());
        }
      });
  EXPECT_EQ(12u, started);
  EXPECT_EQ((std::vector<size_t>{2, 7}), failed);
}

TEST(InFlight, ATakeThatThrowsEndsTheRunOnceWhatIsUnderWayHasEnded) {
  InFlight inFlight(4);
  std::atomic<size_t> begun{0};
  std::atomic<size_t> ended{0};
  std::vector<size_t> taken;
  bool thrown = false;
  // Items past 3 are still at work when the take of 3 throws.
  Gate throwing;
  try {
    inFlight.Run(
        100,
        [&](size_t i) {
          ++begun;
          if (i > 3) {
            (void)throwing.Wait();
            for (int n = 0; n < 1000; ++n) std::this_thread::yield();
          }
          ++ended;
        },
        [&](size_t i, std::exception_ptr) {
          taken.push_back(i);
          if (i == 3) {
            throwing.Open();
            throw std::logic_error("stop here");
          }
        });
  } catch (const std::logic_error&) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  // Every work begun had ended when Run gave up; no take after the throw.
  EXPECT_EQ(begun.load(), ended.load());
  EXPECT_LE(begun.load(), 3u + 4);
  EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3}), taken);
  // The runner serves a run again.
  std::vector<size_t> again;
  EXPECT_EQ(3u, inFlight.Run(
                    3, [](size_t) {},
                    [&](size_t i, std::exception_ptr) { again.push_back(i); }));
  EXPECT_EQ((std::vector<size_t>{0, 1, 2}), again);
}

TEST(InFlight, NoItemsNoWork) {
  InFlight inFlight(2);
  bool called = false;
  EXPECT_EQ(0u, inFlight.Run(
                    0, [&](size_t) { called = true; },
                    [&](size_t, std::exception_ptr) { called = true; }));
  EXPECT_FALSE(called);
}

}  // namespace
