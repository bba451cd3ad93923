// The main window, offscreen: its controls right after start-up, the event bindings, the
// dragging, the progress display and its destruction while engine threads raise events.
// The flow handlers are watched through a subclass; its start-up worker does nothing, so
// no service is asked.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "main_window.h"
#include "modal_helper.h"
#include "resources.h"
#include "seven_zip_resource.h"
#include "sound_decode.h"

using namespace qvtest;
using namespace std::chrono_literals;

namespace {

// The overrides only record each sender (and the start button's extra value) instead of acting.
// onTimerTick alone also passes on to the window's own handler.
class WatchedWindow : public rg_ZhuChuangKou {
 public:
  // The startup worker calls an override of this class on its own thread: it returns before
  // this part of the object goes (the window's own destructor waits only after that).
  ~WatchedWindow() override { startupThread.stop(); }

  // This counter is atomic because the start-up thread increments it while the test thread polls
  // it in waitUntil.
  std::atomic<int> workerRuns{0};
  std::vector<std::pair<const void*, intptr_t>> startClicks;
  std::vector<const void*> titleClicks;
  std::vector<const void*> lineChanges;
  std::vector<const void*> ticks;

  // Counting runs lets the first test check that start-up ran the worker exactly once.
  int startupWorker() override {
    ++workerRuns;
    return 0;
  }
  int onStartDownload(const void* sender, intptr_t extra) override {
    startClicks.emplace_back(sender, extra);
    return 0;
  }
  int onTitleButton(const void* sender) override {
    titleClicks.push_back(sender);
    return 0;
  }
  int onLineChanged(const void* sender) override {
    lineChanges.push_back(sender);
    return 0;
  }
  int onTimerTick(const void* sender) override {
    ticks.push_back(sender);
    // Passing on to the base handler keeps the label and bar updates that the tick test checks.
    return rg_ZhuChuangKou::onTimerTick(sender);
  }
};

struct WindowFixture : ::testing::Test {
  void SetUp() override {
    window = std::make_unique<WatchedWindow>();
    // create() must succeed before any test body runs. processEvents then lets work queued during
    // creation run, including the start of the start-up thread.
    ASSERT_TRUE(window->create());
    QCoreApplication::processEvents();
  }
  // The window is reset here, before the fixture's members are destroyed, so its destruction
  // happens while the guard still exists.
  void TearDown() override { window.reset(); }
  std::unique_ptr<WatchedWindow> window;
  UnexpectedModalGuard guard;
};

// This assumes the label's widget is a QLabel, as the label table below also checks.
QString labelText(rg_label& l) { return static_cast<QLabel*>(l.widget())->text(); }

// The helper sends a press, four moves each a quarter further along (by (40, -30) moves x to 10,
// 20, 30, 40), then a release at the full offset. The moves report the left button held, so the
// window sees a drag.
void sendDrag(QWidget* on, QPoint local, QPoint by) {
  const QPoint global = on->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(on, &press);
  for (int step = 1; step <= 4; ++step) {
    const QPoint d = by * step / 4;
    QMouseEvent move(QEvent::MouseMove, local + d, global + d, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(on, &release);
}

}  // namespace

TEST_F(WindowFixture, ControlsHaveTheirTableStateRightAfterStartUp) {
  WatchedWindow& w = *window;
  QWidget* form = w.widget();
  // 720 x 506 is the design size; the status row must end exactly at its bottom edge.
  EXPECT_EQ(form->size(), QSize(720, 506));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The window is centred on the primary screen, with integer halving of the leftover width and
  // height.
  EXPECT_EQ(form->pos(), QPoint((screen.width() - 720) / 2, (screen.height() - 506) / 2));

  struct Row {
    const char* name;
    qv::ui::Control* control;
    int id;
    QRect rect;
    bool visible;
    bool enabled;
  } rows[] = {
      {"btnBrowse", &w.btnBrowse, 101, {466, 363, 70, 24}, false, true},
      {"btnClose", &w.btnClose, 102, {688, 0, 32, 32}, true, true},
      {"btnMinimize", &w.btnMinimize, 103, {656, 0, 32, 32}, true, true},
      {"btnMusic", &w.btnMusic, 104, {624, 0, 32, 32}, false, true},
      {"btnStart", &w.btnStart, 105, {296, 391, 128, 48}, true, false},
      {"progressBar", &w.progressBar, 106, {0, 458, 720, 24}, false, true},
      {"lblFileSize", &w.lblFileSize, 107, {0, 482, 150, 24}, false, true},
      {"lblDownloaded", &w.lblDownloaded, 108, {150, 482, 150, 24}, false, true},
      {"lblSpeed", &w.lblSpeed, 109, {300, 482, 170, 24}, false, true},
      {"lblState", &w.lblState, 110, {599, 482, 121, 24}, false, true},
      {"lblAria2Caption", &w.lblAria2Caption, 111, {0, 490, 65, 16}, true, true},
      {"lblMessage", &w.lblMessage, 112, {274, 490, 446, 16}, true, true},
      {"lblAria2Status", &w.lblAria2Status, 113, {65, 490, 20, 16}, true, true},
      {"lblHttpStatus", &w.lblHttpStatus, 114, {169, 490, 20, 16}, true, true},
      {"lblHttpCaption", &w.lblHttpCaption, 115, {85, 490, 84, 16}, true, true},
      {"lblOtherCaption", &w.lblOtherCaption, 116, {189, 490, 65, 16}, true, true},
      {"lblOtherStatus", &w.lblOtherStatus, 117, {254, 490, 20, 16}, true, true},
      {"lblPercent", &w.lblPercent, 118, {470, 482, 129, 24}, false, true},
      {"editPath", &w.editPath, 119, {185, 363, 280, 24}, true, false},
      {"timerExtract", &w.timerExtract, 120, {584, 264, 26, 26}, false, true},
      {"comboLine", &w.comboLine, 121, {274, 335, 175, 24}, false, true},
      {"timerAria2", &w.timerAria2, 122, {615, 264, 26, 26}, false, true},
      {"timerHttp", &w.timerHttp, 123, {647, 264, 26, 26}, false, true},
  };
  // Every control's widget must be a direct child of the form, with its id, geometry, visibility
  // and enabled state as in the table.
  for (const auto& r : rows) {
    QWidget* widget = r.control->widget();
    ASSERT_NE(widget, nullptr) << r.name;
    EXPECT_EQ(widget->parentWidget(), form) << r.name;
    EXPECT_EQ(r.control->id(), r.id) << r.name;
    EXPECT_EQ(widget->geometry(), r.rect) << r.name;
    EXPECT_EQ(!widget->isHidden(), r.visible) << r.name;
    EXPECT_EQ(widget->isEnabled(), r.enabled) << r.name;
  }
  // Created in declared order: the form's children follow the member list.
  QList<QWidget*> created;
  // children() lists objects in the order they were added; only widgets are kept. Matching them to
  // the rows checks that the ids 101 to 123 were created in order.
  for (QObject* child : form->children())
    if (auto* cw = qobject_cast<QWidget*>(child)) created << cw;
  // Equal counts also rule out any extra widget on the form.
  ASSERT_EQ(created.size(), static_cast<qsizetype>(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(created[i], rows[i].control->widget()) << rows[i].name;

  // The status row ends at the bottom edge of the design area.
  EXPECT_EQ(w.lblMessage.geometry().bottom() + 1, 506);

  struct LabelRow {
    rg_label* label;
    QString text;
    int points;
    rg_label::Align align;
    QColor color;
  } labels[] = {
      {&w.lblFileSize, QStringLiteral("文件大小：100.00GB"), 11, rg_label::Align::Centre, Qt::black},
      {&w.lblDownloaded, QStringLiteral("已下大小：100.00GB"), 11, rg_label::Align::Centre, Qt::black},
      {&w.lblSpeed, QStringLiteral("下载速度：100.00MB"), 11, rg_label::Align::Centre, Qt::black},
      {&w.lblState, QStringLiteral("当前状态：下载中"), 10, rg_label::Align::Centre, Qt::black},
      {&w.lblAria2Caption, QStringLiteral("Aria2状态："), 10, rg_label::Align::Left, Qt::black},
      {&w.lblMessage, QString(), 9, rg_label::Align::Centre, Qt::black},
      {&w.lblAria2Status, QString(), 10, rg_label::Align::Left, QColor(19, 182, 46)},
      {&w.lblHttpStatus, QString(), 10, rg_label::Align::Left, QColor(19, 182, 46)},
      {&w.lblHttpCaption, QStringLiteral("HTTP2.0状态："), 10, rg_label::Align::Left, Qt::black},
      {&w.lblOtherCaption, QStringLiteral(" 其他状态："), 10, rg_label::Align::Left, Qt::black},
      {&w.lblOtherStatus, QString(), 10, rg_label::Align::Left, QColor(19, 182, 46)},
      {&w.lblPercent, QStringLiteral("下载进度：100%"), 11, rg_label::Align::Centre, Qt::black},
  };
  // For each label the test checks its text, point size, first font family, horizontal alignment,
  // vertical centring, text colour and auto-filled background.
  for (const auto& l : labels) {
    auto* q = static_cast<QLabel*>(l.label->widget());
    EXPECT_EQ(q->text(), l.text);
    EXPECT_EQ(q->font().pointSize(), l.points) << l.text.toStdString();
    EXPECT_EQ(q->font().families().value(0), QStringLiteral("微软雅黑"));
    // Masking keeps only the horizontal alignment bits, so the vertical flag checked next does not
    // interfere.
    EXPECT_EQ(q->alignment() & Qt::AlignHorizontal_Mask,
              l.align == rg_label::Align::Centre ? Qt::AlignHCenter : Qt::AlignLeft);
    EXPECT_TRUE(q->alignment() & Qt::AlignVCenter);
    EXPECT_EQ(q->palette().color(QPalette::WindowText), l.color) << l.text.toStdString();
    EXPECT_TRUE(q->autoFillBackground());
  }

  auto* edit = static_cast<QLineEdit*>(w.editPath.widget());
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(edit->toolTip(), QStringLiteral("这是下载和安装的路径"));
  EXPECT_EQ(edit->font().pointSize(), 9);

  auto* combo = static_cast<QComboBox*>(w.comboLine.widget());
  EXPECT_FALSE(combo->isEditable());
  EXPECT_EQ(combo->count(), 0);
  EXPECT_EQ(combo->placeholderText(), QStringLiteral("先选择下载线路才能下载"));
  EXPECT_EQ(combo->toolTip(), QStringLiteral("请选择一条线路"));
  // The colours are compared as the plain integers the combo control reports.
  EXPECT_EQ(w.comboLine.textColor(), 0xFFFFFFu);
  EXPECT_EQ(w.comboLine.backgroundColor(), 0xF19050u);

  auto* bar = static_cast<QProgressBar*>(w.progressBar.widget());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  // The bar starts half full in a 0 to 100 range, before any progress arrives.
  EXPECT_EQ(bar->value(), 50);
  EXPECT_EQ(bar->orientation(), Qt::Horizontal);
  EXPECT_TRUE(w.progressBar.isBorderless());

  // The browse button carries the same tooltip text as the start button; the test expects exactly
  // that.
  EXPECT_EQ(w.btnBrowse.toolTip(), QStringLiteral("一键开始下载"));
  EXPECT_EQ(w.btnStart.toolTip(), QStringLiteral("一键开始下载"));
  EXPECT_EQ(w.btnClose.toolTip(), QStringLiteral("关闭本程序"));
  EXPECT_EQ(w.btnMinimize.toolTip(), QStringLiteral("最小化"));
  EXPECT_FALSE(w.btnMusic.picture().isEmpty());  // picture 507

  // All three timers are inactive after start-up. The tick test starts one by giving it an
  // interval.
  for (rg_timer* t : {&w.timerExtract, &w.timerAria2, &w.timerHttp}) EXPECT_FALSE(t->isActive());

  // These ids match the picture numbers written by the resource tool: 507 music on, 510 music off,
  // 501 pressed.
  EXPECT_EQ(w.musicOnImageId, 507);
  EXPECT_EQ(w.musicOffImageId, 510);
  EXPECT_EQ(w.pressedImageId, 501);
  EXPECT_EQ(w.aria2Ready, 0);
  EXPECT_EQ(w.sevenZipReady, 0);
  // The HTTP engine's completion event has no handler bound right after start-up.
  EXPECT_FALSE(w.httpEngine.onWebAccessFinished.isBound());
  // The created handler started the start-up thread once.
  ASSERT_TRUE(waitUntil([&] { return w.workerRuns.load() == 1; }));
}

TEST_F(WindowFixture, ClicksReachTheirHandlersWithTheirSenders) {
  WatchedWindow& w = *window;
  // The browse and music buttons start hidden and the start button disabled, so they are changed
  // first. Click sounds are turned off so that no audio plays during the test.
  w.btnBrowse.setVisible(true);
  w.btnStart.setEnabled(true);
  w.btnMusic.setVisible(true);
  w.btnBrowse.setClickSound(false);
  w.btnStart.setClickSound(false);
  QTest::mouseClick(w.btnBrowse.widget(), Qt::LeftButton);
  QTest::mouseClick(w.btnStart.widget(), Qt::LeftButton);
  ASSERT_EQ(w.startClicks.size(), 2u);
  EXPECT_EQ(w.startClicks[0].first, &w.btnBrowse);
  EXPECT_EQ(w.startClicks[1].first, &w.btnStart);
  // A click on the browse button passes 0 as its extra value.
  EXPECT_EQ(w.startClicks[0].second, 0);

  // Each title button is clicked at (16, 16), the centre of its 32 x 32 area.
  for (rg_TuXingAnNiu* b : {&w.btnClose, &w.btnMinimize, &w.btnMusic})
    QTest::mouseClick(b->widget(), Qt::LeftButton, {}, QPoint(16, 16));
  EXPECT_EQ(w.titleClicks, (std::vector<const void*>{&w.btnClose, &w.btnMinimize, &w.btnMusic}));

  auto* combo = static_cast<QComboBox*>(w.comboLine.widget());
  w.comboLine.setVisible(true);
  w.comboLine.addItem(QStringLiteral("线路一"));
  // Emitting activated directly stands for a user's choice without opening the popup list.
  emit combo->activated(0);
  EXPECT_EQ(w.lineChanges, (std::vector<const void*>{&w.comboLine}));

  // A disabled start button does not click.
  w.btnStart.setEnabled(false);
  // Once disabled again, the start button takes the click without calling its handler, so the
  // count stays at 2.
  QTest::mouseClick(w.btnStart.widget(), Qt::LeftButton);
  EXPECT_EQ(w.startClicks.size(), 2u);
}

TEST_F(WindowFixture, PressAndDragOnTheBackgroundOrALabelMovesTheWindow) {
  QWidget* form = window->widget();
  const QPoint start = form->pos();
  sendDrag(form, QPoint(100, 200), QPoint(40, -30));
  EXPECT_EQ(form->pos(), start + QPoint(40, -30));
  sendDrag(window->lblAria2Caption.widget(), QPoint(10, 8), QPoint(-25, 15));
  // Drags add up: (40, -30) plus (-25, 15) leaves the window at start + (15, -15), so a press on a
  // label drags the window too.
  EXPECT_EQ(form->pos(), start + QPoint(15, -15));
  // A press on a button is a click, not a drag.
  sendDrag(window->btnStart.widget(), QPoint(10, 10), QPoint(50, 50));
  // The drag on the button left the position unchanged.
  EXPECT_EQ(form->pos(), start + QPoint(15, -15));
}

TEST(FormatFileSize, Table) {
  // From the table: below 1024 the plain byte count is shown, and negatives stay bytes. KB are
  // whole and truncated (2047 gives 1KB). MB and GB show up to two decimals (123456789 / 1048576 ≈
  // 117.737 gives 117.74). GB is the largest unit (5 << 40 gives 5120GB). One byte under 1 GiB
  // already shows as 1GB.
  struct Case { int64_t bytes; const char* text; } cases[] = {
      {0, "0Bytes"},
      {1023, "1023Bytes"},
      {1024, "1KB"},
      {1536, "1KB"},
      {2047, "1KB"},
      {1048575, "1023KB"},
      {1048576, "1MB"},
      {1572864, "1.5MB"},
      {123456789, "117.74MB"},
      {1073741823, "1GB"},
      {1610612736, "1.5GB"},
      {5LL << 40, "5120GB"},
      {-1, "-1Bytes"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rg_ZhuChuangKou::formatFileSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST_F(WindowFixture, ProgressEventsStoreTextsThroughTheBindings) {
  WatchedWindow& w = *window;
  // From the cases: the percent text rounds half up to a whole number (45.5 gives 46, 45.49 gives
  // 45). An empty or non-numeric text gives 0, and a leading blank is accepted.
  struct Case { const char* percent; int32_t whole; } aria2Cases[] = {
      {"45.5%", 46}, {"45.49%", 45}, {"100%", 100}, {"", 0}, {"abc", 0}, {" 7.5", 8}};
  for (const auto& c : aria2Cases) {
    // Each event is raised on its own thread, as engine threads do. join() ensures the handler has
    // finished storing before the test reads.
    std::thread([&] {
      w.aria2.onProgress.raise(&w.aria2, QStringLiteral("gid"), QStringLiteral("/f"), 1572864, QStringLiteral("1.5MB"),
                               1024, QStringLiteral("2.5MB/S"), QString::fromUtf8(c.percent), QStringLiteral("正在下载"),
                               QStringLiteral("0:0:1"), 0, QStringLiteral("http://x/"));
    }).join();
    // The stored texts and percent are read under progressLock, the same lock the handlers store
    // under.
    std::lock_guard lock(w.progressLock);
    EXPECT_EQ(w.downloadPercent, c.whole) << c.percent;
    EXPECT_EQ(w.speedText, QStringLiteral("下载速度：2.5MB/S"));
    // The downloaded count 1024 is formatted by formatFileSize as 1KB, and the size 1572864 as
    // 1.5MB.
    EXPECT_EQ(w.downloadedText, QStringLiteral("已下大小：1KB"));
    EXPECT_EQ(w.fileSizeText, QStringLiteral("文件大小：1.5MB"));
  }

  // The HTTP percent is received * 100 / total, rounded: 1 of 3 gives 33, and 1 of 200 (0.5) gives
  // 1. The HTTP engine reports no speed, so the speed label shows a fixed "cannot compute" text.
  struct HttpCase { int64_t total, received; int32_t whole; } httpCases[] = {{3, 1, 33}, {3, 3, 100}, {200, 1, 1}};
  for (const auto& c : httpCases) {
    std::thread([&] {
      w.httpEngine.onDownloadProgress.raise(&w.httpEngine, nullptr, QStringLiteral("http://x/"), c.total, c.received);
    }).join();
    std::lock_guard lock(w.progressLock);
    EXPECT_EQ(w.downloadPercent, c.whole) << c.received << "/" << c.total;
    EXPECT_EQ(w.speedText, QStringLiteral("下载速度：无法计算"));
  }

  std::thread([&] {
    // 42 is the percent, 3 MiB the total and 1 MiB the part extracted so far; 87 is the
    // compression ratio.
    w.extractor.onProgress.raise(&w.extractor, QStringLiteral("a.bin"), 42, 1048576 * 3, 1048576, 87);
  }).join();
  std::lock_guard lock(w.progressLock);
  EXPECT_EQ(w.ratioText, QStringLiteral("压缩比：87%"));
  EXPECT_EQ(w.extractedText, QStringLiteral("已解压：1MB"));
  EXPECT_EQ(w.totalSizeText, QStringLiteral("总大小：3MB"));
  EXPECT_EQ(w.extractPercentText, QStringLiteral("解压进度：42%"));
  EXPECT_EQ(w.extractPercent, 42);
}

TEST_F(WindowFixture, ATimerTickShowsOneGroupOnly) {
  WatchedWindow& w = *window;
  // Direct calls store both groups without showing them. Each tick below then shows only the group
  // its sending timer belongs to.
  w.onHttpProgress(4096, 1024);
  w.onExtractProgress(60, 2048, 1024, 35);

  // The extract group reuses the download labels: ratio in the speed label, extracted bytes in the
  // downloaded label, total in the size label. 2048 shows as 2KB and 1024 as 1KB.
  w.onTimerTick(&w.timerExtract);
  EXPECT_EQ(labelText(w.lblSpeed), QStringLiteral("压缩比：35%"));
  EXPECT_EQ(labelText(w.lblDownloaded), QStringLiteral("已解压：1KB"));
  EXPECT_EQ(labelText(w.lblFileSize), QStringLiteral("总大小：2KB"));
  EXPECT_EQ(labelText(w.lblPercent), QStringLiteral("解压进度：60%"));
  EXPECT_EQ(w.progressBar.position(), 60);

  // The HTTP group shows 1024 of 4096 as 25%, on both the label and the bar.
  w.onTimerTick(&w.timerHttp);
  EXPECT_EQ(labelText(w.lblSpeed), QStringLiteral("下载速度：无法计算"));
  EXPECT_EQ(labelText(w.lblDownloaded), QStringLiteral("已下大小：1KB"));
  EXPECT_EQ(labelText(w.lblFileSize), QStringLiteral("文件大小：4KB"));
  EXPECT_EQ(labelText(w.lblPercent), QStringLiteral("下载进度：25%"));
  EXPECT_EQ(w.progressBar.position(), 25);

  // Percentages outside 0..100 leave the bar at its ends.
  w.onHttpProgress(100, 250);
  // The Aria2 timer shows the download group, whose percent the HTTP call just set to 250. The
  // label shows 250% while the bar stops at 100.
  w.onTimerTick(&w.timerAria2);
  EXPECT_EQ(w.progressBar.position(), 100);
  EXPECT_EQ(labelText(w.lblPercent), QStringLiteral("下载进度：250%"));
  // A negative percent puts the bar at 0.
  w.onExtractProgress(-3, 10, 1, 0);
  w.onTimerTick(&w.timerExtract);
  EXPECT_EQ(w.progressBar.position(), 0);

  // A running refresh timer delivers ticks with itself as the sender.
  w.ticks.clear();
  // The interval is set from another thread; a non-zero interval starts the timer.
  std::thread([&] { w.timerAria2.setInterval(50); }).join();
  ASSERT_TRUE(waitUntil([&] { return !w.ticks.empty(); }, 3000));
  EXPECT_EQ(w.ticks.front(), &w.timerAria2);
  // An interval of 0 stops the timer again, so no tick arrives after the test.
  w.timerAria2.setInterval(0);
}

// Counters outlive the window they watch.
namespace {
// These are globals rather than members because the test reads them after the window has been
// deleted.
std::atomic<int> gProgressCalls{0};
std::atomic<bool> gInFlight{false};
std::atomic<bool> gRaisersDone{false};
std::atomic<bool> gHandlerReturned{false};
std::atomic<bool> gReadDuringDestruction{false};

// The first HTTP progress call holds on until the raisers finish (at most 5 s), waits 50 ms more,
// reads a label and only then passes on. Aria2 progress is only counted.
class SlowWindow : public WatchedWindow {
 public:
  int onHttpProgress(int64_t total, int64_t received) override {
    const int call = ++gProgressCalls;
    if (call == 1) {
      gInFlight = true;
      // Stay in flight until the other raisers have tried during the destruction.
      for (int i = 0; i < 500 && !gRaisersDone; ++i) std::this_thread::sleep_for(10ms);
      std::this_thread::sleep_for(50ms);
      // A handler may wait for the UI thread: the destructor keeps serving it meanwhile.
      gReadDuringDestruction = lblAria2Caption.text() == QStringLiteral("Aria2状态：");
      gHandlerReturned = true;
    }
    return rg_ZhuChuangKou::onHttpProgress(total, received);
  }
  int onAria2Progress(int64_t, int64_t, const QString&, const QString&) override {
    ++gProgressCalls;
    return 0;
  }
};
}  // namespace

TEST(WindowDestruction, WaitsForTheCallInFlightAndDeliversNoneAfterwards) {
  // A raw new lets the test choose the moment of deletion.
  auto* window = new SlowWindow;
  ASSERT_TRUE(window->create());
  QCoreApplication::processEvents();

  // This first raise enters onHttpProgress and blocks there; it is the call in flight.
  std::thread inFlight([window] {
    window->httpEngine.onDownloadProgress.raise(&window->httpEngine, nullptr, QString(), 100, 50);
  });
  // Destruction starts only once the handler is known to be running.
  ASSERT_TRUE(waitUntil([] { return gInFlight.load(); }));

  // The shared_ptr copy keeps the event object alive after the window is gone, so the raisers can
  // keep polling its gate.
  std::shared_ptr<qv::EventObject> object = window->eventObject;
  std::thread raisers([window, object] {
    // Raise once the destruction has closed the window's event object.
    for (int i = 0; i < 5000 && object->gate().isOpen(); ++i) std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 50; ++i) {
      // Fifty rounds of both events are raised after the gate has closed. None may reach a
      // handler, so the count must stay at 1.
      window->aria2.onProgress.raise(&window->aria2, QString(), QString(), 1, QString(), 1, QString(),
                                     QStringLiteral("1%"), QString(), QString(), 0, QString());
      window->httpEngine.onDownloadProgress.raise(&window->httpEngine, nullptr, QString(), 100, 60);
      std::this_thread::sleep_for(1ms);
    }
    gRaisersDone = true;
  });

  // The destructor runs on the test thread and must not return before the blocked handler does.
  delete window;  // must wait for the call in flight
  EXPECT_TRUE(gHandlerReturned.load()) << "the destructor returned while a handler call was in flight";
  EXPECT_TRUE(gReadDuringDestruction.load());
  // Only the first, in-flight call may have been counted.
  EXPECT_EQ(gProgressCalls.load(), 1) << "events were delivered during or after the destruction";
  raisers.join();
  inFlight.join();
}

TEST(WindowResources, PicturesOfTheControlSizesClickSoundAndTheSevenZipLibrary) {
  // The expected sizes match the control sizes that the resource tool draws each picture at.
  struct Case { int id; QSize size; } cases[] = {
      {500, {70, 26}}, {501, {128, 48}}, {502, {70, 26}}, {503, {32, 32}}, {504, {32, 32}}, {505, {32, 32}},
      {506, {32, 32}}, {507, {32, 32}}, {508, {128, 48}}, {509, {128, 48}}, {510, {32, 32}},
  };
  for (const auto& c : cases) {
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(qv::ui::resourceBytes(c.id), "PNG")) << c.id;
    EXPECT_EQ(picture.size(), c.size) << c.id;
  }
  // The music on and off pictures must differ.
  EXPECT_NE(qv::ui::resourceBytes(507), qv::ui::resourceBytes(510));  // music on and off differ

  qv::ui::PcmSound click;
  EXPECT_TRUE(qv::ui::isWave(qv::ui::resourceBytes(QStringLiteral("click.wav"))));
  // click.wav must be recognised as a wave file and decode to a non-empty PCM buffer.
  ASSERT_TRUE(qv::ui::decodeWave(qv::ui::resourceBytes(QStringLiteral("click.wav")), click));
  EXPECT_GT(click.data.size(), 0);

  const QByteArray library = qv::sevenZipLibraryResource();
  EXPECT_TRUE(library.startsWith("\x7f" "ELF"));
  // Resource 511 holds the same bytes as the carried 7-Zip library, which is an ELF file.
  EXPECT_EQ(qv::ui::resourceBytes(511), library);
}
