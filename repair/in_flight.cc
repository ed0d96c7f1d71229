#include "repair/in_flight.h"

#include <system_error>

#include "platform/platform.h"

InFlight::InFlight(size_t inFlight)
    : inFlight_(inFlight < 1 ? 1 : inFlight),
      states_(inFlight_, State::Waiting),
      errors_(inFlight_) {
  // Fewer workers where the system gives fewer threads; with none the
  // calling thread works for itself.
  try {
    for (size_t i = 0; i < inFlight_; ++i)
      workers_.emplace_back([this] { Worker(); });
  } catch (const std::system_error&) {
  }
}

InFlight::~InFlight() { Join(); }

void InFlight::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  done_.notify_one();
}

bool InFlight::stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

void InFlight::Worker() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!over_) {
    bool room = work_ && !stop_ && next_ < count_ &&
                next_ - taken_ < inFlight_;
    if (room && mayStart_ && *mayStart_ && !(*mayStart_)()) {
      // Nothing more starts; the calling thread may be waiting to hear
      // that nothing more will come.
      stop_ = true;
      done_.notify_one();
      room = false;
    }
    if (!room) {
      started_.wait(lock);
      continue;
    }
    size_t index = next_++;
    size_t slot = index % inFlight_;
    states_[slot] = State::Started;
    const Work& work = *work_;
    lock.unlock();
    std::exception_ptr error;
    try {
      work(index);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    errors_[slot] = error;
    states_[slot] = State::Done;
    done_.notify_one();
  }
}

// No thread could be had: each item on the calling thread, in turn.
size_t InFlight::RunHere(size_t count, const Work& work, const Take& take,
                         const MayStart& mayStart) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }
  size_t i = 0;
  for (; i < count && !stopped() && (!mayStart || mayStart()); ++i) {
    std::exception_ptr error;
    try {
      work(i);
    } catch (...) {
      error = std::current_exception();
    }
    take(i, error);
  }
  return i;
}

size_t InFlight::Run(size_t count, const Work& work, const Take& take,
                     const MayStart& mayStart) {
  if (workers_.empty()) return RunHere(count, work, take, mayStart);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    mayStart_ = &mayStart;
    count_ = count;
    next_ = 0;
    taken_ = 0;
    stop_ = false;
  }
  // Should the calling thread end the process from a take, what is under
  // way ends first.
  SetStopBeforeEnd(StopAndJoin, this);
  started_.notify_all();
  std::exception_ptr thrown;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    done_.wait(lock, [&] {
      if (taken_ < next_) return states_[taken_ % inFlight_] == State::Done;
      return stop_ || next_ == count_;
    });
    if (taken_ == next_) break;  // nothing under way, and nothing to start
    size_t index = taken_;
    size_t slot = index % inFlight_;
    std::exception_ptr error = std::move(errors_[slot]);
    errors_[slot] = nullptr;
    lock.unlock();
    try {
      take(index, error);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    // Only now is the item's slot free for the item `inFlight_` on.
    states_[slot] = State::Waiting;
    ++taken_;
    if (!thrown) started_.notify_one();  // the window moved on by one
    if (thrown) {
      // What is under way ends; nothing more is handed back.
      stop_ = true;
      done_.wait(lock, [&] {
        for (size_t i = taken_; i < next_; ++i)
          if (states_[i % inFlight_] != State::Done) return false;
        return true;
      });
      for (size_t i = taken_; i < next_; ++i) {
        states_[i % inFlight_] = State::Waiting;
        errors_[i % inFlight_] = nullptr;
      }
      taken_ = next_;
      break;
    }
  }
  size_t started = next_;
  work_ = nullptr;
  mayStart_ = nullptr;
  count_ = 0;
  lock.unlock();
  SetStopBeforeEnd(nullptr, nullptr);
  if (thrown) std::rethrow_exception(thrown);
  return started;
}

void InFlight::Join() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
    stop_ = true;
  }
  started_.notify_all();
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
}

void InFlight::StopAndJoin(void* self) { static_cast<InFlight*>(self)->Join(); }
