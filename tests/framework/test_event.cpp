#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QString>

#include "event.h"
#include "mutex.h"
#include "thread.h"

using namespace qv;
using namespace std::chrono_literals;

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
  std::atomic<int> inside{0};
  std::atomic<bool> unbound{false};
  std::atomic<int> lateCalls{0};
  ev.bind(EventObject::create(&target), [&](const EventContext&) {
    if (unbound) ++lateCalls;
    ++inside;
    std::this_thread::sleep_for(2ms);
    --inside;
    return 1;
  });
  std::atomic<bool> stop{false};
  std::thread raiser([&] {
    while (!stop) ev.raise(nullptr);
  });
  std::this_thread::sleep_for(20ms);
  ev.unbind();
  EXPECT_EQ(inside.load(), 0);  // the call in flight has returned
  unbound = true;
  std::this_thread::sleep_for(20ms);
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
