// Progress values from the library's four callbacks, reports on the caller's thread, and
// cancellation by the progress handler.
#include <QTemporaryDir>
#include <future>

#include "archive_test_support.h"
#include "extractor_recorder.h"

using namespace archive_test;

namespace {

// No report is raised while there is no total or when done is zero. The other four values give
// 250*100/1000 = 25, 333 gives 33 (33.3 cut down), then 50 and 100.
TEST(ArchiveProgress, PercentIsTruncatedAndZeroReportsNothing) {
  rg_WenJianJieYaLei_n extractor;
  ExtractorRecorder recorder;
  recorder.bind(extractor);
  extractor.reportFile(QStringLiteral("game/data.pak"));
  extractor.reportProgress(500);  // no total yet
  extractor.reportTotal(1000);
  for (uint64_t done : {0u, 250u, 333u, 500u, 1000u}) extractor.reportProgress(done);

  ASSERT_EQ(recorder.progress.size(), 4u);
  const int32_t percents[] = {25, 33, 50, 100};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(recorder.progress[i].percent, percents[i]);
    EXPECT_EQ(recorder.progress[i].total, 1000);
    EXPECT_EQ(recorder.progress[i].file, QStringLiteral("game/data.pak"));
    EXPECT_EQ(recorder.progress[i].ratio, 0);  // no ratio reported yet
  }
  EXPECT_EQ(recorder.progress[1].done, 333);
}

// The ratio is packed*100/unpacked: 50/200 gives 25. 7 over 0 is ignored, so 25 stays. 1/3 gives
// 33, truncated.
TEST(ArchiveProgress, RatioIsPackedOverUnpackedAndKeptWhenUnpackedIsZero) {
  rg_WenJianJieYaLei_n extractor;
  ExtractorRecorder recorder;
  recorder.bind(extractor);
  extractor.reportTotal(100);
  extractor.reportRatio(50, 200);
  extractor.reportProgress(10);
  extractor.reportRatio(7, 0);
  extractor.reportProgress(20);
  extractor.reportRatio(1, 3);
  extractor.reportProgress(30);
  ASSERT_EQ(recorder.progress.size(), 3u);
  EXPECT_EQ(recorder.progress[0].ratio, 25);
  EXPECT_EQ(recorder.progress[1].ratio, 25);
  EXPECT_EQ(recorder.progress[2].ratio, 33);
}

// Without a handler, reportProgress returns 0. With one bound, it returns the handler's answer, 7.
// After detach, raiseProgress falls back to 0.
TEST(ArchiveProgress, HandlerResultIsReturnedAndUnboundGivesZero) {
  rg_WenJianJieYaLei_n extractor;
  extractor.reportTotal(10);
  EXPECT_EQ(extractor.reportProgress(5), 0);
  ExtractorRecorder recorder;
  recorder.progressResult = 7;
  recorder.bind(extractor);
  EXPECT_EQ(extractor.reportProgress(5), 7);
  // Detaching the event object unbinds the recorder's handlers from the extractor.
  recorder.object->detach();
  EXPECT_EQ(extractor.raiseProgress(QString(), 50, 10, 5, 0), 0);
}

// Each test gets its own temporary folder, source tree and LZMA2 archive, built with four
// compression threads.
class ArchiveProgressExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    loadTestLibrary();
    makeSourceTree(dir_.path() + "/src");
    ASSERT_TRUE(make7z(dir_.path() + "/src", archive(), {"-t7z", "-m0=lzma2", "-mmt=4"}));
  }
  QString archive() const { return dir_.path() + "/a.7z"; }
  QTemporaryDir dir_;
};

// Extracts once and checks every progress report: raised on this thread, measured against the sum
// of the source file sizes, and with done positive and never shrinking.
TEST_F(ArchiveProgressExtraction, ReportsOnTheCallingThreadWithTheArchiveTotal) {
  rg_WenJianJieYaLei_n extractor;
  ExtractorRecorder recorder;
  recorder.bind(extractor);
  QString error;
  ASSERT_EQ(extractor.extract(archive(), {}, dir_.path() + "/out", error), 1) << error.toStdString();
  ASSERT_FALSE(recorder.progress.empty());
  qint64 sourceBytes = 0;
  // Sums the sizes of all source files; folders add no content.
  for (const QString& rel : listTree(dir_.path() + "/src"))
    if (!rel.endsWith('/')) sourceBytes += QFileInfo(dir_.path() + "/src/" + rel).size();
  int64_t lastDone = 0;
  for (const ProgressReport& r : recorder.progress) {
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    // Every report carries the archive's total unpacked size, not a per-file size.
    EXPECT_EQ(r.total, sourceBytes);
    EXPECT_GT(r.done, 0);
    EXPECT_GE(r.done, lastDone);
    // Percent is done*100/total rounded down; for example, 75000 done of 152000 gives 49.
    EXPECT_EQ(r.percent, static_cast<int32_t>(r.done * 100 / r.total));
    lastDone = r.done;
  }
  // The last report reaches the full total, and a ratio has been reported by then.
  EXPECT_EQ(recorder.progress.back().done, sourceBytes);
  EXPECT_GT(recorder.progress.back().ratio, 0);
  EXPECT_EQ(recorder.finished.size(), 1u);
}

// The handler answers 1 on its first call. Extraction stops after that single report, with the
// cancellation message and no finished event.
TEST_F(ArchiveProgressExtraction, HandlerAnsweringOneCancelsOnTheFirstReport) {
  rg_WenJianJieYaLei_n extractor;
  ExtractorRecorder recorder;
  recorder.progressResult = 1;
  recorder.bind(extractor);
  QString error;
  EXPECT_EQ(extractor.extract(archive(), {}, dir_.path() + "/out", error), 0);
  EXPECT_EQ(recorder.progress.size(), 1u);
  EXPECT_EQ(error, extractor.lastError());
  EXPECT_EQ(error, QStringLiteral("Operation cancelled"));
  EXPECT_TRUE(recorder.finished.empty());
  EXPECT_FALSE(extractor.isOpen());
}

}  // namespace

namespace {

// The window's close button closes the extractor from the UI thread while the engine's
// thread may be extracting.
TEST_F(ArchiveProgressExtraction, CloseFromAnotherThreadDuringExtractionIsSafe) {
  rg_WenJianJieYaLei_n extractor;
  // firstReport tells the main thread that extraction is under way; closed releases the blocked
  // handler.
  std::promise<void> firstReport;
  std::promise<void> closed;
  std::shared_future<void> closedFuture = closed.get_future().share();
  bool first = true;
  auto object = qv::EventObject::create(&extractor);
  // Only the engine thread runs this handler. On the first report it blocks for up to 10 seconds,
  // until close has returned.
  extractor.onProgress.bind(object, [&](const qv::EventContext&, QString, int32_t, int64_t, int64_t, int32_t) {
    if (first) {
      first = false;
      firstReport.set_value();
      closedFuture.wait_for(std::chrono::seconds(10));
    }
    return 0;
  });
  QString error;
  int32_t result = -1;
  // extract runs on its own thread, as the engine's would.
  std::thread engine([&] { result = extractor.extract(archive(), {}, dir_.path() + "/out", error); });
  // Waits up to 20 seconds for extraction to reach its first report before closing.
  ASSERT_EQ(firstReport.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  extractor.close();
  closed.set_value();
  engine.join();
  // Either extraction finished before the close took effect, or it was cancelled; in both cases
  // the extractor ends closed.
  EXPECT_TRUE(result == 1 || error == QStringLiteral("Operation cancelled")) << error.toStdString();
  EXPECT_FALSE(extractor.isOpen());
}

}  // namespace
