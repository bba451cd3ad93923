#pragma once
// The program's only window: a frameless 720 x 506 form with the background picture, the
// title buttons, the folder box, the line list, the start button, the progress and status
// rows. It owns everything the download-and-install flow needs: timers, the sound player,
// the start-up thread, the aria2 wrapper, the HTTP engine and the archive extractor.
//
// Threads: UI handlers and onWindowCreated run on the UI thread; startupWorker on the
// start-up thread; the engine handlers on the engines' threads. The progress handlers only
// store into the members from fileSizeText to extractPercentText under progressLock; the
// refresh timers copy them into the controls on the UI thread.
#include <cstdint>
#include <memory>
#include <mutex>

#include <QString>

#include "aria2_wrapper.h"
#include "archive_extractor.h"
#include "combo_box.h"
#include "edit_box.h"
#include "event.h"
#include "exe_tail.h"
#include "form.h"
#include "http_engine.h"
#include "image_button.h"
#include "label.h"
#include "picture_button.h"
#include "progress_bar.h"
#include "sound_player.h"
#include "thread.h"
#include "timer.h"

class rg_ZhuChuangKou : public rg_form {
 public:
  rg_ZhuChuangKou();
  ~rg_ZhuChuangKou() override;

  // Design size of the client area.
  int designWidth() const override;   // 720
  int designHeight() const override;  // 506
  // Binds the UI events, then creates the controls in declared order (inside create()).
  void layoutControls() override;
  virtual void bindControlEvents();

  // The form's created event: disables the start button, moves the status row to y = 490,
  // initialises libcurl a second time and starts the start-up thread.
  virtual int onWindowCreated();

  // The handlers are virtual so tests can watch them; the program never overrides them.
  // Start-up worker (start-up thread).
  virtual int startupWorker();
  // Browse and start buttons (UI thread); told apart by the sender.
  virtual int onStartDownload(const void* sender, intptr_t extra);
  // Progress handlers (engine threads): store texts and percentages only.
  virtual int onAria2Progress(int64_t totalLength, int64_t completedLength, const QString& speedText,
                      const QString& percentText);
  virtual int onHttpProgress(int64_t total, int64_t received);
  virtual int onExtractProgress(int32_t percent, int64_t total, int64_t done, int32_t ratio);
  // Refresh timers' tick (UI thread); the sender tells which group to show.
  virtual int onTimerTick(const void* sender);
  // Finished handlers (engine threads).
  virtual int onAria2Finished(const QString& filePath, const QString& percentText, const QString& statusText,
                      const QString& errorText);
  // failureText: the engine's words for a download that did not arrive whole (empty when it did).
  virtual int onHttpFinished(const rg_WangLaoXiaZaiXiangYingLei& result, const QString& failureText);
  virtual int onExtractFinished(const void* sender, intptr_t extra, const QString& archivePath, int32_t percent);
  // Title buttons and line list (UI thread).
  virtual int onTitleButton(const void* sender);
  virtual int onLineChanged(const void* sender);
  // Body of the line-switch thread that onLineChanged starts.
  virtual void resolveChosenLine();

  // Size text of the progress labels: "Bytes" below 1024, whole "KB", then "MB" and "GB"
  // with at most two decimals.
  static QString formatFileSize(int64_t bytes);

  // Sets the download figures to zero (0 bytes, 0 %) with the speed text of the engine that is
  // about to run: the row is filled before it is first shown.
  void clearDownloadFigures(bool aria2Engine);
  // Copies the download figures into the progress row and the bar on the UI thread, as a tick of
  // timerAria2 or timerHttp does; for the moments no tick may come first (the row about to be
  // shown, a download that ends before the first tick). Callable from any thread.
  void showDownloadFigures();

  // Members in declared order.
  rg_ChaoJiAnNiu btnBrowse;              // 1
  rg_TuXingAnNiu btnClose;               // 2
  rg_TuXingAnNiu btnMinimize;            // 3
  rg_TuXingAnNiu btnMusic;               // 4
  rg_ChaoJiAnNiu btnStart;               // 5
  rg_process_bar progressBar;            // 6
  rg_label lblFileSize;                  // 7
  rg_label lblDownloaded;                // 8
  rg_label lblSpeed;                     // 9
  rg_label lblState;                     // 10
  rg_label lblAria2Caption;              // 11
  rg_label lblMessage;                   // 12
  rg_label lblAria2Status;               // 13
  rg_label lblHttpStatus;                // 14
  rg_label lblHttpCaption;               // 15
  rg_label lblOtherCaption;              // 16
  rg_label lblOtherStatus;               // 17
  rg_label lblPercent;                   // 18
  rg_edit_box editPath;                  // 19
  rg_timer timerExtract;                 // 20
  rg_combo_box comboLine;                // 21
  rg_timer timerAria2;                   // 22
  rg_timer timerHttp;                    // 23
  rg_ShengYinBoFangQi soundPlayer;       // 24
  int32_t musicOnImageId = 0;            // 25
  int32_t musicOffImageId = 0;           // 26
  rg_XianChengLei startupThread;         // 27
  int32_t pressedImageId = 0;            // 28
  rg_n1013 aria2;                        // 29
  int32_t aria2Ready = 0;                // 30
  rg_GaoBingFaWangLaoFangWenLei httpEngine;  // 31
  int32_t sevenZipReady = 0;             // 32
  rg_EXEZiYuan exeRes;                   // 33
  QString downloadDir;                   // 34
  rg_WenJianJieYaLei_n extractor;        // 35
  int32_t extractOk = 0;                 // 36
  QString installDir;                    // 37
  // 38 to 47: left by the engine threads for the refresh timers, guarded by progressLock.
  QString fileSizeText;                  // 38
  QString downloadedText;                // 39
  QString speedText;                     // 40
  QString httpPercentText;               // 41
  int32_t downloadPercent = 0;           // 42
  QString ratioText;                     // 43
  QString extractedText;                 // 44
  QString totalSizeText;                 // 45
  int32_t extractPercent = 0;            // 46
  QString extractPercentText;            // 47

  // The lock over members 38 to 47. Never held while a control is touched.
  mutable std::mutex progressLock;
  // The one event object of every handler binding of this window (target = the window).
  std::shared_ptr<qv::EventObject> eventObject;

  // Moves the status row (the captions, indicators and the message line) to y, keeping x
  // and size, in the order the window has always used.
  void moveStatusRow(int y);

 private:
  // What one refresh puts into the progress row and the bar.
  struct ProgressRow {
    QString speed, downloaded, size, percent;
    int32_t position = 0;
  };
  ProgressRow downloadRow() const;
  ProgressRow extractRow() const;
  void showRow(const ProgressRow& row);
  // Stores the figures of an aria2 event (progress, and finished: a fast download may end
  // before any progress event).
  void storeAria2Figures(int64_t totalLength, int64_t completedLength, const QString& speed, const QString& percent);
  // Stores one set of download figures: the speed line as it is shown, sizes in bytes, whole percent.
  void storeDownloadFigures(const QString& speedLine, int64_t total, int64_t received, int32_t percent);

  void bindMemberEvents();
};
