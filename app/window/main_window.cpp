/*
 * Builds the main window and wires its events. The constructor binds the worker and engine events,
 * which creates eventObject; layoutControls binds the control events through that same object,
 * then positions and creates every control. onWindowCreated starts the start-up thread. Every
 * handler reaches the window by casting the event context's target back to rg_ZhuChuangKou. The
 * destructor closes eventObject's gate before the members are destroyed, so no handler runs on a
 * window that is being torn down.
 */
#include "main_window.h"

#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>

#include <curl/curl.h>

#include "resources.h"
#include "ui_thread.h"

namespace {

// Label colours (COLORREF) of the control table.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kIndicatorGreen = 0x2EB613;

const QString kFont11 = QStringLiteral("微软雅黑, 11, 0, 0, 0, 0, 0");
const QString kFont10 = QStringLiteral("微软雅黑, 10, 0, 0, 0, 0, 0");
const QString kFont9 = QStringLiteral("微软雅黑, 9, 0, 0, 0, 0, 0");

// Sets only properties; the caller calls create afterwards with the control's id.
void setUpLabel(rg_label& label, int x, int y, int w, int h, const QString& text, const QString& font,
                rg_label::Align align, uint32_t color, bool visible) {
  label.setGeometry(x, y, w, h);
  label.setText(text);
  label.setFontSpec(font);
  label.setAlignment(align);
  label.setTextColor(color);
  label.setVisible(visible);
}

QByteArray picture(int id) { return qv::ui::resourceBytes(id); }

}  // namespace

// bindMemberEvents must run first, because it creates the eventObject that every later bind uses.
// Image 507 is btnMusic's starting picture in layoutControls, and 501 is the third picture of the
// browse and start buttons.
rg_ZhuChuangKou::rg_ZhuChuangKou() {
  bindMemberEvents();
  musicOnImageId = 507;
  musicOffImageId = 510;
  pressedImageId = 501;
  aria2Ready = 0;
  sevenZipReady = 0;
  extractOk = 0;
  downloadPercent = 0;
  extractPercent = 0;
  setFrameless(true);
  setDragByClientArea(true);
  soundPlayer.setLoop(true);  // background music starts over at its end
}

