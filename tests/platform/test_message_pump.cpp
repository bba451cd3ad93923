/*
 * Tests pumpMessages and waitServingMessages, each test under a new QCoreApplication, and also on
 * a plain std::thread where no Qt dispatcher serves events.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "message_pump.h"

namespace {

class MessagePump : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are static because QCoreApplication keeps references to argc and argv for its whole
    // life.
    static int argc = 1;
    static char name[] = "test_platform_process";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  // The application is destroyed after each test so that SetUp can create the next one, since only
  // one may exist at a time.
  void TearDown() override { app_.reset(); }
  std::unique_ptr<QCoreApplication> app_;
};

}  // namespace

TEST_F(MessagePump, ServesWhatIsPendingAndReturns) {
  int served = 0;
  // Queued calls wait in the event queue until something dispatches them.
  QMetaObject::invokeMethod(app_.get(), [&] { ++served; }, Qt::QueuedConnection);
  QMetaObject::invokeMethod(app_.get(), [&] { ++served; }, Qt::QueuedConnection);
  pumpMessages();
  EXPECT_EQ(served, 2);
  pumpMessages();  // nothing pending: returns at once
  EXPECT_EQ(served, 2);
}

TEST_F(MessagePump, WaitKeepsServingUntilItsTimeIsUp) {
  bool timerFired = false;
  QTimer::singleShot(30, app_.get(), [&] { timerFired = true; });
  QElapsedTimer clock;
  clock.start();
  waitServingMessages(300);
  // The 5 ms below the 300 ms wait allows for timer rounding.
  EXPECT_GE(clock.elapsed(), 295);
  EXPECT_TRUE(timerFired);
}

TEST(MessagePumpWithoutDispatcher, PlainThreadOnlyPauses) {
  qint64 elapsed = 0;
  std::thread worker([&] {
    pumpMessages();
    QElapsedTimer clock;
    clock.start();
    // With no dispatcher on this thread the call can only sleep, but it still lasts the full 50
    // ms.
    waitServingMessages(50);
    elapsed = clock.elapsed();
  });
  worker.join();
  EXPECT_GE(elapsed, 50);
}
