// The carried 7-Zip library beside the program: written in one step, rewritten whenever the
// file there is not exactly the library, safe for launchers that start at the same instant and
// for starts killed while writing; loaded only from checked bytes, from a private copy when the
// program folder cannot take it.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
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
      child->start(QStringLiteral(QV_PLACE_CHILD), {QStringLiteral("--wait-go"), path});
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

namespace {

struct ChildRun {
  bool crashed = true;
  int exitCode = -1;
  QStringList out;     // standard output lines
  QStringList errors;  // standard error lines

  QString value(const QString& key) const {
    for (const QString& line : out)
      if (line.startsWith(key + u'=')) return line.mid(key.size() + 1);
    return QStringLiteral("<missing>");
  }
};

ChildRun runChild(const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess child;
  child.setProcessEnvironment(environment);
  child.start(QStringLiteral(QV_PLACE_CHILD), arguments);
  ChildRun run;
  if (!child.waitForFinished(60000)) {
    child.kill();
    child.waitForFinished();
    return run;
  }
  run.crashed = child.exitStatus() != QProcess::NormalExit;
  run.exitCode = child.exitCode();
  run.out = QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  run.errors = QString::fromLocal8Bit(child.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
  return run;
}

// A folder the child cannot write: as root the child runs as nobody in a folder root owns
// (mode 0755), otherwise the folder is made read-only. Undone when it goes.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const QString& path) : path_(path) {
    const mode_t mode = ::geteuid() == 0 ? 0755 : 0555;
    ::chmod(QFile::encodeName(path_).constData(), mode);
  }
  ~UnwritableFolder() { ::chmod(QFile::encodeName(path_).constData(), 0700); }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

 private:
  QString path_;
};