// Marking first means raises that arrive from here on reach no handler, so only calls already in
// flight remain to wait for.
rg_ZhuChuangKou::~rg_ZhuChuangKou() {
  markBeingDestroyed();
  // Wait for a handler call in flight; later raises reach nothing. A handler may be waiting
  // for the UI thread itself (a control call), so keep serving queued calls meanwhile.
  if (eventObject) {
    // Events can only be pumped on the UI thread while an application exists. Each round waits up
    // to 5 ms for the gate, then serves queued calls without user input, so no new click starts a
    // handler meanwhile.
    if (qv::ui::onUiThread() && QCoreApplication::instance()) {
      while (!eventObject->gate().closeFor(std::chrono::milliseconds(5)))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Off the UI thread, or without an application, this is where any wait happens.
    eventObject->detach();  // returns at once when the gate is already idle
    eventObject.reset();
  }
  // The members go next, in reverse declared order (engines and threads stop there).
}

// The design size matches the layout: the progress bar spans the full 720 width, and the figure
// labels at y 482, 24 high, reach the 506 bottom edge.
int rg_ZhuChuangKou::designWidth() const { return 720; }
int rg_ZhuChuangKou::designHeight() const { return 506; }

void rg_ZhuChuangKou::bindMemberEvents() {
  eventObject = qv::EventObject::create(this);
  // The cast holds because eventObject was created with this window as its target.
  auto self = [](const qv::EventContext& ctx) { return static_cast<rg_ZhuChuangKou*>(ctx.target); };

  // startupWorker runs through startupThread's run event, not on the UI thread.
  startupThread.onRun.bind(eventObject, [self](const qv::EventContext& ctx) { return self(ctx)->startupWorker(); });

  // Of aria2's progress arguments, only the total, completed, speed and percent reach the window.
  aria2.onProgress.bind(eventObject,
                        [self](const qv::EventContext& ctx, const QString& /*id*/, const QString& /*path*/,
                               int64_t total, const QString& /*totalText*/, int64_t completed,
                               const QString& speed, const QString& percent, const QString& /*status*/,
                               const QString& /*remaining*/, int32_t /*tag*/, const QString& /*url*/) {
                          return self(ctx)->onAria2Progress(total, completed, speed, percent);
                        });
  aria2.onFinished.bind(eventObject,
                        [self](const qv::EventContext& ctx, const QString& /*id*/, const QString& path,
                               int64_t total, const QString& /*totalText*/, int64_t completed,
                               const QString& speed, const QString& percent, const QString& status,
                               const QString& /*remaining*/, int32_t /*tag*/, const QString& error,
                               const QString& /*url*/) {
                          // A download can end before its first progress event: the end's own
                          // figures are what the row shows from now on.
                          self(ctx)->storeAria2Figures(total, completed, speed, percent);
                          return self(ctx)->onAria2Finished(path, percent, status, error);
                        });
  httpEngine.onDownloadProgress.bind(
      eventObject, [self](const qv::EventContext& ctx, rg_CurlChuanShuLei* /*transfer*/, const QString& /*url*/,
                          int64_t total, int64_t received) { return self(ctx)->onHttpProgress(total, received); });
  httpEngine.onDownloadFinished.bind(
      eventObject, [self](const qv::EventContext& ctx, rg_CurlChuanShuLei* transfer, const QString& /*url*/,
                          const rg_WangLaoXiaZaiXiangYingLei& result) {
        // A null transfer passes an empty failure text.
        return self(ctx)->onHttpFinished(result, transfer ? transfer->failureText : QString());
      });
  // The HTTP engine's web-access-finished event stays unbound.
  extractor.onProgress.bind(eventObject, [self](const qv::EventContext& ctx, QString /*currentFile*/, int32_t percent,
                                                int64_t total, int64_t done, int32_t ratio) {
    return self(ctx)->onExtractProgress(percent, total, done, ratio);
  });
  extractor.onFinished.bind(eventObject, [self](const qv::EventContext& ctx, QString archivePath, int32_t percent) {
    return self(ctx)->onExtractFinished(ctx.sender, ctx.extra, archivePath, percent);
  });
}

// Called from layoutControls, after the constructor has created eventObject.
void rg_ZhuChuangKou::bindControlEvents() {
  auto self = [](const qv::EventContext& ctx) { return static_cast<rg_ZhuChuangKou*>(ctx.target); };
  auto startDownload = [self](const qv::EventContext& ctx) { return self(ctx)->onStartDownload(ctx.sender, ctx.extra); };
  auto titleButton = [self](const qv::EventContext& ctx) { return self(ctx)->onTitleButton(ctx.sender); };
  auto timerTick = [self](const qv::EventContext& ctx) { return self(ctx)->onTimerTick(ctx.sender); };

  onCreated.bind(eventObject, [self](const qv::EventContext& ctx) { return self(ctx)->onWindowCreated(); });
  // Browse and start share onStartDownload, which tells them apart by sender; the three title
  // buttons share onTitleButton, and the three timers share onTimerTick in the same way.
  btnBrowse.onClick.bind(eventObject, startDownload);
  btnClose.onClick.bind(eventObject, titleButton);
  btnMinimize.onClick.bind(eventObject, titleButton);
  btnMusic.onClick.bind(eventObject, titleButton);
  btnStart.onClick.bind(eventObject, startDownload);
  timerExtract.onTick.bind(eventObject, timerTick);
  comboLine.onSelectionChanged.bind(eventObject,
                                    [self](const qv::EventContext& ctx) { return self(ctx)->onLineChanged(ctx.sender); });
  timerAria2.onTick.bind(eventObject, timerTick);
  timerHttp.onTick.bind(eventObject, timerTick);
}

// Each control is created with its own id, 101 to 123, in the order shown; events are bound first,
// so handlers are in place before any control exists.
void rg_ZhuChuangKou::layoutControls() {
  bindControlEvents();
  QWidget* form = widget();
  using Align = rg_label::Align;

  btnBrowse.setGeometry(466, 363, 70, 24);
  btnBrowse.setPictures(picture(502), picture(500), picture(501));
  btnBrowse.setToolTip(QStringLiteral("一键开始下载"));
  // Hidden until startupWorker shows it, together with the folder hint.
  btnBrowse.setVisible(false);
  btnBrowse.create(form, 101);

  btnClose.setGeometry(688, 0, 32, 32);
  btnClose.setPictures(picture(503), picture(504));
  btnClose.create(form, 102);
  btnClose.setToolTip(QStringLiteral("关闭本程序"));

  btnMinimize.setGeometry(656, 0, 32, 32);
  btnMinimize.setPictures(picture(505), picture(506));
  btnMinimize.create(form, 103);
  btnMinimize.setToolTip(QStringLiteral("最小化"));

  btnMusic.setGeometry(624, 0, 32, 32);
  // Only one picture is given; onTitleButton swaps between the on and off pictures when clicked.
  btnMusic.setPictures(picture(507), QByteArray());
  btnMusic.setVisible(false);
  btnMusic.create(form, 104);

  // Visible but disabled by onWindowCreated until a download line resolves.
  btnStart.setGeometry(296, 391, 128, 48);
  btnStart.setPictures(picture(509), picture(508), picture(501));
  btnStart.setToolTip(QStringLiteral("一键开始下载"));
  btnStart.create(form, 105);

  progressBar.setGeometry(0, 458, 720, 24);
  progressBar.setRange(0, 100);
  // Range 0 to 100 matches the percent figures; the bar stays hidden until a download starts.
  progressBar.setPosition(50);
  progressBar.setBorderless(true);
  progressBar.setVisible(false);
  progressBar.create(form, 106);

  // The figure labels hold placeholder texts and stay hidden; onStartDownload clears them before
  // showing the row.
  setUpLabel(lblFileSize, 0, 482, 150, 24, QStringLiteral("文件大小：100.00GB"), kFont11, Align::Centre, kBlack, false);
  lblFileSize.create(form, 107);
  setUpLabel(lblDownloaded, 150, 482, 150, 24, QStringLiteral("已下大小：100.00GB"), kFont11, Align::Centre, kBlack, false);
  lblDownloaded.create(form, 108);
  setUpLabel(lblSpeed, 300, 482, 170, 24, QStringLiteral("下载速度：100.00MB"), kFont11, Align::Centre, kBlack, false);
  lblSpeed.create(form, 109);
  setUpLabel(lblState, 599, 482, 121, 24, QStringLiteral("当前状态：下载中"), kFont10, Align::Centre, kBlack, false);
  lblState.create(form, 110);
  // The status row starts at y 442; onWindowCreated moves it to 490, and onStartDownload moves it
  // back to 442.
  setUpLabel(lblAria2Caption, 0, 442, 65, 16, QStringLiteral("Aria2状态："), kFont10, Align::Left, kBlack, true);
  lblAria2Caption.create(form, 111);
  setUpLabel(lblMessage, 274, 442, 446, 16, QString(), kFont9, Align::Centre, kBlack, true);
  lblMessage.create(form, 112);
  setUpLabel(lblAria2Status, 65, 442, 20, 16, QString(), kFont10, Align::Left, kIndicatorGreen, true);
  lblAria2Status.create(form, 113);
  setUpLabel(lblHttpStatus, 169, 442, 20, 16, QString(), kFont10, Align::Left, kIndicatorGreen, true);
  lblHttpStatus.create(form, 114);
  setUpLabel(lblHttpCaption, 85, 442, 84, 16, QStringLiteral("HTTP2.0状态："), kFont10, Align::Left, kBlack, true);
  lblHttpCaption.create(form, 115);
  setUpLabel(lblOtherCaption, 189, 442, 65, 16, QStringLiteral(" 其他状态："), kFont10, Align::Left, kBlack, true);
  lblOtherCaption.create(form, 116);
  setUpLabel(lblOtherStatus, 254, 442, 20, 16, QString(), kFont10, Align::Left, kIndicatorGreen, true);
  lblOtherStatus.create(form, 117);
  setUpLabel(lblPercent, 470, 482, 129, 24, QStringLiteral("下载进度：100%"), kFont11, Align::Centre, kBlack, false);
  lblPercent.create(form, 118);

  editPath.setGeometry(185, 363, 280, 24);
  // Read-only and disabled, so the path can only come from the folder hint or the browse dialog.
  editPath.setReadOnly(true);
  editPath.setFontSpec(kFont9);
  editPath.setEnabled(false);
  editPath.create(form, 119);
  editPath.setToolTip(QStringLiteral("这是下载和安装的路径"));

  // The timers get a position like the other controls; their intervals are set only when a
  // download starts.
  timerExtract.setGeometry(584, 264, 26, 26);
  timerExtract.create(form, 120);

  comboLine.setGeometry(274, 335, 175, 24);
  comboLine.setFontSpec(kFont9);
  comboLine.setColors(0xFFFFFF, 0xF19050);
  comboLine.setVisible(false);
  comboLine.create(form, 121);
  comboLine.setCueBanner(QStringLiteral("先选择下载线路才能下载"));
  comboLine.setToolTip(QStringLiteral("请选择一条线路"));

  timerAria2.setGeometry(615, 264, 26, 26);
  timerAria2.create(form, 122);
  timerHttp.setGeometry(647, 264, 26, 26);
  timerHttp.create(form, 123);
}

// Keeps each label's x position and changes only its y.
void rg_ZhuChuangKou::moveStatusRow(int y) {
  for (rg_label* label : {&lblAria2Caption, &lblAria2Status, &lblHttpCaption, &lblHttpStatus, &lblOtherCaption,
                          &lblOtherStatus, &lblAria2Status, &lblMessage})
    label->move(label->geometry().x(), y);
}

// The start button is disabled before the worker starts, so a line that startupWorker enables
// cannot be disabled again here.
int rg_ZhuChuangKou::onWindowCreated() {
  btnStart.setEnabled(false);
  moveStatusRow(490);
  curl_global_init(CURL_GLOBAL_ALL);  // counted beside the load-time initialisation
  startupThread.start();
  return 0;
}
