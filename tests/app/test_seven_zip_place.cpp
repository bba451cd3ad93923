// The carried 7-Zip library beside the program: written under a temporary name and renamed
// into place, rewritten whenever the file there is not exactly the library, and safe for
// launchers that start at the same instant.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "seven_zip_resource.h"

namespace {

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(SevenZipPlacement, WhatIsBesideTheProgramBeforeTheStart) {
  const QByteArray library = qv::sevenZipLibraryResource();
  ASSERT_GT(library.size(), 4096);
  QByteArray flipped = library;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  struct Case {
    const char* name;
    QByteArray before;  // empty: nothing there
    bool link = false;  // a dangling link instead of a file
  } cases[] = {
      {"nothing", {}},
      {"the first half (a start killed while writing)", library.left(library.size() / 2)},
      {"an empty file", QByteArray("")},
      {"same size, other bytes", flipped},
      {"longer than the library", library + "trailing"},
      {"a dangling link", {}, true},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Vq7z.dll"));
    const QString linkTarget = dir.filePath(QStringLiteral("elsewhere.so"));
    if (c.link) ASSERT_TRUE(QFile::link(linkTarget, path));
    else if (!c.before.isNull()) writeFile(path, c.before);

    EXPECT_TRUE(qv::placeSevenZipLibrary(path)) << c.name;
    EXPECT_FALSE(QFileInfo(path).isSymLink()) << c.name;
    EXPECT_EQ(readFile(path), library) << c.name;
    EXPECT_FALSE(QFileInfo::exists(linkTarget)) << c.name << ": written through the link";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Vq7z.dll")})
        << c.name << ": a temporary file was left";
  }
}

TEST(SevenZipPlacement, TheLibraryAlreadyThereIsLeftAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("Vq7z.dll"));
  ASSERT_TRUE(qv::placeSevenZipLibrary(path));
  const ino_t first = inodeOf(path);
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(qv::placeSevenZipLibrary(path));
  EXPECT_EQ(inodeOf(path), first);
}

TEST(SevenZipPlacement, FolderThatCannotTakeTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_FALSE(qv::placeSevenZipLibrary(dir.filePath(QStringLiteral("missing/Vq7z.dll"))));
  // A folder in the library's place cannot be replaced by a file.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Vq7z.dll")));
  EXPECT_FALSE(qv::placeSevenZipLibrary(dir.filePath(QStringLiteral("Vq7z.dll"))));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{})
      << "a temporary file was left";
}

// Launchers started at the same instant in a fresh folder each place and load the library; a
// broken file beside them makes no difference.
TEST(SevenZipPlacement, LaunchersStartedTogetherAllLoadTheLibrary) {
  for (const bool brokenBefore : {false, true}) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Vq7z.dll"));
    if (brokenBefore) writeFile(path, qv::sevenZipLibraryResource().left(1 << 16));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 4; ++i) {
      auto child = std::make_unique<QProcess>();
      child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      child->start(QStringLiteral(QV_PLACE_CHILD), {path});
      ASSERT_TRUE(child->waitForStarted(10000));
      children.push_back(std::move(child));
    }
    // The start signal, as close to one instant as the test gets.
    for (auto& child : children) child->write("g");
    for (auto& child : children) ASSERT_TRUE(child->waitForBytesWritten(10000));
    for (auto& child : children) {
      ASSERT_TRUE(child->waitForFinished(30000));
      EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(child->exitCode(), 0) << "broken before: " << brokenBefore;
    }
    EXPECT_EQ(readFile(path), qv::sevenZipLibraryResource());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Vq7z.dll")});
  }
}
