#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <QString>

#include "event.h"
#include "mutex.h"
#include "thread.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Polls pred until it holds; false after a generous bound.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds bound = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// True when the thread is blocked in a wait (state S in its /proc stat line).
bool threadIsAsleep(pid_t tid) {
  if (tid == 0) return false;
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

}  // namespace

TEST(Event, RaiseReturnsHandlerResultAndPassesContext) {
  Event<int, QString> ev;
  EXPECT_EQ(ev.raise(nullptr, 1, "x"), 0);  // unbound
  int target = 0;
  auto obj = EventObject::create(&target);
  ev.bind(obj, [](const EventContext& ctx, int a, QString s) {
    EXPECT_EQ(ctx.extra, 42);
    return a + static_cast<int>(s.size()) + (ctx.target ? 100 : 0);
  }, 42);
  EXPECT_EQ(ev.raise(&ev, 2, "abc"), 105);
  obj->detach();
  EXPECT_EQ(ev.raise(&ev, 2, "abc"), 0);  // torn down
}

TEST(Event, UnbindWaitsForCallInFlightAndNoneStartsAfter) {
  Event<> ev;
  int target = 0;
  const int probe = 0;  // sender of the test thread's own raises, which never block
  std::atomic<bool> inside{false}, release{false}, unbindReturned{false}, stop{false};
  std::atomic<int> raises{0}, lateCalls{0};
  ev.bind(EventObject::create(&target), [&](const EventContext& ctx) {
    if (unbindReturned) ++lateCalls;
    if (ctx.sender == &probe) return 2;
    if (!inside.exchange(true)) waitFor([&] { return release.load(); });  // the call in flight
    return 1;
  });
  std::thread raiser([&] {
    while (!stop) {
      ev.raise(nullptr);
      ++raises;
    }
  });
  ASSERT_TRUE(waitFor([&] { return inside.load(); })) << "the raising thread made no call";

  std::atomic<pid_t> unbinderId{0};
  std::thread unbinder([&] {
    unbinderId = static_cast<pid_t>(syscall(SYS_gettid));
    ev.unbind();
    unbindReturned = true;
  });
  // Once unbind has shut the gate it either waits for the call in flight (asleep) or, wrongly,
  // returns at once.
  ASSERT_TRUE(waitFor([&] { return ev.raise(&probe) == 0; })) << "unbind did not shut the gate";
  ASSERT_TRUE(waitFor([&] { return unbindReturned || threadIsAsleep(unbinderId); }));
  EXPECT_FALSE(unbindReturned.load()) << "unbind returned while a call was in flight";
  release = true;
  unbinder.join();
  EXPECT_TRUE(unbindReturned.load());

  const int before = raises;
  ASSERT_TRUE(waitFor([&] { return raises >= before + 1000; }));  // raises after unbind
  stop = true;
  raiser.join();
  EXPECT_EQ(lateCalls.load(), 0);
}

TEST(Event, DetachFromInsideAHandlerDoesNotDeadlock) {
  Event<> ev;
  int target = 0;
  auto obj = EventObject::create(&target);
  ev.bind(obj, [&](const EventContext&) {
    obj->detach();
    return 3;
  });
  EXPECT_EQ(ev.raise(nullptr), 3);
  EXPECT_EQ(ev.raise(nullptr), 0);
}

TEST(Thread, StartIsIgnoredWhileRunningAndStopWaits) {
  rg_XianChengLei t;
  int target = 0;
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  t.onRun.bind(EventObject::create(&target), [&](const EventContext&) {
    ++runs;
    while (!release) std::this_thread::sleep_for(1ms);
    return 0;
  });
  EXPECT_TRUE(t.start());
  EXPECT_FALSE(t.start());
  release = true;
  t.stop();
  EXPECT_FALSE(t.isRunning());
  EXPECT_EQ(runs.load(), 1);
  release = false;
  EXPECT_TRUE(t.start());
  release = true;
  t.stop();
  EXPECT_EQ(runs.load(), 2);
}

TEST(Mutex, IsRecursiveAndSharedByCopies) {
  rg_HuChiSuoLei a;
  rg_HuChiSuoLei b = a;
  a.lock();
  a.lock();
  std::thread other([&] { EXPECT_FALSE(b.try_lock()); });
  other.join();
  a.unlock();
  a.unlock();
  EXPECT_TRUE(b.try_lock());
  b.unlock();
}
