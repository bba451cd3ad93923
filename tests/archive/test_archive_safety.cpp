// Hostile archives: entries that would land outside the target folder are refused, the
// extraction fails with a clear message and nothing is written outside.
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "archive_test_support.h"
#include "extractor_recorder.h"

using namespace archive_test;

namespace {

struct HostileCase {
  const char* kind;      // make_zip.py evil KIND
  bool absoluteExtra;    // pass an absolute path below the sandbox as the extra argument
  const char* expected;  // part of the message
};

const HostileCase kHostile[] = {
    {"parent", false, "Unsafe path"},        {"nested-parent", false, "Unsafe path"},
    {"absolute", true, "Unsafe path"},       {"backslash", false, "Unsafe path"},
    {"link-out", false, "Unsafe symbolic link"}, {"link-absolute", true, "Unsafe symbolic link"},
    {"link-huge", false, "Unsafe symbolic link"},    {"link-chain", false, "Unsafe symbolic link"},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.kind; }

class HostileArchive : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override { loadTestLibrary(); }
};

TEST_P(HostileArchive, WritesNothingOutsideTheTarget) {
  const HostileCase& c = GetParam();
  QTemporaryDir sandbox;
  const QString outsideFile = sandbox.path() + "/abs-evil.txt";
  const QString zip = sandbox.path() + "/hostile.zip";
  ASSERT_TRUE(makePythonZip({"evil", c.kind, zip, c.absoluteExtra ? outsideFile : QString()}));
  const QString target = sandbox.path() + "/game/install";

  rg_WenJianJieYaLei_n extractor;
  ExtractorRecorder recorder;
  recorder.bind(extractor);
  QString error;
  EXPECT_EQ(extractor.extract(zip, {}, target, error), 0);
  EXPECT_TRUE(error.contains(QLatin1String(c.expected))) << error.toStdString();
  EXPECT_TRUE(recorder.finished.empty());

  // Only the archive and the target's own folders exist outside the target.
  for (const QString& rel : listTree(sandbox.path()).filter(QRegularExpression("^(?!game/install/)")))
    EXPECT_TRUE(rel == "game/" || rel == "hostile.zip") << rel.toStdString();
  // No link from the archive is left pointing anywhere.
  for (const QString& rel : listTree(target)) EXPECT_FALSE(QFileInfo(target + "/" + rel).isSymLink()) << rel.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Zip, HostileArchive, ::testing::ValuesIn(kHostile),
                         [](const auto& info) {
                           std::string name = info.param.kind;
                           std::erase(name, '-');
                           return name;
                         });

TEST(HostileArchive7z, LinkLeadingOutsideIsRefused) {
  loadTestLibrary();
  QTemporaryDir sandbox;
  const QString src = sandbox.path() + "/src";
  QDir().mkpath(src + "/sub");
  ASSERT_TRUE(QFile::link("../../../secret.txt", src + "/sub/escape"));
  ASSERT_TRUE(make7z(src, sandbox.path() + "/links.7z", {"-snl"}));
  QDir(src).removeRecursively();

  rg_WenJianJieYaLei_n extractor;
  QString error;
  EXPECT_EQ(extractor.extract(sandbox.path() + "/links.7z", {}, sandbox.path() + "/out", error), 0);
  EXPECT_TRUE(error.contains(QLatin1String("Unsafe symbolic link"))) << error.toStdString();
  EXPECT_FALSE(QFileInfo(sandbox.path() + "/out/sub/escape").exists());
  EXPECT_FALSE(QFileInfo(sandbox.path() + "/out/sub/escape").isSymLink());
}

TEST(HostileArchive7z, RefusesBeforeWritingAnything) {
  loadTestLibrary();
  QTemporaryDir sandbox;
  const QString zip = sandbox.path() + "/hostile.zip";
  ASSERT_TRUE(makePythonZip({"evil", "parent", zip}));
  rg_WenJianJieYaLei_n extractor;
  QString error;
  EXPECT_EQ(extractor.extract(zip, {}, sandbox.path() + "/out", error), 0);
  // good.txt comes first in the archive, yet the stored paths are checked up front.
  EXPECT_FALSE(QFileInfo(sandbox.path() + "/out/good.txt").exists());
}

}  // namespace
