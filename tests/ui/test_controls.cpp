// The framework's controls, dialogs and thread hand-over, on a real offscreen QApplication.
#include <atomic>
#include <thread>

#include <QBitmap>
#include <QBuffer>
#include <QPainter>
#include <QScreen>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "combo_box.h"
#include "dialogs.h"
#include "form.h"
#include "image_button.h"
#include "label.h"
#include "modal_helper.h"
#include "picture_button.h"
#include "progress_bar.h"
#include "style_util.h"
#include "timer.h"

using namespace qvtest;

namespace {

// Each control gets its geometry and settings before its create call, with the form's widget as
// parent and a distinct number. The tests below rely on these places: the label at (10, 10, 100,
// 20), the button at (10, 100, 70, 24) and the picture's 32 x 32 area at (100, 100).
class TestForm : public rg_form {
 public:
  // The centring test expects the window at ((screen width - 300) / 2, (screen height - 200) / 2).
  int designWidth() const override { return 300; }
  int designHeight() const override { return 200; }
  void layoutControls() override {
    label.setGeometry(10, 10, 100, 20);
    label.setText(QStringLiteral("初始"));
    label.create(widget(), 1);
    bar.setGeometry(10, 40, 200, 10);
    bar.setRange(0, 100);
    bar.create(widget(), 2);
    combo.setGeometry(10, 60, 120, 24);
    combo.setCueBanner(QStringLiteral("先选择"));
    combo.create(widget(), 3);
    timer.create(widget(), 4);
    button.setGeometry(10, 100, 70, 24);
    button.create(widget(), 5);
    picture.setGeometry(100, 100, 32, 32);
    picture.create(widget(), 6);
  }
  rg_label label;
  rg_process_bar bar;
  rg_combo_box combo;
  rg_timer timer;
  rg_ChaoJiAnNiu button;
  rg_TuXingAnNiu picture;
};

// Encodes the image as PNG through a QBuffer opened for writing on the returned byte array; the
// picture button takes these bytes.
QByteArray pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

// The worker makes 200 text writes, one colour write and then a read, all from another thread. The
// read waits for the UI thread and comes after the writes, so it sees the last text, "199".
TEST(Controls, CallsFromAnotherThreadArriveInOrderAndReadsWait) {
  TestForm form;
  ASSERT_TRUE(form.create());
  std::atomic<bool> done{false};
  QString readBack;
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) form.label.setText(QString::number(i));
    // With the low byte as red, 0x0000FF gives QColor(255, 0, 0), the same order the Style test
    // checks.
    form.label.setTextColor(0x0000FF);  // red
    readBack = form.label.text();       // waits for the UI thread, after the writes
    done = true;
  });
  // Wait here, and join only afterwards: the worker's read needs the UI thread, which serves
  // events only inside waitUntil, so joining first would never return.
  ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(readBack, QStringLiteral("199"));
  auto* label = static_cast<QLabel*>(form.label.widget());
  EXPECT_EQ(label->text(), QStringLiteral("199"));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

// Visibility, enabled state and tooltip are set while the label has no widget; after form.create()
// its widget must carry all three and the geometry from layoutControls.
TEST(Controls, PropertiesStoredBeforeCreationApplyAtCreation) {
  TestForm form;
  form.label.setVisible(false);
  form.label.setEnabled(false);
  form.label.setToolTip(QStringLiteral("提示"));
  ASSERT_TRUE(form.create());
  QWidget* w = form.label.widget();
  EXPECT_TRUE(w->isHidden());
  EXPECT_FALSE(w->isEnabled());
  EXPECT_EQ(w->toolTip(), QStringLiteral("提示"));
  EXPECT_EQ(w->geometry(), QRect(10, 10, 100, 20));
  // Moving keeps the size: 100 x 20 at the new corner (10, 90).
  form.label.move(10, 90);
  EXPECT_EQ(form.label.geometry(), QRect(10, 90, 100, 20));
}

TEST(Controls, ProgressBarClampsToItsRange) {
  TestForm form;
  ASSERT_TRUE(form.create());
  // With setRange(0, 100), 150 is shown as 100 and -5 as 0; the bounds themselves pass unchanged.
  struct Case { int in, shown; } cases[] = {{50, 50}, {150, 100}, {-5, 0}, {100, 100}, {0, 0}};
  for (const auto& c : cases) {
    form.bar.setPosition(c.in);
    EXPECT_EQ(form.bar.position(), c.shown) << c.in;
  }
}

