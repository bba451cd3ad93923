#pragma once
// The aria2 engine wrapper: one aria2 session per process, the downloads the program added (four parallel
// lists keyed by the id text), a worker thread that drives the session, and the progress and finished events.
//
// Threads: initEngine runs on the start-up worker, addDownload and the destructor on the UI thread, runLoop,
// the library's download-event callback and both events on the wrapper's own thread. `lock` (recursive) is
// held around every call into the session and every access to the lists; both events are raised with it held.
#include <aria2/aria2.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "aria2_format.h"
#include "aria2_record.h"
#include "byte_stream.h"
#include "event.h"
#include "mutex.h"
#include "thread.h"

// The 32 error messages, one per aria2 error code 1..32, joined by "\r\n".
extern const QString gAria2ErrorTexts;

class rg_n1013;
// The one wrapper of the process; set by the first initEngine. The library's callback reaches it through this.
extern rg_n1013* gAria2Wrapper;

class rg_n1013 {
 public:
  static constexpr const char* kClassName = "Orvik.rg_n1013";

  // Status texts of the lists and events.
  static const QString kStatusDownloading;  // "正在下载"
  static const QString kStatusPaused;       // "暂停下载"
  static const QString kNotInitialised;     // "请先执行初始化"

  // onProgress(id text, file path, total length, total-size text, completed length, speed text, percent text,
  //            status text, remaining-time text, tag, URL)
  using ProgressEvent = qv::Event<const QString&, const QString&, int64_t, const QString&, int64_t,
                                  const QString&, const QString&, const QString&, const QString&, int32_t,
                                  const QString&>;
  // onFinished(id text, file path, total length, total-size text, completed length, speed text, percent text,
  //            status text, remaining-time text, tag, error text, URL)
  using FinishedEvent = qv::Event<const QString&, const QString&, int64_t, const QString&, int64_t,
                                  const QString&, const QString&, const QString&, const QString&, int32_t,
                                  const QString&, const QString&>;

  rg_n1013();
  // Copy-from: shares `lock` and `thread` with the source; event bindings are not copied.
  rg_n1013(const rg_n1013& other);
  rg_n1013& operator=(const rg_n1013& other);
  // Teardown: stops the loop, pauses the listed downloads, stops the thread. The session is left alone.
  ~rg_n1013();

  // Starts the engine with the twelve global options and none of the user's own aria2 configuration; 1 when
  // ready, else 0.
  int32_t initEngine(const QString& userAgent, const QString& peerIdPrefix, const QString& extraText1,
                     const QString& extraText2);

  // Adds a download at the end of the queue and starts the worker thread. Returns the id text, or
  // "请先执行初始化" when the engine is not ready. An address that is not http or https, or a file name that is
  // not a plain name, is refused: nothing is handed to aria2, the zero id's text is returned and onFinished
  // reports the refusal on the wrapper's thread. Every download handed to aria2 ends with exactly one onFinished.
  QString addDownload(const QString& url, const QString& folder, const QString& fileName,
                      const QString& headerText, int32_t continueDownload, int32_t maxConnectionPerServer,
                      int32_t split, int32_t minSplitSizeMB, int32_t deleteExisting);

  int32_t pauseDownload(const QString& gidText);  // 1 when aria2 accepted the pause
  void pauseAll();
  // Stops the loop, pauses the listed downloads and halts the aria2 session's run so that it writes its
  // control files. Waits at most timeoutMs (plus at most one engine step, about a second); 1 when the run
  // ended. The session is not finalised: the run's halt has written what a later start needs, and the halted
  // session stays with the wrapper until the process ends. From the call on, the wrapper raises no more events and
  // adds no downloads.
  int32_t endSession(int32_t timeoutMs);

  void setStatusText(const QString& gidText, const QString& statusText);
  QString getStatusText(const QString& gidText);                // through gAria2Wrapper
  int32_t lookupDownload(const QString& gidText, QString& url);  // tag; url untouched when not listed

  int32_t threadProc();
  int32_t runLoop();
  // The library's download-event callback; works on gAria2Wrapper.
  static int onDownloadEvent(aria2::Session* session, aria2::DownloadEvent event, aria2::A2Gid gid,
                             void* userData);

  int32_t raiseProgress(const QString& gidText, const QString& path, int64_t total, const QString& totalText,
                        int64_t completed, const QString& speedText, const QString& percentText,
                        const QString& statusText, const QString& remainingText, int32_t tag,
                        const QString& url);
  int32_t raiseFinished(const QString& gidText, const QString& path, int64_t total, const QString& totalText,
                        int64_t completed, const QString& speedText, const QString& percentText,
                        const QString& statusText, const QString& remainingText, int32_t tag,
                        const QString& errorText, const QString& url);

  // Object-model companions.
  static std::unique_ptr<rg_n1013> newInstance() { return std::make_unique<rg_n1013>(); }
  std::unique_ptr<rg_n1013> clone() const { return std::make_unique<rg_n1013>(*this); }
  void copyFrom(const rg_n1013& other);
  void reset();
  bool equals(const rg_n1013& other) const { return this == &other; }
  // Members in declared order except options, sessionConfig, lock, thread and the events; the session handle
  // as a 32-bit value. Reading never takes a session handle from a stream.
  void writeTo(qv::ByteWriter& w) const;
  void readFrom(qv::ByteReader& r);

  // Members, in declared order.
  aria2::Session* session = nullptr;
  aria2::KeyVals options;
  aria2::SessionConfig sessionConfig;
  std::atomic<int32_t> libraryReady{0};
  std::atomic<int32_t> threadStarted{0};
  QStringList gids;
  QList<int32_t> tags;
  QStringList urls;
  QStringList statuses;
  std::atomic<int32_t> running{0};
  rg_HuChiSuoLei lock;
  std::shared_ptr<rg_XianChengLei> thread;
  QStringList errorTexts;
  rg_n1342 record;
  int32_t reserved = 0;
  QString extraText1;
  QString extraText2;
  ProgressEvent onProgress;
  FinishedEvent onFinished;

 private:
  struct Refusal {
    QString url;
    QString errorText;
    int code;  // aria2's error code, or 0 when the refusal is the wrapper's own
  };

  void bindThread();
  int findGid(const QString& gidText) const;
  void clearLists();
  void refuse(const QString& url, const QString& errorText, int code);
  void deliverRefusals();
  QString errorTextOf(int code) const;
  // Raises onFinished once per download handed to aria2 (the first call for an id wins) and logs a failure.
  void finish(const QString& gidText, const QString& path, int64_t total, int64_t completed,
              const QString& percentText, const QString& statusText, int32_t tag, int code,
              const QString& errorText, const QString& url);
  void reportVanished();

  std::shared_ptr<qv::EventObject> eventTarget_;
  // Downloads refused before they reached aria2; reported by the wrapper's thread.
  QList<Refusal> refusals_;
  // Downloads handed to aria2 whose finished event is still due: id text -> address.
  QHash<QString, QString> unreported_;
  // Set by endSession: the loop and the library's callback leave the session alone and raise nothing.
  std::atomic<bool> ending_{false};
  // Set under `lock` once endSession has halted the session's run: it takes no more calls.
  bool halted_ = false;
  // The thread inside runLoop, so that endSession can tell a call from one of the events' handlers.
  std::atomic<std::thread::id> loopThread_{};
};
