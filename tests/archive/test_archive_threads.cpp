// The decoder thread setting reaches the 7-Zip library: an LZMA2 archive made of many blocks
// is decoded by several threads when the setting allows it and by one when it says 1. The
// threads are counted from the progress handler, which runs while the library decodes.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>

#include "archive_extractor.h"
#include "archive_test_support.h"

using namespace archive_test;

namespace {

int processThreads() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
  return 0;
}

class ArchiveDecoderThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    loadTestLibrary();
    // Compressible data (the decoder has work to do) in small LZMA2 blocks, so that several
    // blocks can be decoded at once.
    QRandomGenerator gen(7);
    QByteArray data;
    data.reserve(kSize);
    while (data.size() < kSize) data += "entry " + QByteArray::number(gen.bounded(1 << 20)) + " of the game data\n";
    QDir().mkpath(dir_.path() + "/src");
    QFile f(dir_.path() + "/src/data.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    ASSERT_TRUE(make7z(dir_.path() + "/src", archive(), {"-t7z", "-m0=lzma2:c=256k", "-mx=1", "-mmt=4"}));
  }
  QString archive() const { return dir_.path() + "/a.7z"; }

  // The most threads the process had while the extractor reported progress.
  int peakThreads(uint32_t decoderThreads) {
    rg_WenJianJieYaLei_n extractor;
    extractor.setDecoderThreads(decoderThreads);
    int peak = 0;
    auto object = qv::EventObject::create(&peak);
    extractor.onProgress.bind(object, [](const qv::EventContext& c, QString, int32_t, int64_t, int64_t, int32_t) {
      int* p = static_cast<int*>(c.target);
      *p = std::max(*p, processThreads());
      return 0;
    });
    QString error;
    const QString out = dir_.path() + "/out" + QString::number(decoderThreads);
    EXPECT_EQ(extractor.extract(archive(), {}, out, error), 1) << error.toStdString();
    object->detach();
    return peak;
  }

  static constexpr qsizetype kSize = 8 << 20;
  QTemporaryDir dir_;
};

TEST_F(ArchiveDecoderThreads, SettingLimitsTheDecoderThreads) {
  const int one = peakThreads(1);
  const int four = peakThreads(4);
  ASSERT_GT(one, 0);
  EXPECT_GE(four, one + 2) << "one decoder thread: " << one << " threads, four: " << four;
}

}  // namespace