QStringList temporariesIn(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("Vq7z.dll.*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Starts the writer child with `arguments`, waits until it has printed `lines` lines and kills it
// there; its output, or nothing (and the reason in *why) when it stopped before.
std::optional<QByteArray> killWriterAfterLines(const QStringList& arguments, qsizetype lines, std::string* why) {
  QProcess writer;
  writer.start(QStringLiteral(QV_PLACE_CHILD), arguments);
  if (!writer.waitForStarted(10000)) {
    *why = "the writer did not start";
    return std::nullopt;
  }
  QByteArray out;
  while (out.count('\n') < lines) {
    if (!writer.waitForReadyRead(30000)) {
      *why = "the writer stopped: " + writer.readAllStandardError().toStdString();
      return std::nullopt;
    }
    out += writer.readAllStandardOutput();
  }
  ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
  if (!writer.waitForFinished(10000)) {
    *why = "the killed writer did not end";
    return std::nullopt;
  }
  return out;
}

// The start after a killed writer loads the library from beside itself and leaves no temporary.
void expectNextStartLoadsBeside(const QString& path, const QByteArray& library, const std::string& context) {
  const ChildRun next = runChild({path});
  ASSERT_FALSE(next.crashed) << next.errors.join(u'\n').toStdString();
  EXPECT_EQ(next.exitCode, 0) << next.errors.join(u'\n').toStdString();
  EXPECT_EQ(next.value(QStringLiteral("source")), QLatin1String("beside"));
  EXPECT_EQ(readFile(path), library);
  EXPECT_EQ(temporariesIn(QFileInfo(path).path()), QStringList{}) << context;
}

}  // namespace

// What the start finds beside the program, whether it may write there, and what it loads: the
// library's code is mapped from the file beside the program or from a private copy, never from
// anything that is not the carried library, and freeing it lets go of a private copy.
TEST(SevenZipLoading, RoadsByWhatIsBesideTheProgram) {
  const QByteArray library = qv::sevenZipLibraryResource();
  ASSERT_GT(library.size(), 2 << 20);
  const QByteArray half = library.left(library.size() / 2);
  const QString limit = QString::number(1 << 20);  // below the library's size
  enum Before { Nothing, Exact, Half, LinkToHalf };
  enum After { TheLibrary, SameFile, Unchanged, Absent };
  struct Case {
    const char* name;
    Before before;
    bool writable;
    bool sizeLimited;
    const char* source;
    int failureLines;
    After after;
  } cases[] = {
      {"nothing there", Nothing, true, false, "beside", 0, TheLibrary},
      {"an exact copy", Exact, true, false, "beside", 0, SameFile},
      {"an exact copy in a folder that cannot be written", Exact, false, false, "beside", 0, SameFile},
      {"half a copy", Half, true, false, "beside", 0, TheLibrary},
      {"a link to half a copy", LinkToHalf, true, false, "beside", 0, TheLibrary},
      {"half a copy in a folder that cannot be written", Half, false, false, "private", 1, Unchanged},
      {"nothing there, folder cannot be written", Nothing, false, false, "private", 1, Absent},
      {"half a copy under a file-size limit below the library", Half, true, true, "none", 2, Unchanged},
      {"nothing there under a file-size limit", Nothing, true, true, "none", 2, Absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Vq7z.dll"));
    const QString linkTarget = dir.filePath(QStringLiteral("elsewhere.so"));
    if (c.before == Exact) writeFile(path, library);
    if (c.before == Half) writeFile(path, half);
    if (c.before == LinkToHalf) {
      writeFile(linkTarget, half);
      ASSERT_TRUE(QFile::link(linkTarget, path));
    }
    const ino_t inodeBefore = inodeOf(path);
    QStringList arguments;
    if (!c.writable) arguments << QStringLiteral("--as-nobody");
    if (c.sizeLimited) arguments << QStringLiteral("--file-size-limit") << limit;
    arguments << path;
    ChildRun run;
    {
      std::optional<UnwritableFolder> readOnly;
      if (!c.writable) readOnly.emplace(dir.path());
      run = runChild(arguments);
    }
    // A half copy once mapped kills the child with SIGBUS; a write past the limit with SIGXFSZ.
    ASSERT_FALSE(run.crashed) << run.errors.join(u'\n').toStdString();
    EXPECT_EQ(run.exitCode, QLatin1String(c.source) == QLatin1String("none") ? 1 : 0);
    EXPECT_EQ(run.value(QStringLiteral("source")), QLatin1String(c.source));
    EXPECT_EQ(run.errors.size(), c.failureLines) << run.errors.join(u'\n').toStdString();

    const QString mapped = run.value(QStringLiteral("mapped"));
    if (QLatin1String(c.source) == QLatin1String("beside"))
      EXPECT_EQ(mapped, QFileInfo(path).canonicalFilePath());
    else if (QLatin1String(c.source) == QLatin1String("private"))
      EXPECT_TRUE(mapped.startsWith(QLatin1String("/memfd:Vq7z.dll"))) << mapped.toStdString();
    else
      EXPECT_EQ(mapped, QString());
    EXPECT_EQ(run.value(QStringLiteral("mapped-after-free")), QString()) << "the library was not freed";
    EXPECT_EQ(run.value(QStringLiteral("copies-open")), QLatin1String("0")) << "a private copy stays open";

    switch (c.after) {
      case TheLibrary:
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(readFile(path), library);
        break;
      case SameFile:
        EXPECT_EQ(inodeOf(path), inodeBefore);
        EXPECT_EQ(readFile(path), library);
        break;
      case Unchanged:
        EXPECT_EQ(readFile(path), half);
        break;
      case Absent:
        EXPECT_FALSE(QFileInfo::exists(path));
        break;
    }
    if (c.before == LinkToHalf) {
      EXPECT_EQ(readFile(linkTarget), half) << "written through the link";
    }
    EXPECT_EQ(temporariesIn(dir.path()), QStringList{}) << "a temporary file was left";
  }
}

// Without /proc (a container or a chroot without it) nothing can be reached through
// /proc/self/fd: the library beside the program is written under a temporary name and loaded by
// its name once its bytes are checked; the private copy is a named temporary in the runtime or
// temporary folder ($TMPDIR, else /tmp), removed once loaded.
TEST(SevenZipLoading, RoadsWithoutProc) {
  const QByteArray library = qv::sevenZipLibraryResource();
  const QByteArray half = library.left(library.size() / 2);
  enum Before { Nothing, Exact, Half };
  enum TemporaryFolder { TmpdirUnset, TmpdirOwnFolder };
  struct Case {
    const char* name;
    Before before;
    bool writable;
    TemporaryFolder temporary;
    const char* source;
  } cases[] = {
      {"nothing there", Nothing, true, TmpdirUnset, "beside"},
      {"an exact copy", Exact, true, TmpdirUnset, "beside"},
      {"half a copy", Half, true, TmpdirUnset, "beside"},
      {"folder cannot be written, TMPDIR set", Nothing, false, TmpdirOwnFolder, "private"},
      {"half a copy, folder cannot be written, TMPDIR unset", Half, false, TmpdirUnset, "private"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir, temporary;
    ASSERT_TRUE(dir.isValid() && temporary.isValid());
    // The child may run as nobody: the temporary folder must take its copy.
    ASSERT_EQ(::chmod(QFile::encodeName(temporary.path()).constData(), 0777), 0);
    const QString path = dir.filePath(QStringLiteral("Vq7z.dll"));
    if (c.before == Exact) writeFile(path, library);
    if (c.before == Half) writeFile(path, half);
    const ino_t inodeBefore = inodeOf(path);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("TMPDIR"));
    if (c.temporary == TmpdirOwnFolder) environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    // LeakSanitizer reads the threads' state from /proc: without it its check at exit cannot run.
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asanOptions.isEmpty() ? QString() : asanOptions + u':') + QStringLiteral("detect_leaks=0"));
    QStringList arguments{QStringLiteral("--hide-proc")};
    if (!c.writable) arguments << QStringLiteral("--as-nobody");
    arguments << path;
    ChildRun run;
    {
      std::optional<UnwritableFolder> readOnly;
      if (!c.writable) readOnly.emplace(dir.path());
      run = runChild(arguments, environment);
    }
    if (!run.crashed && run.exitCode == 4) GTEST_SKIP() << "no mount namespace here: " << run.errors.join(u'\n').toStdString();
    ASSERT_FALSE(run.crashed) << run.errors.join(u'\n').toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.errors.join(u'\n').toStdString();
    EXPECT_EQ(run.value(QStringLiteral("source")), QLatin1String(c.source)) << run.errors.join(u'\n').toStdString();
    // Only a folder that cannot be written leaves a line (the private copy loaded after it).
    EXPECT_EQ(run.errors.size(), c.writable ? 0 : 1) << run.errors.join(u'\n').toStdString();
    const QString mapped = run.value(QStringLiteral("mapped"));
    if (c.writable) {
      EXPECT_EQ(mapped, QFileInfo(path).canonicalFilePath());
      EXPECT_EQ(readFile(path), library);
      if (c.before == Exact) {
        EXPECT_EQ(inodeOf(path), inodeBefore);
      }
    } else {
      const QString folder = c.temporary == TmpdirOwnFolder ? temporary.path() : QStringLiteral("/tmp");
      EXPECT_TRUE(mapped.startsWith(folder + QStringLiteral("/Vq7z.dll.")) &&
                  mapped.endsWith(QLatin1String(" (deleted)")))
          << mapped.toStdString();
      if (c.before == Half) {
        EXPECT_EQ(readFile(path), half);
      } else {
        EXPECT_FALSE(QFileInfo::exists(path));
      }
    }
    EXPECT_EQ(run.value(QStringLiteral("mapped-after-free")), QString()) << "the library was not freed";
    EXPECT_EQ(run.value(QStringLiteral("copies-open")), QLatin1String("0")) << "a copy stays open";
    EXPECT_EQ(temporariesIn(dir.path()), QStringList{}) << "a temporary file was left";
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{})
        << "the private copy was left in the temporary folder";
  }
}

