// The engine against the local file server: fresh downloads, resume, the decision table,
// probe statuses, the pool and the stop paths.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "engine_harness.h"
#include "file_server_fixture.h"
#include "failure_reasons.h"
#include "side_file.h"

using nlohmann::json;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The side file an interrupted download of `url` leaves beside `path`: a resume may follow.
void writeResumableSideFile(const QString& path, const QString& url, int64_t fileSize) {
  rg_CurlXiaZaiXinXiLei rec;
  rec.url = url;
  rec.filePath = path;
  rec.fileSize = fileSize;
  rec.resumable = 1;
  writeSideFile(path, rec);
}

class HttpEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    folder = dir.path() + QStringLiteral("/dl/");
  }
  FileServer server;
  QTemporaryDir dir;
  QString folder;
};

// Lines logged through the failure category while it lives.
class FailureLogCapture {
 public:
  FailureLogCapture() { previous_ = qInstallMessageHandler(&FailureLogCapture::handle); }
  ~FailureLogCapture() { qInstallMessageHandler(previous_); }
  static QStringList lines() {
    std::lock_guard guard(mutex());
    return store();
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QByteArray(context.category) != "quorval.failure") return;
    std::lock_guard guard(mutex());
    store().append(message);
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static QStringList& store() {
    static QStringList s;
    return s;
  }
  QtMessageHandler previous_ = nullptr;
};

qsizetype indexOfHeader(const json& request, const std::string& name) {
  const auto& list = request["header_list"];
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i][0].get<std::string>() == name) return static_cast<qsizetype>(i);
  return -1;
}

}  // namespace

TEST_F(HttpEngineTest, FreshDownloadThroughRedirect) {
  server.setRules({{"/r", {{"redirect", "/f.bin"}, {"hdr", json::array({"Set-Cookie: a=1; Path=/"})}}},
                   {"/f.bin", {{"gen", 300000}, {"chunk", 16384}, {"hdr", json::array({"Set-Cookie: b=2"})}}}});
  EngineHarness h;
  ASSERT_EQ(h.add(server.url(QStringLiteral("/r")), folder,
                  {QStringLiteral("Referer:http://ref.example/"), QStringLiteral("Cookie:c=3")}),
            1);
  ASSERT_EQ(h.engine.start(10), 1);
  ASSERT_TRUE(h.waitFinished(1));
  const int progressAtEnd = h.progressCount.load();
  ASSERT_TRUE(h.waitAllIdle());
  const auto calls = h.finished();
  ASSERT_EQ(calls.size(), 1u);
  const auto& r = calls[0].result;
  EXPECT_TRUE(calls[0].senderIsEngine);
  EXPECT_EQ(readAll(folder + QStringLiteral("f.bin")), patternBytes(0, 300000));
  EXPECT_EQ(r.fileName, QStringLiteral("f.bin"));
  EXPECT_EQ(r.filePath, folder + QStringLiteral("f.bin"));
  EXPECT_EQ(r.fileSize, 300000);
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_GT(r.totalTime, 0);
  EXPECT_EQ(r.cookies, QStringLiteral("a=1; Path=/; b=2"));
  EXPECT_EQ(r.redirectUrl, QStringLiteral("/f.bin"));
  EXPECT_EQ(r.redirectCount, 1);
  EXPECT_TRUE(r.url.endsWith(QStringLiteral("/f.bin")));
  EXPECT_EQ(calls[0].url, r.url);
  EXPECT_FALSE(QFile::exists(sideFilePath(r.filePath)));
  // Progress rose to the total and stopped with the finished event.
  EXPECT_GT(progressAtEnd, 0);
  EXPECT_EQ(h.lastTotal.load(), 300000);
  EXPECT_EQ(h.lastReceived.load(), 300000);
  EXPECT_EQ(h.progressCount.load(), progressAtEnd);

  // Probe and body are both GET requests with the resolver's lines first, then ours. (The
  // probe leaves its unread body on its connection; reusing it would break the body request.)
  const auto seen = server.requestsFor(QStringLiteral("/"));
  ASSERT_EQ(seen.size(), 4u);  // probe: /r, /f.bin; body: /r, /f.bin
  for (const auto& req : seen) {
    EXPECT_EQ(req["method"], "GET");
    const auto referer = indexOfHeader(req, "Referer");
    const auto language = indexOfHeader(req, "Accept-Language");
    const auto agent = indexOfHeader(req, "User-Agent");
    ASSERT_GE(referer, 0);
    EXPECT_LT(referer, language);
    EXPECT_LT(language, agent);
    EXPECT_TRUE(headerOf(req, "User-Agent").startsWith(QStringLiteral("Mozilla/5.0 (Windows NT 10.0")));
    EXPECT_TRUE(headerOf(req, "Range").isEmpty());
  }
}

TEST_F(HttpEngineTest, RedirectsWithBodiesDuringTheProbe) {
  // The probe reads no body, so neither a redirect's note nor the file's start may be left
  // for the next request on the same connection.
  server.setRules({{"/r1", {{"redirect", "/r2"}, {"redirect_body", 200000}}},
                   {"/r2", {{"redirect", "/g.bin"}, {"redirect_body", 300}}},
                   {"/g.bin", {{"gen", 400000}}}});
  EngineHarness h;
  h.add(server.url(QStringLiteral("/r1")), folder);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(1));
  const auto r = h.finished()[0].result;
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.redirectCount, 2);
  EXPECT_EQ(readAll(folder + QStringLiteral("g.bin")), patternBytes(0, 400000));
}

