// Work on several items at once, told in order: a bounded number of
// workers take the items in their order, each item's work on one of them,
// and the results are handed back to the calling thread in the items'
// order, one at a time, as they come. What a person or a document is told
// then reads as if the items were done one after another, while the slow
// part (a share's round trips) overlaps.
//
// No more than `inFlight` items are ever started and not yet handed back,
// so a caller may keep an item's result in slot `index % inFlight` of its
// own. Once a stop is asked for (Stop, a take that throws, or `mayStart`
// saying no) no new item starts; those under way end and are handed back
// all the same, so that each item is either done whole or not begun.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class InFlight {
 public:
  // At most `inFlight` (1 or more) items under way at once.
  explicit InFlight(size_t inFlight);
  ~InFlight();
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

  // The work of one item, on a worker: it must not end the process, nor
  // tell anything; what it comes to is kept by the caller for `take`.
  using Work = std::function<void(size_t index)>;
  // An item done, on the calling thread, in the items' order: `error` is
  // what its work threw, or null. A take that throws stops the rest: the
  // items under way end (their takes are not called) and Run rethrows.
  using Take = std::function<void(size_t index, std::exception_ptr error)>;
  // Asked, from any worker and under the runner's lock, before each item
  // starts: false starts no more (a Ctrl+C, say). Must be safe to call
  // from any thread.
  using MayStart = std::function<bool()>;

  // Works items 0 .. count - 1 and hands each to `take`; returns how many
  // were started (and so handed back). Where no thread can be had the
  // calling thread does each item's work itself, one at a time.
  size_t Run(size_t count, const Work& work, const Take& take,
             const MayStart& mayStart = nullptr);

  // From now on no new item starts. Safe from any thread, and from `take`.
  void Stop();
  bool stopped();

 private:
  enum class State : unsigned char { Waiting, Started, Done };

  void Worker();
  size_t RunHere(size_t count, const Work& work, const Take& take,
                 const MayStart& mayStart);
  // Ends the workers, letting what is under way end first.
  void Join();
  static void StopAndJoin(void* self);

  const size_t inFlight_;
  std::mutex mutex_;
  std::condition_variable done_;     // an item is done
  std::condition_variable started_;  // an item may start, or all is over
  // The run under way, all under mutex_.
  const Work* work_ = nullptr;
  const MayStart* mayStart_ = nullptr;
  size_t count_ = 0;
  size_t next_ = 0;   // the next item to start
  size_t taken_ = 0;  // items handed back
  bool stop_ = false;
  bool over_ = false;  // the workers are to end
  std::vector<State> states_;                 // by index % inFlight_
  std::vector<std::exception_ptr> errors_;    // by index % inFlight_
  std::vector<std::thread> workers_;
};