// Starts killed at random points while writing the library leave at most a temporary that the
// next start removes; every next start loads the library. A writer killed while its temporary is
// there, half written or whole before its rename, leaves it; the next start removes it.
TEST(SevenZipLoading, StartsKilledWhileWritingLeaveNothingBehind) {
  const QByteArray library = qv::sevenZipLibraryResource();
  for (const char* method : {"unnamed", "named"}) {
    SCOPED_TRACE(method);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Vq7z.dll"));
    for (int round = 0; round < 20; ++round) {
      // Killed after a random number of finished writes, somewhere in the next one.
      const int writes = 1 + QRandomGenerator::global()->bounded(4);
      std::string why;
      ASSERT_TRUE(killWriterAfterLines({QStringLiteral("--write-forever"), QLatin1String(method), path}, writes, &why))
          << why;
      ASSERT_NO_FATAL_FAILURE(expectNextStartLoadsBeside(path, library, "round " + std::to_string(round)));
    }
  }
  // Where a random kill may or may not land: the writer holds there until it is killed.
  for (const char* part : {"half", "whole"}) {
    SCOPED_TRACE(part);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Vq7z.dll"));
    std::string why;
    const std::optional<QByteArray> out =
        killWriterAfterLines({QStringLiteral("--hold-temporary"), QLatin1String(part), path}, 1, &why);
    ASSERT_TRUE(out) << why;
    EXPECT_EQ(temporariesIn(dir.path()), QStringList{QFileInfo(QString::fromLocal8Bit(out->trimmed())).fileName()});
    ASSERT_NO_FATAL_FAILURE(expectNextStartLoadsBeside(path, library, "the killed writer's temporary was left"));
  }
}