TEST_F(HttpEngineTest, CutDownloadIsAFailureAndResumesFromSideFile) {
  server.setRules({{"/c.bin", {{"gen", 5000}, {"cut_unranged", 1000}, {"hdr", json::array({"Set-Cookie: sid=cookieval"})}}}});
  const QString path = folder + QStringLiteral("c.bin");
  const QString url = server.url(QStringLiteral("/c.bin?token=secretvalue"));
  FailureLogCapture log;
  {
    EngineHarness h;
    ASSERT_EQ(h.add(url, folder), 1);
    h.engine.start(10);
    ASSERT_TRUE(h.waitFinished(1));
    const auto call = h.finished()[0];
    const auto& r = call.result;
    EXPECT_EQ(r.filePath, path);
    EXPECT_EQ(r.fileSize, 5000);
    EXPECT_EQ(readAll(path), patternBytes(0, 1000));
    // The user reads what happened in the window's language; libcurl's words go to the log.
    EXPECT_EQ(call.failureText, qv::reason::bodyCutShort(1000, 5000));
    rg_CurlXiaZaiXinXiLei stored;
    const QByteArray side = readSideFileBytes(path);
    ASSERT_TRUE(rg_CurlXiaZaiXinXiLei::looksLikeRecord(side));
    stored.readFrom(side);
    EXPECT_EQ(stored.downloaded, 1000);
    EXPECT_EQ(stored.fileSize, 5000);
    EXPECT_EQ(stored.resumable, 1);
    EXPECT_EQ(stored.filePath, path);
    EXPECT_EQ(stored.url, url);
    EXPECT_GT(stored.createdAt, 45000.0);
  }
  // One line for the failed download: the address without its query, the status, libcurl's text.
  const QStringList lines = log.lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(server.url(QStringLiteral("/c.bin")))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("200")));
  EXPECT_TRUE(lines[0].contains(QStringLiteral("4000 bytes remaining")));
  EXPECT_FALSE(lines[0].contains(QStringLiteral("secretvalue")));
  EXPECT_FALSE(lines[0].contains(QStringLiteral("cookieval")));
  {
    EngineHarness h;
    ASSERT_EQ(h.add(url, folder), 1);
    h.engine.start(10);
    ASSERT_TRUE(h.waitFinished(1));
    const auto call = h.finished()[0];
    EXPECT_EQ(call.result.filePath, path);
    EXPECT_EQ(call.result.statusCode, 206);
    EXPECT_TRUE(call.failureText.isEmpty()) << call.failureText.toStdString();
    EXPECT_EQ(readAll(path), patternBytes(0, 5000));
    EXPECT_FALSE(QFile::exists(sideFilePath(path)));
    // Progress figures of a resumed body cover the remainder only.
    EXPECT_EQ(h.lastTotal.load(), 4000);
  }
  EXPECT_EQ(log.lines().size(), 1);
  const auto seen = server.requestsFor(QStringLiteral("/c.bin"));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(headerOf(seen[3], "Range"), QStringLiteral("bytes=1000-"));
}

