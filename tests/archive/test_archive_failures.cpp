// Every failure returns 0 with the adapter's message, raises no finished event and leaves
// the archive closed.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "archive_test_support.h"
#include "extractor_recorder.h"

using namespace archive_test;

namespace {

// One broken input and the text its error must contain; the match ignores case.
struct FailureCase {
  const char* name;
  const char* archive;   // file in the fixture folder; "" = archive from memory
  const char* password;
  const char* expected;  // part of the message
};

// Ten cases, each run from a file and from memory. The wrong-password cases give "wrong" to
// archives that ensure builds with Secret.
const FailureCase kFailures[] = {
    {"wrongPasswordEncryptedHeaders", "headers.7z", "wrong", "wrong password"},
    {"noPasswordEncryptedHeaders", "headers.7z", "", "password is required"},
    {"wrongPassword7z", "password.7z", "wrong", "Wrong password"},
    {"wrongPasswordZipAes", "aes.zip", "wrong", "Wrong password"},
    {"wrongPasswordZipCrypto", "zipcrypto.zip", "wrong", "Wrong password"},
    {"notAnArchive", "text.txt", "", "unknown format"},
    {"emptyFile", "empty.7z", "", "empty"},
    {"truncated7z", "truncated.7z", "", "damaged or incomplete"},
    {"corrupt7z", "corrupt.7z", "", "error"},
    {"truncatedZip", "truncated.zip", "", "error"},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Paths with nothing to read into memory.
const FailureCase kPathFailures[] = {
    {"missingPath", "missing.7z", "", "No such file or directory"},
    {"folderAsArchive", "folder", "", "Is a directory"},
};

class ArchiveFailure : public ::testing::TestWithParam<std::tuple<FailureCase, bool>> {
 public:
  static void SetUpTestSuite() {
    loadTestLibrary();
    dir_ = new QTemporaryDir;
    makeSourceTree(dir_->path() + "/src");
  }
  // Each broken input is made once per test program, when a case first needs it.
  static bool ensure(const QString& file) {
    // Builds the named input on demand in the shared folder and returns whether that succeeded.
    // The truncated and corrupt inputs first ensure the archive they are cut from.
    const QString d = dir_->path();
    const QString path = d + "/" + file;
    if (QFileInfo::exists(path)) return true;
    const QString src = d + "/src";
    if (file == "plain.7z") return make7z(src, path, {"-t7z", "-m0=lzma2"});
    if (file == "plain.zip") return make7z(src, path, {"-tzip"});
    if (file == "password.7z") return make7z(src, path, {"-t7z", "-pSecret"});
    if (file == "headers.7z") return make7z(src, path, {"-t7z", "-mhe=on", "-pSecret"});
    if (file == "aes.zip") return make7z(src, path, {"-tzip", "-mem=AES256", "-pSecret"});
    if (file == "zipcrypto.zip") return make7z(src, path, {"-tzip", "-mem=ZipCrypto", "-pSecret"});
    if (file == "folder") return QDir().mkpath(path);
    if (file == "text.txt") return write(path, "this is not an archive, only some words of text\n");
    if (file == "empty.7z") return write(path, {});
    // Both are derived from plain.7z, which holds the 150000 random bytes, so it is longer than
    // the offsets used below.
    if (file == "truncated.7z" || file == "corrupt.7z") {
      if (!ensure("plain.7z")) return false;
      QByteArray data = readAll(d + "/plain.7z");
      // Keeps the first half; for example, 2000 bytes of a 4000-byte archive.
      if (file == "truncated.7z") return write(path, data.left(data.size() / 2));
      // XORs the 400 bytes at offsets 200 to 599 with a fixed mask, leaving the size unchanged.
      for (qsizetype i = 200; i < 600; ++i) data[i] = static_cast<char>(data[i] ^ 0x5A);
      return write(path, data);
    }
    if (file == "truncated.zip") {
      if (!ensure("plain.zip")) return false;
      const QByteArray zip = readAll(d + "/plain.zip");
      return write(path, zip.left(zip.size() / 2));
    }
    // missing.7z falls through to here and is never created.
    return true;  // a path that must not exist
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Returns true only when the file opened and every byte was written. Empty data succeeds with
  // zero bytes written.
  static bool write(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
  }
  static QTemporaryDir* dir_;
};

QTemporaryDir* ArchiveFailure::dir_ = nullptr;

TEST_P(ArchiveFailure, ReturnsZeroWithTheMessageAndNoFinishedEvent) {
  const auto& [c, fromMemory] = GetParam();
  ASSERT_TRUE(ensure(QString::fromLatin1(c.archive)));
  const QString path = dir_->path() + "/" + c.archive;
  rg_WenJianJieYaLei_n extractor;
  const QString password = QString::fromLatin1(c.password);
  // The lambda captures password by reference. password outlives extractor, which is declared
  // after it and so destroyed first.
  extractor.setPasswordSource([&] { return password; });
  ExtractorRecorder recorder;
  recorder.bind(extractor);
  QTemporaryDir out;

  QString error = QStringLiteral("untouched");
  // As in the round-trip test, the call passes either an empty path with bytes or a path with an
  // empty buffer.
  const int32_t ok = fromMemory ? extractor.extract(QString(), readAll(path), out.path(), error)
                                : extractor.extract(path, QByteArray(), out.path(), error);
  EXPECT_EQ(ok, 0);
  // The returned message and lastError must agree.
  EXPECT_EQ(error, extractor.lastError());
  // Matching ignores case, so the expected part matches whether the message capitalises it or not.
  EXPECT_TRUE(error.contains(QLatin1String(c.expected), Qt::CaseInsensitive)) << error.toStdString();
  EXPECT_TRUE(recorder.finished.empty());
  EXPECT_FALSE(extractor.isOpen());
}

std::string failureName(const ::testing::TestParamInfo<ArchiveFailure::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "FromMemory" : "FromFile");
}

// 20 tests: each of the ten cases, from a file and from memory.
INSTANTIATE_TEST_SUITE_P(Failures, ArchiveFailure,
                         ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::Bool()), failureName);
// The path-only failures run from a file alone, since there is nothing to read into a buffer.
INSTANTIATE_TEST_SUITE_P(PathFailures, ArchiveFailure,
                         ::testing::Combine(::testing::ValuesIn(kPathFailures), ::testing::Values(false)),
                         failureName);

// Both the path and the buffer are empty; the test only requires a non-empty message.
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

// No library is loaded and no archive is opened here; extractTo must fail with the fixed message.
TEST(ArchiveFailures, ExtractWithoutAnOpenArchive) {
  ArchiveReader reader;
  QTemporaryDir out;
  EXPECT_FALSE(reader.extractTo(out.path()));
  EXPECT_EQ(reader.lastError(), QStringLiteral("未打开压缩文件."));
}

// After a successful open, lastError reads OK, and close clears the open state.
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
