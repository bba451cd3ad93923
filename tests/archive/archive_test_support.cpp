/*
 * Builds the fixtures the archive tests share and checks their results. makeSourceTree writes a
 * fixed tree. make7z and makePythonZip pass that tree, or their own arguments, to external tools
 * through run, which waits for the tool and turns a nonzero exit into a test failure. listTree and
 * expectSameTree then compare an extracted folder with the source tree. loadTestLibrary loads the
 * 7-Zip library the extraction code uses, and the archive makers need makeSourceTree to have
 * filled their source folder first.
 */
#include "archive_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include "seven_zip_library.h"

namespace archive_test {

// Start and finish are bounded at 10 and 60 seconds. A start failure or a timeout returns false
// without adding a failure of its own, while a crashed or nonzero exit records one carrying the
// tool's merged stdout and stderr.
bool run(const QString& program, const QStringList& args, const QString& workDir) {
  QProcess p;
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));  // 7z reads names in the locale's code page
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return false;
  // On timeout the child is killed and waited for up to 5 more seconds before false is returned.
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished(5000);
    return false;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.readAll().toStdString();
    return false;
  }
  return true;
}

// Missing parent folders are created first, so callers can name files deep in folders that do not
// exist yet.
static void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

void makeSourceTree(const QString& dir) {
  // A fixed seed makes every run write the same bytes. fillRange fills 150000 / 4 = 37500 words,
  // which is exactly the 150000 bytes of the buffer, with random data that does not compress.
  QRandomGenerator gen(42);
  QByteArray noise(150000, '\0');
  gen.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  QByteArray text;
  // 2000 numbered, repetitive lines give a file that compresses well, next to the random one.
  for (int i = 0; i < 2000; ++i) text += "line " + QByteArray::number(i) + " of a compressible text\n";

  writeFile(dir + "/a.txt", "hello\n");
  writeFile(dir + "/sub/deep/noise.bin", noise);
  writeFile(dir + "/sub/text.txt", text);
  writeFile(dir + "/sub/run.sh", "#!/bin/sh\necho started\n");
  writeFile(dir + QStringLiteral("/中文目录/游戏说明.txt"), QStringLiteral("中文内容\n").toUtf8());
  QDir().mkpath(dir + "/empty");
  QFile::setPermissions(dir + "/sub/run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther);
  const timespec times[2] = {{1620284889, 0}, {1620284889, 0}};  // 2021-05-06 07:08:09 UTC
  ::utimensat(AT_FDCWD, QFile::encodeName(dir + "/a.txt").constData(), times, 0);
  // Folders get a time of their own, set after their contents, so a restored time shows.
  const timespec folderTimes[2] = {{1577934245, 0}, {1577934245, 0}};  // 2020-01-02 03:04:05 UTC
  // The three listed folders get 1577934245. The top folder and the Chinese-named folder keep the
  // time of their creation, which expectSameTree skips.
  for (const char* folder : {"/sub/deep", "/sub", "/empty"})
    ::utimensat(AT_FDCWD, QFile::encodeName(dir + folder).constData(), folderTimes, 0);
}

bool make7z(const QString& srcDir, const QString& archive, const QStringList& switches) {
  // The tool runs inside srcDir and adds ".", so entries are stored relative to the tree root. -bd
  // and -y turn off 7z's progress display and answer its prompts with yes.
  return run(QStringLiteral("7z"), QStringList{"a", "-bd", "-y"} + switches + QStringList{archive, "."}, srcDir);
}

bool makePythonZip(const QStringList& args) {
  // The script path is the build's QV_ARCHIVE_TEST_DIR joined to the literal at compile time.
  return run(QStringLiteral("python3"), QStringList{QStringLiteral(QV_ARCHIVE_TEST_DIR "/make_zip.py")} + args);
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  // An unreadable or missing file gives an empty array, the same as an empty file does.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QStringList listTree(const QString& dir) {
  QStringList out;
  // Hidden and system entries are included so no extracted entry escapes the comparison. A link to
  // a folder gets no trailing slash, so it is compared like a file.
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    const QString rel = QDir(dir).relativeFilePath(info.filePath());
    out.append(info.isDir() && !info.isSymLink() ? rel + "/" : rel);
  }
  // Sorting makes the listing independent of the order in which the iterator walks the disk.
  out.sort();
  return out;
}

void expectSameTree(const QString& expected, const QString& actual, int timeSlackSeconds, bool checkModes) {
  const QStringList want = listTree(expected);
  // A different set of entries stops the comparison here, before the per-entry checks would stat
  // files that are missing.
  ASSERT_EQ(want, listTree(actual));
  for (const QString& rel : want) {
    const QString a = expected + "/" + rel;
    const QString b = actual + "/" + rel;
    struct stat sa, sb;
    // lstat, not stat, so a link's own time and mode are read rather than its target's.
    ASSERT_EQ(::lstat(QFile::encodeName(a).constData(), &sa), 0);
    ASSERT_EQ(::lstat(QFile::encodeName(b).constData(), &sb), 0);
    if (rel.endsWith('/')) {
      // Only the folders that makeSourceTree set to 1577934245 fall below 1600000000. Other
      // folders carry times that depend on when they were written, so they are skipped.
      if (sa.st_mtime < 1600000000) {  // only the folders given an old time tell anything
        EXPECT_LE(std::abs(static_cast<long long>(sa.st_mtime - sb.st_mtime)), timeSlackSeconds) << rel.toStdString();
      }
      continue;
    }
    EXPECT_EQ(readAll(a), readAll(b)) << rel.toStdString();
    if (checkModes) {
      // Only the 0777 permission bits count; file type and special bits are ignored.
      EXPECT_EQ(sa.st_mode & 0777, sb.st_mode & 0777) << rel.toStdString();
    }
    EXPECT_LE(std::abs(static_cast<long long>(sa.st_mtime - sb.st_mtime)), timeSlackSeconds) << rel.toStdString();
  }
}

// Fails the current test with the loader's message if the library named by
// QV_SEVEN_ZIP_LIBRARY_FILE does not load.
void loadTestLibrary() { ASSERT_TRUE(sevenZipLibraryLoad(QStringLiteral(QV_SEVEN_ZIP_LIBRARY_FILE))) << sevenZipLibraryLoadError().toStdString(); }

}  // namespace archive_test
