// Every failure returns 0 with the adapter's message, raises no finished event and leaves
// the archive closed.
#include <QFile>
#include <QTemporaryDir>

#include "archive_test_support.h"
#include "extractor_recorder.h"

using namespace archive_test;

namespace {

struct FailureCase {
  const char* name;
  const char* archive;   // file in the fixture folder; "" = archive from memory
  const char* password;
  const char* expected;  // part of the message
};

const FailureCase kFailures[] = {
    {"wrongPasswordEncryptedHeaders", "headers.7z", "wrong", "wrong password"},
    {"noPasswordEncryptedHeaders", "headers.7z", "", "password is required"},
    {"wrongPassword7z", "password.7z", "wrong", "Wrong password"},
    {"wrongPasswordZipAes", "aes.zip", "wrong", "Wrong password"},
    {"wrongPasswordZipCrypto", "zipcrypto.zip", "wrong", "Wrong password"},
    {"missingPath", "missing.7z", "", "No such file or directory"},
    {"folderAsArchive", "folder", "", "Is a directory"},
    {"notAnArchive", "text.txt", "", "unknown format"},
    {"emptyFile", "empty.7z", "", "empty"},
    {"truncated7z", "truncated.7z", "", "damaged or incomplete"},
    {"corrupt7z", "corrupt.7z", "", "error"},
    {"truncatedZip", "truncated.zip", "", "error"},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ArchiveFailure : public ::testing::TestWithParam<std::tuple<FailureCase, bool>> {
 public:
  static void SetUpTestSuite() {
    loadTestLibrary();
    dir_ = new QTemporaryDir;
    const QString d = dir_->path();
    makeSourceTree(d + "/src");
    ASSERT_TRUE(make7z(d + "/src", d + "/plain.7z", {"-t7z", "-m0=lzma2"}));
    ASSERT_TRUE(make7z(d + "/src", d + "/password.7z", {"-t7z", "-pSecret"}));
    ASSERT_TRUE(make7z(d + "/src", d + "/headers.7z", {"-t7z", "-mhe=on", "-pSecret"}));
    ASSERT_TRUE(make7z(d + "/src", d + "/aes.zip", {"-tzip", "-mem=AES256", "-pSecret"}));
    ASSERT_TRUE(make7z(d + "/src", d + "/zipcrypto.zip", {"-tzip", "-mem=ZipCrypto", "-pSecret"}));
    ASSERT_TRUE(make7z(d + "/src", d + "/plain.zip", {"-tzip"}));
    QDir().mkpath(d + "/folder");
    write(d + "/text.txt", "this is not an archive, only some words of text\n");
    write(d + "/empty.7z", {});
    const QByteArray plain = readAll(d + "/plain.7z");
    write(d + "/truncated.7z", plain.left(plain.size() / 2));
    QByteArray corrupt = plain;
    for (qsizetype i = 200; i < 600; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    write(d + "/corrupt.7z", corrupt);
    const QByteArray zip = readAll(d + "/plain.zip");
    write(d + "/truncated.zip", zip.left(zip.size() / 2));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  static QTemporaryDir* dir_;
};

QTemporaryDir* ArchiveFailure::dir_ = nullptr;

TEST_P(ArchiveFailure, ReturnsZeroWithTheMessageAndNoFinishedEvent) {
  const auto& [c, fromMemory] = GetParam();
  const QString path = dir_->path() + "/" + c.archive;
  if (fromMemory && !QFileInfo(path).isFile()) GTEST_SKIP() << "nothing to read into memory";
  rg_WenJianJieYaLei_n extractor;
  const QString password = QString::fromLatin1(c.password);
  extractor.setPasswordSource([&] { return password; });
  ExtractorRecorder recorder;
  recorder.bind(extractor);
  QTemporaryDir out;

  QString error = QStringLiteral("untouched");
  const int32_t ok = fromMemory ? extractor.extract(QString(), readAll(path), out.path(), error)
                                : extractor.extract(path, QByteArray(), out.path(), error);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(error, extractor.lastError());
  EXPECT_TRUE(error.contains(QLatin1String(c.expected), Qt::CaseInsensitive)) << error.toStdString();
  EXPECT_TRUE(recorder.finished.empty());
  EXPECT_FALSE(extractor.isOpen());
}

std::string failureName(const ::testing::TestParamInfo<ArchiveFailure::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "FromMemory" : "FromFile");
}

INSTANTIATE_TEST_SUITE_P(Failures, ArchiveFailure,
                         ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::Bool()), failureName);

TEST(ArchiveFailures, EmptyBufferFromMemory) {
  loadTestLibrary();
  rg_WenJianJieYaLei_n extractor;
  ExtractorRecorder recorder;
  recorder.bind(extractor);
  QTemporaryDir out;
  QString error;
  EXPECT_EQ(extractor.extract(QString(), QByteArray(), out.path(), error), 0);
  EXPECT_EQ(error, extractor.lastError());
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(recorder.finished.empty());
  EXPECT_FALSE(extractor.isOpen());
}

TEST(ArchiveFailures, ExtractWithoutAnOpenArchive) {
  ArchiveReader reader;
  QTemporaryDir out;
  EXPECT_FALSE(reader.extractTo(out.path()));
  EXPECT_EQ(reader.lastError(), QStringLiteral("未打开压缩文件."));
}

TEST(ArchiveFailures, SuccessfulOpenReportsOk) {
  loadTestLibrary();
  QTemporaryDir dir;
  makeSourceTree(dir.path() + "/src");
  ASSERT_TRUE(make7z(dir.path() + "/src", dir.path() + "/a.7z", {}));
  ArchiveReader reader;
  ASSERT_TRUE(reader.openFromFile(dir.path() + "/a.7z", QString()));
  EXPECT_EQ(reader.lastError(), QStringLiteral("OK"));
  EXPECT_TRUE(reader.isOpen());
  reader.close();
  EXPECT_FALSE(reader.isOpen());
}

}  // namespace
