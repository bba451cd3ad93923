/*
 * Binds handlers to the wrapper's progress and finished events that copy each event's arguments
 * into a record and append it under one mutex, then wake every waiter on one condition variable.
 * Test code blocks in the wait methods until enough records exist or the timeout passes, and reads
 * copies of the lists. The finished record also keeps the raising thread's id, so a test can tell
 * the wrapper's thread from its own.
 */
#pragma once
// Records what the aria2 wrapper's two events deliver, for tests.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "aria2_wrapper.h"

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

struct ProgressRecord {
  QString gid, path;
  int64_t total = 0;
  QString totalText;
  int64_t completed = 0;
  QString speedText, percentText, statusText, remainingText;
  int32_t tag = 0;
  QString url;
};

struct FinishedRecord {
  QString gid, path;
  int64_t total = 0;
  QString totalText;
  int64_t completed = 0;
  QString speedText, percentText, statusText, remainingText;
  int32_t tag = 0;
  QString errorText, url;
  std::thread::id thread;
};

class EventRecorder {
 public:
  EventRecorder() : target_(qv::EventObject::create(this)) {}
  ~EventRecorder() { target_->detach(); }

  void bind(rg_n1013& wrapper) {
    wrapper.onProgress.bind(target_, [](const qv::EventContext& c, const QString& gid, const QString& path,
                                         int64_t total, const QString& totalText, int64_t completed,
                                         const QString& speed, const QString& percent, const QString& status,
                                         const QString& remaining, int32_t tag, const QString& url) {
      // c.target is the pointer given to EventObject::create in the constructor, so this cast gets
      // the recorder back.
      auto* self = static_cast<EventRecorder*>(c.target);
      std::lock_guard lock(self->mutex_);
      // Brace initialisation follows the field order of ProgressRecord; since most fields are
      // QStrings, reordering them would misplace values without a compile error.
      self->progress_.push_back({gid, path, total, totalText, completed, speed, percent, status, remaining, tag, url});
      self->changed_.notify_all();
      return 0;
    });
    wrapper.onFinished.bind(target_, [](const qv::EventContext& c, const QString& gid, const QString& path,
                                         int64_t total, const QString& totalText, int64_t completed,
                                         const QString& speed, const QString& percent, const QString& status,
                                         const QString& remaining, int32_t tag, const QString& error,
                                         const QString& url) {
      auto* self = static_cast<EventRecorder*>(c.target);
      std::lock_guard lock(self->mutex_);
      // The thread id lets a test check which thread raised the event.
      self->finished_.push_back({gid, path, total, totalText, completed, speed, percent, status, remaining, tag,
                                 error, url, std::this_thread::get_id()});
      self->changed_.notify_all();
      return 0;
    });
  }

  bool waitForFinished(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns its value at the end: false means the timeout passed with
    // fewer records, and enough records already there return at once.
    return changed_.wait_for(lock, timeout, [&] { return finished_.size() >= count; });
  }
  bool waitForProgress(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return progress_.size() >= count; });
  }
  // Waits until a progress event reports at least `bytes` received.
  bool waitForCompleted(int64_t bytes, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      // Only the newest record counts, and an empty list counts as not reached.
      return !progress_.empty() && progress_.back().completed >= bytes;
    });
  }
  std::vector<ProgressRecord> progress() {
    // Returns a copy so the caller can iterate while handlers keep appending.
    std::lock_guard lock(mutex_);
    return progress_;
  }
  std::vector<FinishedRecord> finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  // After clear, counts start from zero again: waitForFinished(1) then waits for the next finished
  // event.
  void clear() {
    std::lock_guard lock(mutex_);
    progress_.clear();
    finished_.clear();
  }
  size_t eventCount() {
    std::lock_guard lock(mutex_);
    return progress_.size() + finished_.size();
  }

 private:
  std::shared_ptr<qv::EventObject> target_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ProgressRecord> progress_;
  std::vector<FinishedRecord> finished_;
};
