// Which files of the download folder a download may continue or remove: only its own unfinished
// copies, known by their resume records, by a plain name and once the whole copy lies in that folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <vector>

#include "curl_download_info.h"
#include "download_copies.h"
#include "side_file.h"

using namespace qv::flow;

namespace {

const QString kAddress = QStringLiteral("http://files.test/c.7z?sig=1");
constexpr int kArchiveLength = 10;

// What a file in the fixture carries beside it.
struct Spec {
  const char* name;
  int bytes = kArchiveLength;  // -1: no file, only what `record` puts beside its name
  // "", "aria2" or "curl"; with "-link" the record's name is a link to such a record elsewhere;
  // "temp-link": a link under the name aria2 saves its control file through
  const char* record = "";
  const char* url = "";     // the curl record's address
  int64_t length = kArchiveLength;  // the record's total length (-1: none announced)
};

// A whole aria2 control file (version 1, big-endian) for a download of `total` bytes, nothing in flight.
QByteArray controlFile(uint64_t total) {
  const uint32_t pieceLength = 1024 * 1024;
  const uint32_t bitfield = static_cast<uint32_t>(((total + pieceLength - 1) / pieceLength + 7) / 8);
  QByteArray data("\x00\x01", 2);
  auto put32 = [&](uint32_t v) { v = qToBigEndian(v); data.append(reinterpret_cast<const char*>(&v), 4); };
  auto put64 = [&](uint64_t v) { v = qToBigEndian(v); data.append(reinterpret_cast<const char*>(&v), 8); };
  put32(0);  // extension
  put32(0);  // info hash length
  put32(pieceLength);
  put64(total);
  put64(0);  // uploaded
  put32(bitfield);
  data.append(QByteArray(static_cast<int>(bitfield), '\0'));
  put32(0);  // pieces in flight
  return data;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

// Linked records lead into `elsewhere`, a folder of the user's outside the download folder.
void make(const QString& folder, const Spec& spec, const QString& elsewhere = QString()) {
  const QString name = QString::fromUtf8(spec.name);
  const QString path = folder + u'/' + name;
  if (spec.bytes >= 0) writeBytes(path, QByteArray(spec.bytes, 'x'));
  QByteArray kind(spec.record);
  if (kind == "temp-link") {
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/notes.txt"), path + QStringLiteral(".aria2__temp")));
    return;
  }
  const bool linked = kind.endsWith("-link");
  if (linked) kind.chop(5);
  const QString recordHolder = linked ? elsewhere + u'/' + name : path;
  if (kind == "aria2") {
    writeBytes(recordHolder + QStringLiteral(".aria2"), controlFile(static_cast<uint64_t>(spec.length)));
    if (linked) {
      ASSERT_TRUE(QFile::link(recordHolder + QStringLiteral(".aria2"), path + QStringLiteral(".aria2")));
    }
  }
  if (kind == "curl") {
    rg_CurlXiaZaiXinXiLei record;
    record.url = QString::fromUtf8(spec.url);
    record.filePath = recordHolder;
    record.fileSize = spec.length;
    record.resumable = 1;
    ASSERT_TRUE(writeSideFile(recordHolder, record));
    if (linked) {
      ASSERT_TRUE(QFile::link(sideFilePath(recordHolder), sideFilePath(path)));
    }
  }
}

QString listing(const QString& folder) {
  const QDir::Filters all = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot;
  QStringList names = QDir(folder).entryList(all, QDir::Name);
  return names.join(u' ');
}

// The lines the clean-up logs while it lives.
class FilesLogCapture {
 public:
  FilesLogCapture() {
    lines().clear();
    previous_ = qInstallMessageHandler(&FilesLogCapture::handle);
  }
  ~FilesLogCapture() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList store;
    return store;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QByteArray(context.category) == "quorval.files") lines().append(message);
  }
  QtMessageHandler previous_ = nullptr;
};

}  // namespace