// Adding items selects nothing (index -1) and raises no event. Setting index 1 and then emitting
// activated(1) together raise exactly one event, whose sender is the combo object, not its
// QComboBox.
TEST(Controls, ComboAddingSelectsNothingAndUserChoiceRaisesWithSender) {
  TestForm form;
  ASSERT_TRUE(form.create());
  // Handlers are bound to this target; each one returns 0.
  auto target = qv::EventObject::create(&form);
  std::vector<const void*> senders;
  form.combo.onSelectionChanged.bind(target, [&](const qv::EventContext& ctx) {
    senders.push_back(ctx.sender);
    return 0;
  });
  form.combo.addItem(QStringLiteral("线路一"));
  form.combo.addItem(QStringLiteral("线路二"));
  EXPECT_EQ(form.combo.currentIndex(), -1);
  EXPECT_EQ(form.combo.items(), QStringList({QStringLiteral("线路一"), QStringLiteral("线路二")}));
  EXPECT_EQ(form.combo.cueBanner(), QStringLiteral("先选择"));
  EXPECT_TRUE(senders.empty());
  auto* combo = static_cast<QComboBox*>(form.combo.widget());
  combo->setCurrentIndex(1);
  emit combo->activated(1);  // what a user's pick sends
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], &form.combo);
  EXPECT_EQ(form.combo.currentIndex(), 1);
}

// Setting the interval starts the timer and setting it to zero stops it, both from another thread.
// A stopped timer is shown idle by comparing it with a witness timer.
TEST(Controls, TimerStartsAtIntervalAndStopsAtZeroFromAnyThread) {
  TestForm form;
  ASSERT_TRUE(form.create());
  auto target = qv::EventObject::create(&form);
  std::atomic<int> ticks{0};
  const void* sender = nullptr;
  form.timer.onTick.bind(target, [&](const qv::EventContext& ctx) {
    sender = ctx.sender;
    ++ticks;
    return 0;
  });
  // The thread is joined before the UI thread serves any event, so setInterval from another thread
  // returns without waiting for the UI thread.
  std::thread([&] { form.timer.setInterval(50); }).join();
  // 50 ms ticks: three of them should come well within 3 s.
  ASSERT_TRUE(waitUntil([&] { return ticks >= 3; }, 3000));
  EXPECT_EQ(sender, &form.timer);
  std::thread([&] { form.timer.setInterval(0); }).join();
  // One pass of events delivers the stop, which was queued from the thread, before isActive is
  // read.
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.timer.isActive());
  // A running timer of the same interval on the same loop ticks while the stopped one would.
  const int after = ticks;
  QTimer witness;
  int witnessTicks = 0;
  QObject::connect(&witness, &QTimer::timeout, [&] { ++witnessTicks; });
  witness.start(50);
  // Five witness ticks of 50 ms take at least 250 ms, five intervals in which the stopped timer
  // would have ticked.
  ASSERT_TRUE(waitUntil([&] { return witnessTicks >= 5; }, 10000));
  EXPECT_EQ(ticks, after);
}

// The square is fully opaque and is set before creation, so the picture button has no mask. The
// round picture is set later from another thread; it leaves the corners transparent, so the mask
// holds the centre (16, 16) but not (0, 0).
TEST(Controls, ImageButtonClickRaisesWithSenderAndPictureButtonTakesItsPictureShape) {
  TestForm form;
  QImage round(32, 32, QImage::Format_ARGB32);
  round.fill(Qt::transparent);
  {
    QPainter p(&round);
    p.setBrush(Qt::red);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 32, 32);
  }
  QImage square(32, 32, QImage::Format_ARGB32);
  square.fill(Qt::blue);
  form.picture.setPictures(pngOf(square), QByteArray());
  ASSERT_TRUE(form.create());
  // The click sound is turned off before the simulated click.
  form.button.setClickSound(false);
  auto target = qv::EventObject::create(&form);
  const void* clicked = nullptr;
  form.button.onClick.bind(target, [&](const qv::EventContext& ctx) {
    clicked = ctx.sender;
    return 0;
  }, 7);
  QTest::mouseClick(form.button.widget(), Qt::LeftButton);
  EXPECT_EQ(clicked, &form.button);

  EXPECT_TRUE(form.picture.widget()->mask().isEmpty());  // opaque picture: whole area
  std::thread([&] { form.picture.setPicture(pngOf(round)); }).join();
  // Delivers the picture that was queued from the worker thread before the mask is read.
  QCoreApplication::processEvents();
  const QRegion shape = form.picture.widget()->mask();
  EXPECT_FALSE(shape.isEmpty());
  EXPECT_TRUE(shape.contains(QPoint(16, 16)));
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
}

// The window is centred on the primary screen, and it can be dragged both by its background and
// through a label. The two drags add up: (30, 20) + (-10, 7) = (20, 27).
TEST(Controls, FormIsCentredFramelessAndDraggedByBackgroundAndLabels) {
  TestForm form;
  form.setFrameless(true);
  form.setDragByClientArea(true);
  ASSERT_TRUE(form.create());
  QWidget* w = form.widget();
  EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(w->pos(), QPoint((screen.width() - 300) / 2, (screen.height() - 200) / 2));

  // The press is sent with the left button, the move keeps it held and goes by `by`, and the
  // release ends at the moved position. The events are sent straight to the widget, with global
  // points taken from mapToGlobal.
  auto drag = [&](QWidget* on, QPoint local, QPoint by) {
    const QPoint global = on->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &press);
    QMouseEvent move(QEvent::MouseMove, local + by, global + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(on, &release);
  };
  const QPoint start = w->pos();
  // (250, 180) lies inside the 300 x 200 form but outside every control's geometry.
  drag(w, QPoint(250, 180), QPoint(30, 20));  // background
  EXPECT_EQ(w->pos(), start + QPoint(30, 20));
  drag(form.label.widget(), QPoint(5, 5), QPoint(-10, 7));  // a label
  EXPECT_EQ(w->pos(), start + QPoint(20, 27));
}

