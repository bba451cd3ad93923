/*
 * Collects every finished and progress event an extractor raises, along with the thread each
 * progress report ran on, so tests can check the values and threads afterwards.
 */
#pragma once
// Records what an extractor's events deliver, and on which thread.
#include <QString>
#include <memory>
#include <thread>
#include <vector>

#include "archive_extractor.h"

namespace archive_test {

struct ProgressReport {
  QString file;
  int32_t percent;
  int64_t total;
  int64_t done;
  int32_t ratio;
  std::thread::id thread;
};

// The handlers capture nothing and reach the recorder through c.target, the pointer given to
// EventObject::create. The recorder therefore has to outlive any event the bound extractor raises.
struct ExtractorRecorder {
  std::vector<std::pair<QString, int32_t>> finished;
  std::vector<ProgressReport> progress;
  // Every progress handler call returns this value; the tests set it to 1 to make extraction stop.
  int32_t progressResult = 0;  // what the progress handler answers
  std::shared_ptr<qv::EventObject> object = qv::EventObject::create(this);

  void bind(rg_WenJianJieYaLei_n& extractor) {
    extractor.onFinished.bind(object, [](const qv::EventContext& c, QString path, int32_t percent) {
      static_cast<ExtractorRecorder*>(c.target)->finished.emplace_back(path, percent);
      return 0;
    });
    extractor.onProgress.bind(object, [](const qv::EventContext& c, QString file, int32_t percent, int64_t total,
                                         int64_t done, int32_t ratio) {
      auto* self = static_cast<ExtractorRecorder*>(c.target);
      // The thread id lets tests check that reports arrive on the thread that called extract.
      self->progress.push_back({file, percent, total, done, ratio, std::this_thread::get_id()});
      return self->progressResult;
    });
  }
};

}  // namespace archive_test