TEST(DownloadCopies, UnfinishedCopiesOfThisDownloadGoOnceOneIsWhole) {
  struct Case {
    const char* what;
    std::vector<Spec> files;  // made in the download folder
    const char* complete;     // the whole copy
    const char* leftAfter;    // the folder's listing afterwards
  };
  const std::vector<Case> cases = {
      {"the fallback's numbered copy of this address goes",
       {{"c.7z"}, {"c(1).7z", 4, "curl", "http://files.test/c.7z?sig=1", -1}},
       "c.7z", "c.7z"},
      {"a record of another signature of the address but this length goes",
       {{"c.7z"}, {"c(1).7z", 4, "curl", "http://files.test/c.7z?sig=2"}},
       "c.7z", "c.7z"},
      {"aria2's copy of this length goes once the fallback finished",
       {{"c.7z", 4, "aria2"}, {"c(1).7z"}},
       "c(1).7z", "c(1).7z"},
      {"an aria2 copy of another length stays",
       {{"c.7z"}, {"c(2).7z", 4, "aria2", "", 999}},
       "c.7z", "c(2).7z c(2).7z.aria2 c.7z"},
      {"a record of another address and another length stays",
       {{"c.7z"}, {"c(3).7z", 4, "curl", "http://elsewhere.test/x.7z", 999}},
       "c.7z", "c(3).7z c(3).7z.curldownload c.7z"},
      {"a numbered copy without a record is someone's whole file",
       {{"c.7z"}, {"c(1).7z"}},
       "c.7z", "c(1).7z c.7z"},
      {"other downloads and look-alikes stay",
       {{"c.7z"}, {"d.7z", 4, "aria2"}, {"c(x).7z", 4, "aria2"}, {"cc(1).7z", 4, "aria2"}},
       "c.7z", "c(x).7z c(x).7z.aria2 c.7z cc(1).7z cc(1).7z.aria2 d.7z d.7z.aria2"},
      {"a name without a dot is numbered at its end",
       {{"client"}, {"client(3)", 4, "aria2"}},
       "client", "client"},
      {"a whole file under a record of this address is no unfinished copy",
       {{"c.7z", kArchiveLength, "curl", "http://files.test/c.7z?sig=1"}, {"c(1).7z", 12}},
       "c(1).7z", "c(1).7z c.7z c.7z.curldownload"},
      {"nor is a file longer than the length its record shares with this archive",
       {{"c.7z"}, {"c(1).7z", 12, "curl", "http://files.test/c.7z?sig=2"}},
       "c.7z", "c(1).7z c(1).7z.curldownload c.7z"},
      {"the complete copy keeps a stray record of its own",
       {{"c.7z", kArchiveLength, "aria2"}},
       "c.7z", "c.7z c.7z.aria2"},
      {"a record under a link is no record: the file beside it stays",
       {{"c.7z"}, {"c(1).7z", 4, "curl-link", "http://files.test/c.7z?sig=1", -1}, {"c(2).7z", 4, "aria2-link"}},
       "c.7z", "c(1).7z c(1).7z.curldownload c(2).7z c(2).7z.aria2 c.7z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    for (const Spec& spec : c.files) make(dir.path(), spec, elsewhere.path());
    const QString base = QString::fromUtf8(c.files.front().name);
    FilesLogCapture log;
    const QStringList removed = removeUnfinishedCopies(
        {dir.path(), dir.filePath(QString::fromUtf8(c.complete)), {base}, {kAddress}});
    EXPECT_EQ(listing(dir.path()).toStdString(), c.leftAfter);
    // One line for each removal, naming the file.
    ASSERT_EQ(log.lines().size(), removed.size());
    for (qsizetype i = 0; i < removed.size(); ++i) EXPECT_TRUE(log.lines()[i].contains(removed[i]));
  }
}

TEST(DownloadCopies, NothingGoesForANameWithAFolderPartOrAWholeCopyOutsideTheFolder) {
  // Each case's download folder holds a copy that counts as this download's (its record names this
  // address, and it is shorter than the recorded length) and is named as the case's name would match
  // if it were taken as a pattern: only the refusal of that name or of that whole copy keeps it.
  struct Case {
    const char* what;
    const char* copy;  // the copy in the download folder
    QString name;      // the name the copies may carry
    QString complete;  // the whole copy, relative to the folder that holds the download folder
  };
  const QString whole = QStringLiteral("TandorTemp/c.7z");
  const std::vector<Case> cases = {
      // A backslash is a plain character in a Linux file name, so such an entry can be there.
      {"a name written for Windows that climbs out", "..\\Downloads\\movie.mkv",
       QStringLiteral("..\\Downloads\\movie.mkv"), whole},
      {"a numbered copy of a name with a folder part", "sub\\c(1).7z", QStringLiteral("sub\\c.7z"), whole},
      {"a whole copy beside the download folder", "c(1).7z", QStringLiteral("c.7z"), QStringLiteral("Downloads/c.7z")},
      {"a whole copy reached by climbing out of the download folder", "c(1).7z", QStringLiteral("c.7z"),
       QStringLiteral("TandorTemp/../Downloads/c.7z")},
      {"a whole copy in a folder inside the download folder", "c(1).7z", QStringLiteral("c.7z"),
       QStringLiteral("TandorTemp/sub/c.7z")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString download = root.filePath(QStringLiteral("TandorTemp"));
    const QString complete = root.filePath(c.complete);
    ASSERT_TRUE(QDir().mkpath(download) && QDir().mkpath(QDir::cleanPath(QFileInfo(complete).path())));
    make(download, {"c.7z"});
    make(download, {c.copy, 4, "curl", "http://files.test/c.7z?sig=1"});
    if (!QFileInfo::exists(complete)) writeBytes(complete, QByteArray(kArchiveLength, 'x'));
    const QString before = listing(download);
    EXPECT_TRUE(removeUnfinishedCopies({download, complete, {c.name}, {kAddress}}).isEmpty());
    EXPECT_EQ(listing(download).toStdString(), before.toStdString());
  }
  // The same copy goes once the whole copy lies in the download folder: the cases above keep it
  // only by those refusals.
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  make(root.path(), {"c.7z"});
  make(root.path(), {"c(1).7z", 4, "curl", "http://files.test/c.7z?sig=1"});
  const QString complete = root.filePath(QStringLiteral("c.7z"));
  EXPECT_EQ(removeUnfinishedCopies({root.path(), complete, {QStringLiteral("c.7z")}, {kAddress}}),
            QStringList{root.filePath(QStringLiteral("c(1).7z"))});
}

TEST(DownloadCopies, Aria2WritesBesideAWholeFileThatIsNotThisDownloadsPartial) {
  struct Case {
    const char* what;
    std::vector<Spec> files;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"nothing there", {}, "c.7z"},
      {"a kept archive without a record", {{"c.7z"}}, "c(1).7z"},
      {"aria2's own partial", {{"c.7z", 4, "aria2"}}, "c.7z"},
      {"the fallback's partial of this address", {{"c.7z", 4, "curl", "http://files.test/c.7z?sig=1"}}, "c.7z"},
      {"the fallback's partial of this address without a length",
       {{"c.7z", 4, "curl", "http://files.test/c.7z?sig=1", -1}}, "c.7z"},
      {"a partial of another address", {{"c.7z", 4, "curl", "http://files.test/c.7z?sig=2"}}, "c(1).7z"},
      {"a record of this address over a whole file", {{"c.7z", kArchiveLength, "curl", "http://files.test/c.7z?sig=1"}},
       "c(1).7z"},
      {"the new version's partial beside the kept one", {{"c.7z"}, {"c(1).7z", 4, "aria2"}}, "c(1).7z"},
      {"two whole files", {{"c.7z"}, {"c(1).7z"}}, "c(2).7z"},
      // A link under a name aria2 writes or reads beside the file takes the name, as one under the file's own does.
      {"a link under the control file's temporary, no file", {{"c.7z", -1, "temp-link"}}, "c(1).7z"},
      {"a link under the control file's temporary beside aria2's partial",
       {{"c.7z", 4, "aria2"}, {"c.7z", -1, "temp-link"}}, "c(1).7z"},
      {"aria2's partial with its control file under a link", {{"c.7z", 4, "aria2-link"}}, "c(1).7z"},
      {"the fallback's partial of this address with its record under a link",
       {{"c.7z", 4, "curl-link", "http://files.test/c.7z?sig=1"}}, "c(1).7z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    for (const Spec& spec : c.files) make(dir.path(), spec, elsewhere.path());
    EXPECT_EQ(aria2OutputName(dir.path(), QStringLiteral("c.7z"), kAddress).toStdString(), c.expected);
  }
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("c.7z")));
  EXPECT_EQ(aria2OutputName(dir.path(), QStringLiteral("c.7z"), kAddress), QStringLiteral("c(1).7z"));
  // Names aria2 refuses go to it unchanged, so that it reports them.
  for (const char* name : {"", "../c.7z", "/tmp/c.7z"})
    EXPECT_EQ(aria2OutputName(dir.path(), QString::fromUtf8(name), kAddress), QString::fromUtf8(name));
}