// The message box is called from a worker and blocks there until answered. The "\r\n" in the text
// must reach the box as "\n", and the caption must be the title.
TEST(Dialogs, MessageBoxFromAnotherThreadWaitsForTheAnswer) {
  TestForm form;
  ASSERT_TRUE(form.create());
  UnexpectedModalGuard guard;
  struct Case { int buttons; QMessageBox::StandardButton click; int expected; } cases[] = {
      {qv::ui::kMbOkCancel, QMessageBox::Ok, qv::ui::kIdOk},
      {qv::ui::kMbOkCancel, QMessageBox::Cancel, qv::ui::kIdCancel},
      {qv::ui::kMbOk, QMessageBox::Ok, qv::ui::kIdOk},
  };
  // Each round arms answerModal before the worker starts; -1 marks "no answer yet", since the
  // waitUntil below serves the UI thread until the answer changes.
  for (const auto& c : cases) {
    std::atomic<int> answer{-1};
    auto seen = answerModal(clickButton(c.click));
    std::thread worker([&] {
      answer = qv::ui::messageBox(&form, QStringLiteral("第一行\r\n第二行"), QStringLiteral("温馨提示"), c.buttons);
    });
    ASSERT_TRUE(waitUntil([&] { return answer.load() != -1; }));
    worker.join();
    EXPECT_EQ(answer.load(), c.expected);
    EXPECT_TRUE(seen->answered);
    EXPECT_EQ(seen->caption, QStringLiteral("温馨提示"));
    EXPECT_EQ(seen->text, QStringLiteral("第一行\n第二行"));
  }
}

// On the UI thread, messageBox runs the dialog's own loop. The queued call from answerModal runs
// inside that loop, so it must be armed before the call.
TEST(Dialogs, MessageBoxOnTheUiThreadIsAnsweredFromAQueuedCall) {
  TestForm form;
  ASSERT_TRUE(form.create());
  auto seen = answerModal(clickButton(QMessageBox::Cancel));
  EXPECT_EQ(qv::ui::messageBox(&form, QStringLiteral("关闭？"), QStringLiteral("警告"), qv::ui::kMbOkCancel),
            qv::ui::kIdCancel);
  EXPECT_EQ(seen->caption, QStringLiteral("警告"));
}

TEST(Style, ColorRefsAndFontSpecs) {
  // The low byte is red: 0x13 = 19, 0xB6 = 182 green, 0x2E = 46 blue; refFromColor packs them
  // back.
  EXPECT_EQ(qv::ui::colorFromRef(0x2EB613), QColor(19, 182, 46));
  EXPECT_EQ(qv::ui::colorFromRef(0xF19050), QColor(80, 144, 241));
  EXPECT_EQ(qv::ui::refFromColor(QColor(19, 182, 46)), 0x2EB613u);
  // The test expects the first field as family and the second as point size; the third and fifth
  // turn bold and underline on, while the fourth leaves italic off.
  const QFont f = qv::ui::fontFromSpec(QStringLiteral("微软雅黑, 11, 1, 0, 1, 0, 0"));
  EXPECT_EQ(f.families().value(0), QStringLiteral("微软雅黑"));
  EXPECT_EQ(f.pointSize(), 11);
  EXPECT_TRUE(f.bold());
  EXPECT_FALSE(f.italic());
  EXPECT_TRUE(f.underline());
}

TEST(Dialogs, FolderPickerGivesTheChosenFolderOrNothing) {
  TestForm form;
  ASSERT_TRUE(form.create());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString chosen = QDir(dir.path()).absolutePath();
  // Accepting gives the temporary folder's absolute path; rejecting gives a null QString.
  struct Case { bool accept; QString expected; } cases[] = {{true, chosen}, {false, QString()}};
  for (const auto& c : cases) {
    std::atomic<bool> done{false};
    // Starts as "unset", so the reject case proves that pickFolder really returned an empty
    // result.
    QString result = QStringLiteral("unset");
    auto seen = answerModal([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
      if (c.accept) {
        dialog->setDirectory(chosen);
        static_cast<QDialog*>(dialog)->accept();  // public in QDialog, runs QFileDialog::accept
      } else {
        dialog->reject();
      }
    });
    std::thread worker([&] {
      result = qv::ui::pickFolder(&form, QStringLiteral("选择下载和安装的路径"));
      done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seen->caption, QStringLiteral("选择下载和安装的路径"));
    EXPECT_EQ(result, c.expected);
  }
}