TEST_F(HttpEngineTest, RefusedResumeStartsTheFileOver) {
  // A 416 to the resume range means the kept bytes belong to a file the server no longer has:
  // they and their record go, and the same run downloads from byte 0.
  struct Case {
    const char* what;
    int keptBytes;     // on disk, with a matching side file
    json rule;         // for /s.bin (gen 5000 added)
  } cases[] = {
      // Longer than the file now is: the range from its end is refused with an empty 416.
      {"kept part longer than the file", 6000, json::object()},
      // Every range refused with a body, as for a file that changed under the same name.
      {"every range refused", 1000, {{"refuse_ranges", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir caseDir;
    const QString caseFolder = caseDir.path() + QStringLiteral("/dl/");
    json rule = c.rule;
    rule["gen"] = 5000;
    server.setRules({{"/s.bin", rule}});
    const QString url = server.url(QStringLiteral("/s.bin"));
    const QString path = caseFolder + QStringLiteral("s.bin");
    ASSERT_TRUE(QDir().mkpath(caseFolder));
    // Bytes that cannot be the server's: a resume would keep them.
    writeFile(path, QByteArray(c.keptBytes, 'k'));
    writeResumableSideFile(path, url, 5000);
    const size_t before = server.requestsFor(QStringLiteral("/s.bin")).size();
    EngineHarness h;
    ASSERT_EQ(h.add(url, caseFolder), 1);
    h.engine.start(10);
    ASSERT_TRUE(h.waitFinished(1));
    ASSERT_TRUE(h.waitAllIdle());
    const auto calls = h.finished();
    ASSERT_EQ(calls.size(), 1u);  // one download, one event
    EXPECT_TRUE(calls[0].failureText.isEmpty()) << calls[0].failureText.toStdString();
    EXPECT_EQ(calls[0].result.statusCode, 200);
    EXPECT_EQ(calls[0].result.filePath, path);
    EXPECT_EQ(readAll(path), patternBytes(0, 5000));
    EXPECT_FALSE(QFile::exists(sideFilePath(path)));
    EXPECT_EQ(QDir(caseFolder).entryList(QDir::Files).size(), 1);  // no numbered copy
    const auto seen = server.requestsFor(QStringLiteral("/s.bin"));
    ASSERT_EQ(seen.size(), before + 3);  // probe, refused resume, whole file
    EXPECT_EQ(headerOf(seen[before + 1], "Range"), QStringLiteral("bytes=%1-").arg(c.keptBytes));
    EXPECT_TRUE(headerOf(seen[before + 2], "Range").isEmpty());
  }
}

TEST_F(HttpEngineTest, CutThenRefusedResumeDownloadsWholeOnTheNextStart) {
  // The first start is cut; by the second the file has changed and every range is refused.
  server.setRules({{"/v.bin", {{"gen", 300000}, {"cut_unranged", 100000}}}});
  const QString url = server.url(QStringLiteral("/v.bin"));
  const QString path = folder + QStringLiteral("v.bin");
  {
    EngineHarness h;
    ASSERT_EQ(h.add(url, folder), 1);
    h.engine.start(10);
    ASSERT_TRUE(h.waitFinished(1));
    EXPECT_FALSE(h.finished()[0].failureText.isEmpty());
    EXPECT_EQ(readAll(path), patternBytes(0, 100000));
  }
  server.setRules({{"/v.bin", {{"gen", 300000}, {"refuse_ranges", 1}}}});
  EngineHarness h;
  ASSERT_EQ(h.add(url, folder), 1);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(1));
  const auto call = h.finished()[0];
  EXPECT_TRUE(call.failureText.isEmpty()) << call.failureText.toStdString();
  EXPECT_EQ(call.result.filePath, path);
  EXPECT_EQ(readAll(path), patternBytes(0, 300000));
  EXPECT_FALSE(QFile::exists(sideFilePath(path)));
  // Progress of the fresh body covers the whole file.
  EXPECT_EQ(h.lastTotal.load(), 300000);
  EXPECT_EQ(h.lastReceived.load(), 300000);
}

TEST_F(HttpEngineTest, CompleteDownloadLeavesNoResumeRecord) {
  // Whether or not the server announced a length, a body that arrived whole leaves no record
  // that a later start would take for an unfinished download.
  struct Case {
    const char* what;
    json rule;  // for /w.bin (gen 5000 added)
  } cases[] = {
      {"with a length", json::object()},
      {"chunked", {{"chunked", 1}}},
      {"ended by the connection's close", {{"length", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir caseDir;
    const QString caseFolder = caseDir.path() + QStringLiteral("/dl/");
    json rule = c.rule;
    rule["gen"] = 5000;
    server.setRules({{"/w.bin", rule}});
    EngineHarness h;
    ASSERT_EQ(h.add(server.url(QStringLiteral("/w.bin")), caseFolder), 1);
    h.engine.start(10);
    ASSERT_TRUE(h.waitFinished(1));
    const auto call = h.finished()[0];
    EXPECT_TRUE(call.failureText.isEmpty()) << call.failureText.toStdString();
    EXPECT_EQ(readAll(caseFolder + QStringLiteral("w.bin")), patternBytes(0, 5000));
    EXPECT_FALSE(QFile::exists(sideFilePath(caseFolder + QStringLiteral("w.bin"))));
  }
}

TEST_F(HttpEngineTest, RefusedRangeOnAWholeFileKeepsEveryByte) {
  // A download without a length that ended whole, with the record an earlier version left: the
  // resume range starts at the file's end, and a 416 naming exactly the kept length says the
  // file is complete. Nothing is dropped or fetched again.
  struct Case {
    const char* what;
    json rule;  // for /k.bin (gen 5000 and chunked added)
  } cases[] = {
      {"every range refused with a body", {{"refuse_ranges", 1}}},
      {"a range past the end refused without a body", json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir caseDir;
    const QString caseFolder = caseDir.path() + QStringLiteral("/dl/");
    json rule = c.rule;
    rule["gen"] = 5000;
    rule["chunked"] = 1;
    server.setRules({{"/k.bin", rule}});
    const QString url = server.url(QStringLiteral("/k.bin"));
    const QString path = caseFolder + QStringLiteral("k.bin");
    ASSERT_TRUE(QDir().mkpath(caseFolder));
    writeFile(path, patternBytes(0, 5000));
    writeResumableSideFile(path, url, -1);
    const size_t before = server.requestsFor(QStringLiteral("/k.bin")).size();
    FailureLogCapture log;
    const qsizetype loggedBefore = log.lines().size();
    EngineHarness h;
    ASSERT_EQ(h.add(url, caseFolder), 1);
    h.engine.start(10);
    ASSERT_TRUE(h.waitFinished(1));
    ASSERT_TRUE(h.waitAllIdle());
    const auto call = h.finished()[0];
    EXPECT_TRUE(call.failureText.isEmpty()) << call.failureText.toStdString();
    EXPECT_EQ(call.result.statusCode, 200);
    EXPECT_EQ(call.result.filePath, path);
    EXPECT_EQ(readAll(path), patternBytes(0, 5000));
    EXPECT_FALSE(QFile::exists(sideFilePath(path)));
    EXPECT_EQ(QDir(caseFolder).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(log.lines().size(), loggedBefore) << log.lines().join(u'\n').toStdString();
    const auto seen = server.requestsFor(QStringLiteral("/k.bin"));
    ASSERT_EQ(seen.size(), before + 2);  // probe and the refused range only
    EXPECT_EQ(headerOf(seen[before + 1], "Range"), QStringLiteral("bytes=5000-"));
  }
}

TEST_F(HttpEngineTest, FailureWithoutAByteLeavesNoFileItMade) {
  // What the engine made for this download goes when nothing arrived; a kept part stays.
  struct Case {
    const char* what;
    int existingBytes;    // -1: nothing at the path
    bool matchingSide;    // a side file that makes the existing file resumable
    json rule;            // for /e.bin (gen 5000 added)
    QStringList expectedFiles;
    int keptBytes;        // size of e.bin afterwards; -1: absent
  } cases[] = {
      {"fresh file, body cut at once", -1, false, {{"cut", 0}}, {}, -1},
      {"numbered file, body cut at once", 1000, false, {{"cut", 0}},
       {QStringLiteral("e.bin")}, 1000},
      {"fresh file, body cut after some bytes", -1, false, {{"cut", 2000}},
       {QStringLiteral("e.bin"), QStringLiteral("e.bin.curldownload")}, 2000},
      {"resumed part, nothing more arrives", 1000, true, {{"cut", 0}},
       {QStringLiteral("e.bin"), QStringLiteral("e.bin.curldownload")}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir caseDir;
    const QString caseFolder = caseDir.path() + QStringLiteral("/dl/");
    const QString path = caseFolder + QStringLiteral("e.bin");
    json rule = c.rule;
    rule["gen"] = 5000;
    server.setRules({{"/e.bin", rule}});
    const QString url = server.url(QStringLiteral("/e.bin"));
    ASSERT_TRUE(QDir().mkpath(caseFolder));
    if (c.existingBytes >= 0) writeFile(path, patternBytes(0, c.existingBytes));
    if (c.matchingSide) writeResumableSideFile(path, url, 5000);
    EngineHarness h;
    ASSERT_EQ(h.add(url, caseFolder), 1);
    h.engine.start(10);
    ASSERT_TRUE(h.waitFinished(1));
    EXPECT_FALSE(h.finished()[0].failureText.isEmpty());
    QStringList files = QDir(caseFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(files, c.expectedFiles);
    EXPECT_EQ(QFileInfo::exists(path) ? QFileInfo(path).size() : -1, c.keptBytes);
  }
}

TEST_F(HttpEngineTest, WriteFailureForLackOfSpaceIsReported) {
  // A file-size limit in a child process: writes past it fail with EFBIG, as on a full disk.
  server.setRules({{"/big.bin", {{"gen", 300000}, {"chunk", 16384}}}});
  const QString report = dir.path() + QStringLiteral("/report.txt");
  ChildProcess child;
  ASSERT_TRUE(child.start(QStringLiteral(QV_DOWNLOAD_CHILD),
                          {server.url(QStringLiteral("/big.bin")), folder, QStringLiteral("100000"), report}));
  ASSERT_TRUE(child.wait(60000));
  ASSERT_TRUE(WIFEXITED(child.status())) << child.status();  // no crash, no SIGXFSZ
  ASSERT_EQ(WEXITSTATUS(child.status()), 0);
  const QList<QByteArray> lines = readAll(report).split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(QString::fromUtf8(lines[0]), QStringLiteral("磁盘空间不足"));
  const QString path = folder + QStringLiteral("big.bin");
  EXPECT_EQ(QString::fromUtf8(lines[1]), path);
  EXPECT_EQ(lines[2], "200");
  EXPECT_EQ(readAll(path), patternBytes(0, 100000));
  rg_CurlXiaZaiXinXiLei stored;
  stored.readFrom(readSideFileBytes(path));
  EXPECT_EQ(stored.downloaded, 100000);
  EXPECT_EQ(stored.fileSize, 300000);
}

TEST_F(HttpEngineTest, DiskFullBeforeTheFirstByteLeavesNoFile) {
  // No room at all, under a fresh name and under a numbered one beside an older file.
  server.setRules({{"/full.bin", {{"gen", 300000}}}});
  struct Case {
    const char* what;
    bool olderFile;
  } cases[] = {{"fresh name", false}, {"numbered name", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir caseDir;
    const QString caseFolder = caseDir.path() + QStringLiteral("/dl/");
    ASSERT_TRUE(QDir().mkpath(caseFolder));
    if (c.olderFile) writeFile(caseFolder + QStringLiteral("full.bin"), "older");
    const QString report = caseDir.path() + QStringLiteral("/report.txt");
    ChildProcess child;
    ASSERT_TRUE(child.start(QStringLiteral(QV_DOWNLOAD_CHILD),
                            {server.url(QStringLiteral("/full.bin")), caseFolder, QStringLiteral("0"), report}));
    ASSERT_TRUE(child.wait(60000));
    ASSERT_TRUE(WIFEXITED(child.status())) << child.status();
    ASSERT_EQ(WEXITSTATUS(child.status()), 0);
    const QList<QByteArray> lines = readAll(report).split('\n');
    ASSERT_GE(lines.size(), 1);
    EXPECT_EQ(QString::fromUtf8(lines[0]), QStringLiteral("磁盘空间不足"));
    const QStringList expected = c.olderFile ? QStringList{QStringLiteral("full.bin")} : QStringList{};
    EXPECT_EQ(QDir(caseFolder).entryList(QDir::Files | QDir::Hidden), expected);
    if (c.olderFile) {
      EXPECT_EQ(readAll(caseFolder + QStringLiteral("full.bin")), QByteArray("older"));
    }
  }
}

TEST_F(HttpEngineTest, KilledProcessResumesFromFileOnDisk) {
  const int size = 400000;
  server.setRules({{"/k.bin", {{"gen", size}, {"rate", 40000}, {"chunk", 4000}}}});
  const QString path = folder + QStringLiteral("k.bin");
  ChildProcess child;
  ASSERT_TRUE(child.start(QStringLiteral(QV_DOWNLOAD_CHILD), {server.url(QStringLiteral("/k.bin")), folder}));
  const bool grew = waitUntil([&] { return QFileInfo(path).size() >= 40000; }, 15000);
  child.kill(SIGKILL);  // no clean-up of any kind runs in the child
  EXPECT_TRUE(child.wait(5000));
  ASSERT_TRUE(grew);
  const qint64 kept = QFileInfo(path).size();
  ASSERT_LT(kept, size);
  ASSERT_TRUE(QFile::exists(sideFilePath(path)));

  server.setRules({{"/k.bin", {{"gen", size}}}});
  EngineHarness h;
  ASSERT_EQ(h.add(server.url(QStringLiteral("/k.bin")), folder), 1);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(1));
  EXPECT_EQ(h.finished()[0].result.filePath, path);
  EXPECT_EQ(readAll(path), patternBytes(0, size));
  EXPECT_FALSE(QFile::exists(sideFilePath(path)));
  const auto seen = server.requestsFor(QStringLiteral("/k.bin"));
  EXPECT_EQ(headerOf(seen.back(), "Range"), QStringLiteral("bytes=%1-").arg(kept));
}

// One row of the resume decision: what is on disk before the download, what the server
// says, and where the download must go.
struct DecisionRow {
  const char* what;
  json serverRule;        // rule for /d.bin (gen 5000 added)
  int existingBytes;      // -1: no file at the path
  enum Side { None, Matching, Short75, BadTag, OtherSize, OtherUrl, NoLength } side;
  bool expectResume;
  const char* expectedName;
  bool oldFileUntouched;
  bool folderAtPath = false;  // a folder, not a file, has the download's name
};

void PrintTo(const DecisionRow& row, std::ostream* os) { *os << row.what; }

class DecisionTest : public HttpEngineTest, public ::testing::WithParamInterface<DecisionRow> {};

TEST_P(DecisionTest, Row) {
  const DecisionRow& row = GetParam();
  const int size = 5000;
  json rule = row.serverRule;
  rule["gen"] = size;
  server.setRules({{"/d.bin", rule}});
  const QString url = server.url(QStringLiteral("/d.bin"));
  const QString path = folder + QStringLiteral("d.bin");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QByteArray old = patternBytes(0, std::max(row.existingBytes, 0));
  if (row.existingBytes >= 0) writeFile(path, old);
  if (row.folderAtPath) {
    ASSERT_TRUE(QDir().mkpath(path));
  }
  rg_CurlXiaZaiXinXiLei rec;
  rec.url = url;
  rec.filePath = path;
  rec.fileSize = size;
  rec.downloaded = 1;
  rec.resumable = 1;
  switch (row.side) {
    case DecisionRow::None: break;
    case DecisionRow::Matching: writeSideFile(path, rec); break;
    case DecisionRow::Short75: {
      writeFile(sideFilePath(path), rg_CurlXiaZaiXinXiLei().toBytes().left(75));
      break;
    }
    case DecisionRow::BadTag: {
      QByteArray b = rec.toBytes();
      b[7] = 'X';
      writeFile(sideFilePath(path), b);
      break;
    }
    case DecisionRow::OtherSize: rec.fileSize = 4999; writeSideFile(path, rec); break;
    case DecisionRow::OtherUrl: rec.url = url + QStringLiteral("?sig=old"); writeSideFile(path, rec); break;
    case DecisionRow::NoLength: rec.fileSize = -1; writeSideFile(path, rec); break;
  }

  EngineHarness h;
  ASSERT_EQ(h.add(url, folder), 1);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(1));
  const auto r = h.finished()[0].result;
  const QString expectedPath = folder + QString::fromLatin1(row.expectedName);
  EXPECT_EQ(r.filePath, expectedPath);
  EXPECT_EQ(r.fileName, QStringLiteral("d.bin"));
  EXPECT_EQ(readAll(expectedPath), patternBytes(0, size));
  const auto seen = server.requestsFor(QStringLiteral("/d.bin"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(headerOf(seen[1], "Range"),
            row.expectResume ? QStringLiteral("bytes=%1-").arg(row.existingBytes) : QString());
  if (row.oldFileUntouched) {
    EXPECT_EQ(readAll(path), old);
  }
  if (row.side != DecisionRow::NoLength) {
    EXPECT_FALSE(QFile::exists(sideFilePath(expectedPath)));
  }
  if (row.folderAtPath) {
    EXPECT_TRUE(QFileInfo(path).isDir());
  }
}

INSTANTIATE_TEST_SUITE_P(
    HttpEngine, DecisionTest,
    ::testing::Values(
        DecisionRow{"no file, stale side file", json::object(), -1, DecisionRow::Matching, false, "d.bin", false},
        DecisionRow{"file without side file", json::object(), 1000, DecisionRow::None, false, "d(1).bin", true},
        DecisionRow{"75-byte side file", json::object(), 1000, DecisionRow::Short75, false, "d(1).bin", true},
        DecisionRow{"foreign side file", json::object(), 1000, DecisionRow::BadTag, false, "d(1).bin", true},
        DecisionRow{"other size", json::object(), 1000, DecisionRow::OtherSize, false, "d(1).bin", true},
        DecisionRow{"other address", json::object(), 1000, DecisionRow::OtherUrl, false, "d(1).bin", true},
        DecisionRow{"complete file", json::object(), 5000, DecisionRow::Matching, false, "d(1).bin", true},
        DecisionRow{"no Accept-Ranges", {{"accept_ranges", 0}}, 1000, DecisionRow::Matching, false, "d(1).bin", true},
        DecisionRow{"Accept-Ranges: none still resumes", {{"accept_ranges", "none"}}, 1000, DecisionRow::Matching,
                    true, "d.bin", false},
        DecisionRow{"matching side file resumes", json::object(), 1000, DecisionRow::Matching, true, "d.bin", false},
        DecisionRow{"no length on either run resumes", {{"length", 0}}, 1000, DecisionRow::NoLength, true, "d.bin",
                    false},
        DecisionRow{"range ignored: 200 restarts the file", {{"ranges", 0}}, 1000, DecisionRow::Matching, true,
                    "d.bin", false},
        DecisionRow{"folder with the file's name", json::object(), -1, DecisionRow::None, false, "d(1).bin", false,
                    true}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST_F(HttpEngineTest, ProbeStatusDecidesWhetherTheBodyStarts) {
  struct Case { int status; bool bodyStarts; };
  const Case cases[] = {{199, false}, {400, false}, {404, false}, {200, true}, {206, true}, {302, true}, {399, true}};
  json rules = json::object();
  for (const auto& c : cases) rules["/s" + std::to_string(c.status)] = {{"gen", 100}, {"status", c.status}};
  server.setRules(rules);
  EngineHarness h;
  for (const auto& c : cases) ASSERT_EQ(h.add(server.url(QStringLiteral("/s%1").arg(c.status)), folder), 1);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(std::size(cases)));
  for (const auto& c : cases) {
    const QString name = QStringLiteral("s%1").arg(c.status);
    const auto calls = h.finished();
    auto it = std::find_if(calls.begin(), calls.end(), [&](const FinishedCall& f) { return f.url.endsWith(name); });
    ASSERT_NE(it, calls.end()) << c.status;
    EXPECT_EQ(!it->result.filePath.isEmpty(), c.bodyStarts) << c.status;
    EXPECT_EQ(it->failureText.isEmpty(), c.bodyStarts) << c.status << it->failureText.toStdString();
    EXPECT_EQ(server.requestsFor(QStringLiteral("/") + name).size(), c.bodyStarts ? 2u : 1u) << c.status;
    if (!c.bodyStarts) {
      EXPECT_EQ(it->result.fileSize, 0) << c.status;
      if (c.status >= 400) {
        EXPECT_EQ(it->result.statusCode, c.status);
        EXPECT_EQ(it->failureText, QStringLiteral("服务器回应错误状态 %1").arg(c.status));
      }
    }
  }
}

TEST_F(HttpEngineTest, TenRunAtOnceEleventhWaitsNewestFirst) {
  json rules = json::object();
  for (int i = 0; i < 9; ++i) rules["/slow" + std::to_string(i)] = {{"gen", 2000000}, {"rate", 20000}};
  rules["/quick"] = {{"gen", 1000}, {"delay", 3000}};  // its body ends about 3 s after it began
  rules["/older"] = {{"gen", 1000}};
  rules["/newer"] = {{"gen", 2000000}, {"rate", 20000}};  // keeps the freed transfer busy
  server.setRules(rules);
  EngineHarness h;
  h.engine.start(10);
  for (int i = 0; i < 9; ++i) h.add(server.url(QStringLiteral("/slow%1").arg(i)), folder);
  h.add(server.url(QStringLiteral("/quick")), folder);
  // All ten bodies run at the same time.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 20u; }));  // ten probes, ten bodies
  {
    std::lock_guard guard(h.engine.lock);
    EXPECT_EQ(h.engine.busyHandles.size(), 10u);
    EXPECT_TRUE(h.engine.idleHandles.empty());
  }
  EXPECT_TRUE(h.finished().empty());
  h.add(server.url(QStringLiteral("/older")), folder);
  h.add(server.url(QStringLiteral("/newer")), folder);
  {
    // Both wait for a free transfer: none is idle, so the woken dispatcher takes neither.
    std::lock_guard guard(h.engine.lock);
    EXPECT_EQ(h.engine.tasks.size(), 2u);
    EXPECT_EQ(h.engine.busyHandles.size(), 10u);
    EXPECT_TRUE(h.engine.idleHandles.empty());
  }
  // The quick one ends and frees a transfer: the newest task is served, the older waits.
  ASSERT_TRUE(h.waitFinished(1));
  EXPECT_TRUE(h.finished()[0].url.endsWith(QStringLiteral("/quick")));
  ASSERT_TRUE(waitUntil([&] { return server.requestsFor(QStringLiteral("/newer")).size() >= 2u; }));
  {
    // The freed transfer is busy with the newest task again; the older one still waits and
    // cannot have been taken, as no transfer has been idle since.
    std::lock_guard guard(h.engine.lock);
    EXPECT_EQ(h.engine.tasks.size(), 1u);
    EXPECT_EQ(h.engine.busyHandles.size(), 10u);
    EXPECT_TRUE(h.engine.idleHandles.empty());
  }
  EXPECT_TRUE(server.requestsFor(QStringLiteral("/older")).empty());
  h.engine.stop();
  EXPECT_EQ(h.finished().size(), 1u);
}

TEST_F(HttpEngineTest, StopDuringBodyKeepsPartialFileAndRaisesNothing) {
  server.setRules({{"/p.bin", {{"gen", 1000000}, {"rate", 50000}, {"chunk", 5000}}}});
  EngineHarness h;
  h.add(server.url(QStringLiteral("/p.bin")), folder);
  h.engine.start(10);
  ASSERT_TRUE(waitUntil([&] { return h.lastReceived.load() >= 10000; }));
  h.engine.stop();
  EXPECT_FALSE(h.engine.isRunning());
  const qint64 kept = QFileInfo(folder + QStringLiteral("p.bin")).size();
  EXPECT_GE(kept, 10000);
  EXPECT_LT(kept, 1000000);
  EXPECT_EQ(readAll(folder + QStringLiteral("p.bin")), patternBytes(0, kept));
  EXPECT_TRUE(QFile::exists(sideFilePath(folder + QStringLiteral("p.bin"))));
  // stop() has joined both engine threads: no event can come any more.
  EXPECT_TRUE(h.finished().empty());
  // The engine starts again with a fresh pool.
  EXPECT_EQ(h.engine.start(0), 1);
  EXPECT_EQ(h.engine.start(5), 0);
  EXPECT_EQ(h.engine.startArgument.load(), 0);
}

TEST_F(HttpEngineTest, StopFromFinishedHandlerEndsTheTransferThread) {
  server.setRules({{"/a.bin", {{"gen", 1000}}}, {"/b.bin", {{"gen", 1000000}, {"rate", 50000}}}});
  EngineHarness h;
  h.afterFinished = [&](const rg_WangLaoXiaZaiXiangYingLei&) { h.engine.stop(); };
  h.add(server.url(QStringLiteral("/b.bin")), folder);
  h.engine.start(10);
  ASSERT_TRUE(waitUntil([&] { return h.lastReceived.load() > 0; }));
  h.add(server.url(QStringLiteral("/a.bin")), folder);
  ASSERT_TRUE(h.waitFinished(1));
  ASSERT_TRUE(waitUntil([&] { return !h.engine.isRunning(); }, 3000));
  {
    // The pool is gone with the stop: no transfer is left that could report.
    std::lock_guard guard(h.engine.lock);
    EXPECT_TRUE(h.engine.transfers.empty());
    EXPECT_TRUE(h.engine.busyHandles.empty());
  }
  const auto calls = h.finished();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].url.endsWith(QStringLiteral("/a.bin")));
  EXPECT_EQ(readAll(folder + QStringLiteral("a.bin")), patternBytes(0, 1000));
  // A later start works as on a new engine.
  h.afterFinished = nullptr;
  server.setRules({{"/c.bin", {{"gen", 500}}}});
  h.add(server.url(QStringLiteral("/c.bin")), folder);
  EXPECT_EQ(h.engine.start(10), 1);
  ASSERT_TRUE(h.waitFinished(2));
  EXPECT_EQ(readAll(folder + QStringLiteral("c.bin")), patternBytes(0, 500));
}

TEST_F(HttpEngineTest, ProgressHandlerAbortsItsTransfer) {
  server.setRules({{"/x.bin", {{"gen", 1000000}, {"rate", 100000}}}});
  EngineHarness h;
  h.abortAfterBytes = 1;
  h.add(server.url(QStringLiteral("/x.bin")), folder);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(1));
  const auto call = h.finished()[0];
  const auto& r = call.result;
  EXPECT_EQ(call.failureText, qv::reason::cancelled());
  EXPECT_EQ(r.filePath, folder + QStringLiteral("x.bin"));
  // What arrived before the abort stays for a resume.
  EXPECT_GT(QFileInfo(r.filePath).size(), 0);
  EXPECT_LT(QFileInfo(r.filePath).size(), 1000000);
  EXPECT_TRUE(QFile::exists(sideFilePath(r.filePath)));
}

TEST_F(HttpEngineTest, NoLengthAnnouncedRaisesNoProgress) {
  server.setRules({{"/n.bin", {{"gen", 200000}, {"length", 0}}}});
  EngineHarness h;
  h.add(server.url(QStringLiteral("/n.bin")), folder);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(1));
  EXPECT_EQ(h.progressCount.load(), 0);
  EXPECT_EQ(h.finished()[0].result.fileSize, -1);
  EXPECT_EQ(readAll(folder + QStringLiteral("n.bin")), patternBytes(0, 200000));
}

TEST_F(HttpEngineTest, ServerNamesStayInsideTheSaveFolder) {
  server.setRules({{"/u1", {{"gen", 100}, {"cd", "attachment; filename=\"..\\..\\evil1.zip\""}}},
                   {"/u2", {{"gen", 100}, {"cd", "attachment; filename=\"../../evil2.zip\""}}},
                   {"/u3", {{"gen", 100}, {"cd", "attachment; filename=\"..\""}}},
                   {"/u4", {{"gen", 100}, {"cd", "attachment; filename*=UTF-8''..%2F..%2Fevil4.zip"}}},
                   {"/u5", {{"gen", 100}, {"cd", "attachment; filename=\"\""}}}});
  EngineHarness h;
  for (int i = 1; i <= 5; ++i) h.add(server.url(QStringLiteral("/u%1").arg(i)), folder);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(5));
  for (const auto& call : h.finished()) {
    const auto& r = call.result;
    if (call.url.endsWith(QStringLiteral("/u5"))) {
      // An empty name names the folder itself: no file can be written, nothing is numbered.
      EXPECT_TRUE(r.fileName.isEmpty());
      EXPECT_TRUE(r.filePath.isEmpty());
      EXPECT_EQ(r.statusCode, 200);
      EXPECT_EQ(call.failureText, QStringLiteral("服务器给出的文件名为空，无法保存文件"));
      continue;
    }
    ASSERT_FALSE(r.filePath.isEmpty()) << r.url.toStdString();
    EXPECT_EQ(QFileInfo(r.filePath).absolutePath() + QStringLiteral("/"), folder);
    EXPECT_EQ(r.filePath, folder + r.fileName);
    EXPECT_EQ(readAll(r.filePath), patternBytes(0, 100));
    EXPECT_TRUE(call.failureText.isEmpty());
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
}

TEST_F(HttpEngineTest, NameHoldingNulTakesTheClockNameAndLeavesAnExistingFileAlone) {
  // The C calls would cut the name at the NUL: body and side file would both become "a".
  server.setRules({{"/nul", {{"gen", 3000}, {"cd", "attachment; filename*=UTF-8''a%00b.7z"}}}});
  ASSERT_TRUE(QDir().mkpath(folder));
  writeFile(folder + QStringLiteral("a"), "kept");
  EngineHarness h;
  ASSERT_EQ(h.add(server.url(QStringLiteral("/nul")), folder), 1);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(1));
  const auto call = h.finished()[0];
  EXPECT_TRUE(call.failureText.isEmpty()) << call.failureText.toStdString();
  EXPECT_TRUE(call.result.fileName.endsWith(QStringLiteral(".html"))) << call.result.fileName.toStdString();
  EXPECT_EQ(call.result.filePath, folder + call.result.fileName);
  EXPECT_EQ(readAll(call.result.filePath), patternBytes(0, 3000));
  EXPECT_EQ(readAll(folder + QStringLiteral("a")), QByteArray("kept"));
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("a.curldownload")));
}

TEST_F(HttpEngineTest, RedirectLoopEndsAfterTheBound) {
  server.setRules({{"/loop", {{"redirect", "/loop"}}}});
  EngineHarness h;
  ASSERT_EQ(h.add(server.url(QStringLiteral("/loop")), folder), 1);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(1, 30000));
  const auto call = h.finished()[0];
  EXPECT_TRUE(call.failureText.startsWith(QStringLiteral("重定向次数过多"))) << call.failureText.toStdString();
  EXPECT_TRUE(call.result.filePath.isEmpty());
  // The first request and 30 redirects, all in the probe: no body, no file, no side file.
  EXPECT_EQ(server.requestsFor(QStringLiteral("/loop")).size(), 31u);
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(HttpEngineTest, OnlyHttpAddressesAndRedirectTargets) {
  // A listener that records whether anything connected (a redirect to ftp:// must not).
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.7z";
  server.setRules({{"/to-file", {{"redirect", "file:///etc/passwd"}}}, {"/to-ftp", {{"redirect", ftp}}}});
  const QString addresses[] = {server.url(QStringLiteral("/to-file")), server.url(QStringLiteral("/to-ftp")),
                               QString::fromStdString(ftp), QStringLiteral("file:///etc/passwd")};
  EngineHarness h;
  for (const QString& a : addresses) ASSERT_EQ(h.add(a, folder), 1);
  h.engine.start(10);
  ASSERT_TRUE(h.waitFinished(std::size(addresses)));
  for (const auto& call : h.finished()) {
    EXPECT_TRUE(call.failureText.startsWith(QStringLiteral("下载地址或其重定向目标不是 http 或 https 地址")))
        << call.url.toStdString() << " " << call.failureText.toStdString();
    EXPECT_TRUE(call.result.filePath.isEmpty());
  }
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);  // nobody connected
  ::close(listener);
}

TEST(HttpEngineQueue, AddDownloadTaskFillsTheTask) {
  QTemporaryDir dir;
  rg_GaoBingFaWangLaoFangWenLei engine;
  gDownloadUrl = QStringLiteral("http://127.0.0.1:1/x");
  gDownloadHeaders = {QStringLiteral("Referer:r")};
  ASSERT_EQ(engine.addDownloadTask(dir.path() + QStringLiteral("/a/b"), QString(), QString(), QString(), QString(),
                                   QString()),
            1);
  gDownloadUrl = QStringLiteral("http://127.0.0.1:1/y");
  gDownloadHeaders = {QStringLiteral("Referer:changed")};
  ASSERT_EQ(engine.addDownloadTask(dir.path() + QStringLiteral("/c/"), QStringLiteral("{\"k\":1}"), QString(),
                                   QString(), QString(), QString()),
            1);
  ASSERT_EQ(engine.tasks.size(), 2u);
  const auto& newest = *engine.tasks[0];
  const auto& oldest = *engine.tasks[1];
  EXPECT_EQ(oldest.saveFolder, dir.path() + QStringLiteral("/a/b/"));
  EXPECT_TRUE(QFileInfo(oldest.saveFolder).isDir());
  EXPECT_EQ(oldest.url, QStringLiteral("http://127.0.0.1:1/x"));
  EXPECT_EQ(oldest.headerLines, QStringList{QStringLiteral("Referer:r")});  // taken when queued
  EXPECT_TRUE(oldest.body.isNull());
  EXPECT_EQ(newest.body, QByteArray("{\"k\":1}"));
  EXPECT_EQ(newest.accessType, 1);
  EXPECT_EQ(newest.timeout, -1);
  EXPECT_EQ(newest.redirectLimit, -1);
  EXPECT_EQ(newest.ignoreTlsErrors, 0);

  // A folder below a file cannot be made: nothing is queued.
  QFile blocker(dir.path() + QStringLiteral("/file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_EQ(engine.addDownloadTask(dir.path() + QStringLiteral("/file/sub"), QString(), QString(), QString(),
                                   QString(), QString()),
            0);
  EXPECT_EQ(engine.tasks.size(), 2u);

  // An empty folder means "download/" next to the program.
  ASSERT_EQ(engine.addDownloadTask(QString(), QString(), QString(), QString(), QString(), QString()), 1);
  const QString own = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
  EXPECT_EQ(engine.tasks[0]->saveFolder, own + QStringLiteral("/download/"));
  EXPECT_TRUE(QFileInfo(own + QStringLiteral("/download")).isDir());
  engine.stop();  // a stopped engine: nothing happens
}