TEST(DownloadCopies, HttpRecordOfAFileAria2FinishedGoesWhenItNamesThisDownload) {
  struct Case {
    const char* what;
    Spec finished;
    bool recordAsLink;  // the record's name is a link to a record elsewhere
    bool completeOutside;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"this address", {"c.7z", kArchiveLength, "curl", "http://files.test/c.7z?sig=1"}, false, false, true},
      {"this address, no length announced", {"c.7z", kArchiveLength, "curl", "http://files.test/c.7z?sig=1", -1},
       false, false, true},
      {"another address", {"c.7z", kArchiveLength, "curl", "http://elsewhere.test/c.7z"}, false, false, false},
      {"no record", {"c.7z"}, false, false, false},
      {"a link under the record's name", {"c.7z"}, true, false, false},
      {"a finished file outside the download folder", {"c.7z", kArchiveLength, "curl", "http://files.test/c.7z?sig=1"},
       false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString download = root.filePath(QStringLiteral("TandorTemp"));
    const QString elsewhere = root.filePath(QStringLiteral("Downloads"));
    ASSERT_TRUE(QDir().mkpath(download) && QDir().mkpath(elsewhere));
    const QString holder = c.completeOutside ? elsewhere : download;
    make(holder, c.finished);
    const QString complete = holder + u'/' + QString::fromUtf8(c.finished.name);
    if (c.recordAsLink) {
      make(elsewhere, {"other.7z", 4, "curl", "http://files.test/c.7z?sig=1"});
      ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/other.7z.curldownload"), sideFilePath(complete)));
    }
    const QString before = listing(holder) + u'|' + listing(elsewhere);
    FilesLogCapture log;
    EXPECT_EQ(removeHttpRecordOfFinished(download, complete, {kAddress}), c.removed);
    EXPECT_TRUE(QFile::exists(complete));
    if (c.removed) {
      EXPECT_FALSE(QFileInfo::exists(sideFilePath(complete)));
    } else {
      EXPECT_EQ(listing(holder) + u'|' + listing(elsewhere), before);
    }
    EXPECT_EQ(log.lines().size(), c.removed ? 1 : 0);
  }
}
