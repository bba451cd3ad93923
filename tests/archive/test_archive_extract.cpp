// Archives made by the real 7z tool and by Python's zipfile extract to trees equal to their
// sources, from a file and from memory.
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "archive_test_support.h"
#include "extractor_recorder.h"
#include "seven_zip_library.h"

using namespace archive_test;

namespace {

const QString kPassword = QStringLiteral("Secret-42");

// One archive format with its options. Each ArchiveCase runs once from a file and once from
// memory.
struct ArchiveCase {
  const char* name;
  const char* file;
  bool encrypted;
  bool keepsModes;   // the archive records Unix permission bits
  int timeSlack;     // zip keeps DOS times (2-second steps)
};

// Every case records Unix permission bits, so modes are always compared. Zip cases allow 2 seconds
// of time difference and 7z cases allow none.
const ArchiveCase kCases[] = {
    {"sevenZipLzma2", "plain.7z", false, true, 0},
    {"sevenZipPassword", "password.7z", true, true, 0},
    {"sevenZipEncryptedHeaders", "headers.7z", true, true, 0},
    {"zipCrypto", "zipcrypto.zip", true, true, 2},
    {"zipAes256", "aes.zip", true, true, 2},
    {"zipPython", "python.zip", false, true, 2},
};

// Gives readable parameter names in gtest output instead of a byte dump.
void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

class ArchiveRoundTrip : public ::testing::TestWithParam<std::tuple<ArchiveCase, bool>> {
 public:
  // One temporary folder and one source tree are shared by all 12 parameterised tests, and the
  // archives are placed next to src in that folder.
  static void SetUpTestSuite() {
    loadTestLibrary();
    dir_ = new QTemporaryDir;
    ASSERT_TRUE(dir_->isValid());
    makeSourceTree(source());
  }
  // Each archive is made once per test program, when a case first needs it.
  static bool ensureArchive(const char* file) {
    const QString path = archive(file);
    // An existing file counts as made, so a later case or the other source variant reuses it.
    if (QFileInfo::exists(path)) return true;
    const QString src = source();
    // 7z takes the password joined directly to -p.
    const QString pw = "-p" + kPassword;
    const QString name = QString::fromLatin1(file);
    if (name == "plain.7z") return make7z(src, path, {"-t7z", "-m0=lzma2"});
    if (name == "password.7z") return make7z(src, path, {"-t7z", "-m0=lzma2", pw});
    // -mhe=on also encrypts the header, so even the list of entry names needs the password.
    if (name == "headers.7z") return make7z(src, path, {"-t7z", "-m0=lzma2", "-mhe=on", pw});
    if (name == "zipcrypto.zip") return make7z(src, path, {"-tzip", "-mem=ZipCrypto", pw});
    if (name == "aes.zip") return make7z(src, path, {"-tzip", "-mem=AES256", pw});
    // Any name not matched above, here python.zip, is built by make_zip.py's tree mode.
    return makePythonZip({"tree", src, path});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QString source() { return dir_->path() + "/src"; }
  static QString archive(const char* file) { return dir_->path() + "/" + file; }

 private:
  static QTemporaryDir* dir_;
};

QTemporaryDir* ArchiveRoundTrip::dir_ = nullptr;

TEST_P(ArchiveRoundTrip, ExtractsTheSourceTreeByteForByte) {
  const auto& [c, fromMemory] = GetParam();
  QTemporaryDir out;
  const QString target = out.path() + "/install";
  rg_WenJianJieYaLei_n extractor;
  // Unencrypted cases are given an empty password.
  const QString password = c.encrypted ? kPassword : QString();
  extractor.setPasswordSource([password] { return password; });
  ExtractorRecorder recorder;
  recorder.bind(extractor);

  ASSERT_TRUE(ensureArchive(c.file));
  const QString path = archive(c.file);
  // This sentinel checks that a successful extraction leaves the error string alone.
  QString error = QStringLiteral("untouched");
  // From memory, the path is empty and the archive bytes are passed instead. From a file, the
  // buffer is empty.
  const int32_t ok = fromMemory ? extractor.extract(QString(), readAll(path), target, error)
                                : extractor.extract(path, QByteArray(), target, error);
  ASSERT_EQ(ok, 1) << extractor.lastError().toStdString();
  EXPECT_EQ(error, QStringLiteral("untouched"));
  EXPECT_FALSE(extractor.isOpen());
  ASSERT_EQ(recorder.finished.size(), 1u);
  // The single finished event carries the path given to extract (empty for memory extraction) and
  // 100 percent.
  EXPECT_EQ(recorder.finished[0].first, fromMemory ? QString() : path);
  EXPECT_EQ(recorder.finished[0].second, 100);

  expectSameTree(source(), target, c.timeSlack, c.keepsModes);
  EXPECT_TRUE(QFileInfo(target + QStringLiteral("/中文目录/游戏说明.txt")).isFile());
  EXPECT_TRUE(QFileInfo(target + "/empty").isDir());
  // The executable bits that makeSourceTree set on run.sh must survive the round trip.
  EXPECT_TRUE(QFileInfo(target + "/sub/run.sh").isExecutable());
}

std::string caseName(const ::testing::TestParamInfo<ArchiveRoundTrip::ParamType>& info) {
  // For example, zipAes256 with true gives zipAes256FromMemory.
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "FromMemory" : "FromFile");
}

// Six cases times the two sources gives 12 tests.
INSTANTIATE_TEST_SUITE_P(Archives, ArchiveRoundTrip, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         caseName);

TEST(ArchiveExtract, ExtractsOverAnEarlierExtraction) {
  loadTestLibrary();
  QTemporaryDir dir;
  const QString src = dir.path() + "/src";
  makeSourceTree(src);
  // A read-only file must be replaced by the second run, not refused.
  ASSERT_TRUE(QFile::setPermissions(src + "/sub/text.txt", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  // With no switches, the read-only bits on text.txt are still checked by expectSameTree, because
  // modes are compared.
  ASSERT_TRUE(make7z(src, dir.path() + "/a.7z", {}));
  rg_WenJianJieYaLei_n extractor;
  QString error;
  ASSERT_EQ(extractor.extract(dir.path() + "/a.7z", {}, dir.path() + "/out", error), 1);
  // This is the same target again, so every file already exists, including the read-only one.
  ASSERT_EQ(extractor.extract(dir.path() + "/a.7z", {}, dir.path() + "/out", error), 1) << error.toStdString();
  expectSameTree(src, dir.path() + "/out", 0, true);
}

TEST(ArchiveExtract, KeepsLinksThatStayInside) {
  loadTestLibrary();
  QTemporaryDir dir;
  const QString src = dir.path() + "/src";
  makeSourceTree(src);
  ASSERT_TRUE(QFile::link("../a.txt", src + "/sub/a-link"));
  // -snl stores the link itself rather than the file it points to.
  ASSERT_TRUE(make7z(src, dir.path() + "/links.7z", {"-snl"}));
  rg_WenJianJieYaLei_n extractor;
  QString error;
  ASSERT_EQ(extractor.extract(dir.path() + "/links.7z", {}, dir.path() + "/out", error), 1) << error.toStdString();
  const QFileInfo link(dir.path() + "/out/sub/a-link");
  EXPECT_TRUE(link.isSymLink());
  // ../a.txt seen from out/sub resolves to out/a.txt, which is inside the target, so the link is
  // kept.
  EXPECT_EQ(link.symLinkTarget(), QFileInfo(dir.path() + "/out/a.txt").absoluteFilePath());
  EXPECT_EQ(readAll(link.filePath()), QByteArray("hello\n"));
}

}  // namespace
