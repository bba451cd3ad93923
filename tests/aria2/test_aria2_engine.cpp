// The aria2 wrapper against the real (patched) libaria2 and the project's file server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>

#include "aria2_control_file.h"
#include "aria2_wrapper.h"
#include "event_recorder.h"
#include "file_server_process.h"
#include "nginx_process.h"
#include "raw_listener.h"

namespace {

using namespace std::chrono_literals;

const QString kUserAgent = QStringLiteral("Transmission/3.00");
const QString kPeerIdPrefix = QStringLiteral("-TR3000-");
const QString kZeroId = QStringLiteral("0000000000000000");

QByteArray randomBytes(qsizetype size, uint64_t seed) {
  QByteArray data(size, Qt::Uninitialized);
  std::mt19937_64 random(seed);
  qsizetype i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t v = random();
    std::memcpy(data.data() + i, &v, 8);
  }
  for (; i < size; ++i) data[i] = static_cast<char>(random());
  return data;
}

bool writeFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name), had_(std::getenv(name) != nullptr) {
    if (had_) old_ = std::getenv(name);
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

// Waits until the wrapper's loop has ended (nothing left in the engine): no event can follow after that.
bool waitForLoopEnd(rg_n1013& w, std::chrono::milliseconds bound = 60s) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (w.threadStarted.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return w.threadStarted.load() == 0;
}

// What an aria2 control file records as downloaded: whole pieces of its bitfield and the saved 16 KiB blocks
// of the pieces in flight, as [start, end) byte intervals. Format version 1, big-endian, no info hash.
struct SavedProgress {
  int64_t total = 0;
  std::vector<std::pair<int64_t, int64_t>> intervals;
  int64_t bytes() const {
    int64_t sum = 0;
    for (const auto& [start, end] : intervals) sum += end - start;
    return sum;
  }
  bool covers(int64_t offset) const {
    for (const auto& [start, end] : intervals) {
      if (offset >= start && offset < end) return true;
    }
    return false;
  }
};

bool readControlFile(const QString& path, SavedProgress& out) {
  QByteArray data = readFile(path);
  qsizetype pos = 0;
  auto take = [&](int bytes, uint64_t& value) {
    if (pos + bytes > data.size()) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<uint8_t>(data[pos++]);
    return true;
  };
  auto bitSet = [&](qsizetype start, uint64_t bit) {
    return (static_cast<uint8_t>(data[start + static_cast<qsizetype>(bit / 8)]) & (0x80 >> (bit % 8))) != 0;
  };
  uint64_t version = 0, extension = 0, hashLength = 0, pieceLength = 0, total = 0, upload = 0, bitsLength = 0,
           inFlight = 0;
  if (!take(2, version) || version != 1 || !take(4, extension) || !take(4, hashLength) || hashLength != 0 ||
      !take(4, pieceLength) || pieceLength == 0 || !take(8, total) || !take(8, upload) || !take(4, bitsLength) ||
      pos + static_cast<qsizetype>(bitsLength) > data.size()) {
    return false;
  }
  out = SavedProgress{static_cast<int64_t>(total), {}};
  auto add = [&](int64_t start, int64_t length) {
    out.intervals.emplace_back(start, std::min(start + length, out.total));
  };
  for (uint64_t piece = 0; piece < bitsLength * 8; ++piece) {
    if (bitSet(pos, piece)) add(static_cast<int64_t>(piece * pieceLength), static_cast<int64_t>(pieceLength));
  }
  pos += static_cast<qsizetype>(bitsLength);
  if (!take(4, inFlight)) return false;
  const int64_t kBlock = 16 * 1024;
  for (uint64_t i = 0; i < inFlight; ++i) {
    uint64_t index = 0, length = 0, blocksLength = 0;
    if (!take(4, index) || !take(4, length) || !take(4, blocksLength) ||
        pos + static_cast<qsizetype>(blocksLength) > data.size()) {
      return false;
    }
    for (uint64_t block = 0; block < blocksLength * 8; ++block) {
      if (bitSet(pos, block)) add(static_cast<int64_t>(index * pieceLength + block * kBlock), kBlock);
    }
    pos += static_cast<qsizetype>(blocksLength);
  }
  return true;
}

class Aria2EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // A home of this test's own: aria2 would look for the user's aria2.conf there.
    home_ = dir_.filePath(QStringLiteral("home"));
    serveRoot_ = dir_.filePath(QStringLiteral("srv"));
    downloads_ = dir_.filePath(QStringLiteral("dl"));
    for (const QString& d : {home_, serveRoot_, downloads_}) ASSERT_TRUE(QDir().mkpath(d));
    setenv("HOME", qPrintable(home_), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home_ + QStringLiteral("/.config")), 1);
    unsetenv("XDG_DESKTOP_DIR");
    server_ = std::make_unique<FileServerProcess>(serveRoot_, dir_.filePath(QStringLiteral("rules.json")),
                                                  dir_.filePath(QStringLiteral("requests.log")));
    ASSERT_TRUE(server_->ok()) << "file server did not start";
  }
  void TearDown() override {
    wrapper_.reset();
    server_.reset();
  }

  QByteArray serveFile(const QString& name, qsizetype size, uint64_t seed = 1) {
    QByteArray data = randomBytes(size, seed);
    EXPECT_TRUE(writeFile(serveRoot_ + u'/' + name, data));
    return data;
  }

  // The file server sends no byte of `name` at `offset` or later until the hold ends (the only rule it
  // keeps): a download of it cannot end before the test's step, however slow the machine.
  void holdAt(const QString& name, qint64 offset) {
    server_->setRules(QJsonObject{{u'/' + name, QJsonObject{{QStringLiteral("hold"), offset}}}});
  }
  // Later requests are not held, and the ones held now go on.
  void endHold() {
    server_->setRules(QJsonObject());
    EXPECT_TRUE(server_->release());
  }

  rg_n1013& startEngine() {
    wrapper_ = std::make_unique<rg_n1013>();
    recorder_.bind(*wrapper_);
    EXPECT_EQ(wrapper_->initEngine(kUserAgent, kPeerIdPrefix, QString(), QString()), 1);
    return *wrapper_;
  }

  // Requests the server saw for `path` (GET only).
  QList<QJsonObject> getsFor(const QString& path) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : server_->requests()) {
      QJsonObject request = v.toObject();
      if (request.value(QStringLiteral("method")).toString() == QLatin1String("GET") &&
          request.value(QStringLiteral("path")).toString() == path) {
        out.append(request);
      }
    }
    return out;
  }

  QTemporaryDir dir_;
  QString home_, serveRoot_, downloads_;
  EventRecorder recorder_;
  std::unique_ptr<FileServerProcess> server_;
  std::unique_ptr<rg_n1013> wrapper_;
};

TEST_F(Aria2EngineTest, InitEngineHandsTheGlobalOptionsInOrder) {
  rg_n1013& w = startEngine();
  const aria2::KeyVals expected = {
      {"timeout", "60"},
      {"max-concurrent-downloads", "99"},
      {"max-overall-download-limit", "0M"},
      {"disk-cache", "64M"},
      {"disable-ipv6", "false"},
      {"user-agent", "Transmission/3.00"},
      {"peer-id-prefix", "-TR3000-"},
      {"check-certificate", "true"},
      {"enable-rpc", "false"},
      {"rpc-listen-port", "46821"},
      {"rpc-allow-origin-all", "true"},
      {"rpc-listen-all", "true"},
      {"no-conf", "true"},
  };
  EXPECT_EQ(w.options, expected);
  EXPECT_EQ(w.libraryReady.load(), 1);
  EXPECT_EQ(gAria2Wrapper, &w);
  EXPECT_TRUE(w.sessionConfig.keepRunning);
  // The session took them.
  EXPECT_EQ(aria2::getGlobalOption(w.session, "max-concurrent-downloads"), "99");
  EXPECT_EQ(aria2::getGlobalOption(w.session, "user-agent"), "Transmission/3.00");
  EXPECT_EQ(aria2::getGlobalOption(w.session, "peer-id-prefix"), "-TR3000-");
  EXPECT_EQ(aria2::getGlobalOption(w.session, "disk-cache"), "67108864");

  ASSERT_EQ(w.errorTexts.size(), 32);
  EXPECT_EQ(w.errorTexts.first(), QStringLiteral("未知错误"));
  EXPECT_EQ(w.errorTexts[5], QStringLiteral("网络问题"));
  EXPECT_EQ(w.errorTexts.last(), QStringLiteral("校验和失败"));

  // A second start keeps the library, appends the list once more and replaces the session.
  EXPECT_EQ(w.initEngine(kUserAgent, kPeerIdPrefix, QString(), QString()), 1);
  ASSERT_EQ(w.options.size(), 2 * expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), w.options.begin() + expected.size()));
  EXPECT_NE(w.session, nullptr);
}

// The user's own aria2 configuration is not the launcher's: a queue (input-file), a session file, a hook
// command or a bad value there changes nothing. The engine starts, downloads only what it is given, and none of
// the queue's downloads, the session file or the hook's mark appears. A second start finalises the first session,
// which is when aria2 writes the session file a configuration names. Each row runs in a process of its own, as
// the program does: the library starts once per process.
enum class UserConf { Queue, SessionFile, Hook, BadValue, All };

class UsersAria2Configuration : public Aria2EngineTest, public ::testing::WithParamInterface<UserConf> {};

TEST_P(UsersAria2Configuration, IsNotTaken) {
  const QByteArray given = serveFile(QStringLiteral("given.bin"), 256 * 1024, 21);
  serveFile(QStringLiteral("queued.bin"), 64 * 1024, 22);
  const QString userFolder = dir_.filePath(QStringLiteral("user"));
  ASSERT_TRUE(QDir().mkpath(userFolder));
  const QString queue = userFolder + QStringLiteral("/queue.txt");
  ASSERT_TRUE(writeFile(queue, (server_->url(QStringLiteral("/queued.bin")) + QStringLiteral("\n dir=") + userFolder +
                                QStringLiteral("\n out=queued.bin\n"))
                                   .toUtf8()));
  const QString hook = userFolder + QStringLiteral("/hook.sh");
  const QString mark = userFolder + QStringLiteral("/hook-ran");
  ASSERT_TRUE(writeFile(hook, "#!/bin/sh\necho \"$@\" >> '" + mark.toUtf8() + "'\n"));
  ASSERT_TRUE(QFile::setPermissions(hook, QFile::permissions(hook) | QFileDevice::ExeOwner));
  const QString sessionFile = userFolder + QStringLiteral("/session.txt");
  const QByteArray queueLine = "input-file=" + queue.toUtf8() + '\n';
  const QByteArray sessionLines = "save-session=" + sessionFile.toUtf8() + "\nsave-session-interval=1\n";
  const QByteArray hookLine = "on-download-complete=" + hook.toUtf8() + '\n';
  const QByteArray badLine = "max-connection-per-server=0\n";
  QByteArray conf;
  switch (GetParam()) {
    case UserConf::Queue: conf = queueLine; break;
    case UserConf::SessionFile: conf = sessionLines; break;
    case UserConf::Hook: conf = hookLine; break;
    case UserConf::BadValue: conf = badLine; break;
    case UserConf::All: conf = queueLine + sessionLines + hookLine + badLine; break;
  }
  ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/.aria2")));
  ASSERT_TRUE(writeFile(home_ + QStringLiteral("/.aria2/aria2.conf"), conf));
  const QString folder = downloads_ + QStringLiteral("/given");

  rg_n1013& w = startEngine();
  ASSERT_EQ(w.libraryReady.load(), 1) << "the engine did not start";
  w.addDownload(server_->url(QStringLiteral("/given.bin")), folder, QStringLiteral("given.bin"), QString(), 1, 2, 2, 1,
                0);
  ASSERT_TRUE(recorder_.waitForFinished(1, 60s));
  EXPECT_EQ(recorder_.finished()[0].errorText, QString());
  EXPECT_EQ(w.initEngine(kUserAgent, kPeerIdPrefix, QString(), QString()), 1);
  wrapper_.reset();

  EXPECT_TRUE(readFile(folder + QStringLiteral("/given.bin")) == given);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("given.bin")});
  EXPECT_EQ(QDir(userFolder).entryList(QDir::Files), (QStringList{QStringLiteral("hook.sh"), QStringLiteral("queue.txt")}));
  for (const QJsonValue& request : server_->requests())
    EXPECT_EQ(request.toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/given.bin"));
}

std::string userConfName(const ::testing::TestParamInfo<UserConf>& info) {
  static const char* const names[] = {"Queue", "SessionFile", "Hook", "BadValue", "All"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Aria2EngineTest, UsersAria2Configuration,
                         ::testing::Values(UserConf::Queue, UserConf::SessionFile, UserConf::Hook, UserConf::BadValue,
                                           UserConf::All),
                         userConfName);

TEST_F(Aria2EngineTest, AddDownloadBeforeInitEngineIsRefused) {
  rg_n1013 w;
  EXPECT_EQ(w.addDownload(server_->url(QStringLiteral("/x")), downloads_, QStringLiteral("x"), QString(), 1, 4, 4,
                          1, 0),
            QStringLiteral("请先执行初始化"));
  EXPECT_TRUE(w.gids.isEmpty());
  EXPECT_TRUE(w.urls.isEmpty());
  EXPECT_EQ(w.threadStarted.load(), 0);
}

// 50 MB with 128 connections per server and split 512 from nginx: the raised connection bound is accepted and
// the file arrives intact.
TEST_F(Aria2EngineTest, LargeDownloadWith128ConnectionsCompletesIntact) {
  const qsizetype size = 50 * 1024 * 1024;
  QByteArray data = serveFile(QStringLiteral("big.bin"), size);
  NginxProcess nginx(serveRoot_, dir_.filePath(QStringLiteral("nginx")));
  ASSERT_TRUE(nginx.ok()) << "nginx did not start (package nginx-light)";
  rg_n1013& w = startEngine();
  QString url = nginx.url(QStringLiteral("/big.bin"));
  QString id = w.addDownload(url, downloads_, QStringLiteral("big.bin"), QString(), 1, 128, 512, 1, 1);
  ASSERT_EQ(id.size(), 16);
  EXPECT_NE(id, kZeroId);
  ASSERT_TRUE(recorder_.waitForFinished(1, 120s));

  std::vector<FinishedRecord> finished = recorder_.finished();
  ASSERT_EQ(finished.size(), 1u);
  const FinishedRecord& f = finished[0];
  EXPECT_EQ(f.gid, id);
  EXPECT_EQ(f.statusText, QStringLiteral("任务结束"));
  EXPECT_EQ(f.percentText, QStringLiteral("100%"));
  EXPECT_EQ(f.errorText, QString());
  EXPECT_EQ(f.total, size);
  EXPECT_EQ(f.completed, size);
  EXPECT_EQ(f.totalText, QStringLiteral("50MB"));
  EXPECT_EQ(f.speedText, QStringLiteral("0B/S"));
  EXPECT_EQ(f.remainingText, QStringLiteral("0:0:0"));
  EXPECT_EQ(f.url, url);
  EXPECT_EQ(f.path, downloads_ + QStringLiteral("/big.bin"));
  EXPECT_NE(f.thread, std::this_thread::get_id());
  EXPECT_TRUE(readFile(downloads_ + QStringLiteral("/big.bin")) == data);

  // Progress from the loop: completed lengths never fall and do rise.
  std::vector<ProgressRecord> loop;
  for (const ProgressRecord& p : recorder_.progress()) {
    if (p.statusText == QStringLiteral("正在下载")) loop.push_back(p);
  }
  ASSERT_FALSE(loop.empty());
  for (size_t i = 1; i < loop.size(); ++i) EXPECT_GE(loop[i].completed, loop[i - 1].completed);
  EXPECT_LT(loop.front().completed, loop.back().completed);
  EXPECT_EQ(loop.back().url, url);
  EXPECT_EQ(loop.back().tag, 0);

  // More than 16 connections were open (the stock library stops at 16 per server).
  EXPECT_GT(nginx.getCount(QStringLiteral("/big.bin")), 16);

  // The finished download was the only one: the lists are empty, the URL list included.
  EXPECT_TRUE(w.gids.isEmpty());
  EXPECT_TRUE(w.tags.isEmpty());
  EXPECT_TRUE(w.urls.isEmpty());
  EXPECT_TRUE(w.statuses.isEmpty());
}

TEST_F(Aria2EngineTest, HeaderLinesReachTheServerAsSeparateHeaders) {
  serveFile(QStringLiteral("h.bin"), 200000);
  rg_n1013& w = startEngine();
  QString headers = QStringLiteral("X-Qv-First: one\r\nReferer: https://share.example/s/1\r\nCookie: a=b; c=d");
  w.addDownload(server_->url(QStringLiteral("/h.bin")), downloads_, QStringLiteral("h.bin"), headers, 1, 4, 4, 1, 1);
  ASSERT_TRUE(recorder_.waitForFinished(1));
  EXPECT_EQ(recorder_.finished()[0].statusText, QStringLiteral("任务结束"));

  QList<QJsonObject> gets = getsFor(QStringLiteral("/h.bin"));
  ASSERT_FALSE(gets.isEmpty());
  for (const QJsonObject& get : gets) {
    QMap<QString, QStringList> seen;
    for (const QJsonValue& pair : get.value(QStringLiteral("header_list")).toArray()) {
      seen[pair.toArray()[0].toString().toLower()].append(pair.toArray()[1].toString());
    }
    EXPECT_EQ(seen.value(QStringLiteral("x-qv-first")), QStringList{QStringLiteral("one")});
    EXPECT_EQ(seen.value(QStringLiteral("referer")), QStringList{QStringLiteral("https://share.example/s/1")});
    EXPECT_EQ(seen.value(QStringLiteral("cookie")), QStringList{QStringLiteral("a=b; c=d")});
    EXPECT_EQ(seen.value(QStringLiteral("user-agent")), QStringList{kUserAgent});
  }
}

TEST_F(Aria2EngineTest, NotFoundBeforeAnyLengthGivesDownloadFailure) {
  rg_n1013& w = startEngine();
  QString url = server_->url(QStringLiteral("/missing.bin"));
  QString id = w.addDownload(url, downloads_, QStringLiteral("missing.bin"), QString(), 1, 4, 4, 1, 1);
  ASSERT_TRUE(recorder_.waitForFinished(1));
  std::vector<FinishedRecord> finished = recorder_.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].gid, id);
  EXPECT_EQ(finished[0].statusText, QStringLiteral("下载异常"));
  EXPECT_EQ(finished[0].percentText, QStringLiteral("0%"));
  EXPECT_EQ(finished[0].errorText, QStringLiteral("找不到资源"));
  EXPECT_EQ(finished[0].url, url);
  // Only a completed download empties the lists; the next addDownload on an idle engine does.
  EXPECT_EQ(w.gids, QStringList{id});
  EXPECT_EQ(w.urls, QStringList{url});
}

// The server closes the connection before the announced length, on every try. aria2 1.36 reports a cut
// connection (closed, reset or refused on the retries) as code 1 rather than 6, so the error text is row 1.
// Cut before any byte, the download still ends with a finished event.
TEST_F(Aria2EngineTest, ConnectionCutEndsTheDownloadWithTheReportedCode) {
  struct Case {
    int cut;
    const char* status;
  };
  const Case cases[] = {{300000, "下载中断"}, {0, "下载异常"}};
  const int size = 4 * 1024 * 1024;
  serveFile(QStringLiteral("cut.bin"), size);
  rg_n1013& w = startEngine();
  size_t expected = 0;
  for (const Case& c : cases) {
    server_->setRules(QJsonObject{{QStringLiteral("/cut.bin"), QJsonObject{{QStringLiteral("cut"), c.cut}}}});
    QString url = server_->url(QStringLiteral("/cut.bin"));
    QString id = w.addDownload(url, downloads_, QStringLiteral("cut%1.bin").arg(c.cut), QString(), 1, 1, 1, 1, 1);
    ASSERT_TRUE(recorder_.waitForFinished(++expected)) << c.cut;
    const FinishedRecord f = recorder_.finished().back();
    EXPECT_EQ(f.gid, id);
    EXPECT_EQ(f.statusText, QString::fromUtf8(c.status)) << c.cut;
    EXPECT_EQ(f.errorText, QStringLiteral("未知错误")) << c.cut;
    EXPECT_EQ(f.total, size) << c.cut;
    EXPECT_EQ(f.speedText, QStringLiteral("0B/S"));
    EXPECT_EQ(f.remainingText, QStringLiteral("0:0:0"));
    EXPECT_EQ(f.url, url);
    if (c.cut == 0) {
      EXPECT_EQ(f.completed, 0);
      EXPECT_EQ(f.percentText, QStringLiteral("0%"));
    } else {
      // Each try adds what arrived before the cut; the percentage is the part received, to two decimals.
      EXPECT_GT(f.completed, 0);
      EXPECT_LT(f.completed, size);
      ASSERT_TRUE(f.percentText.endsWith(u'%'));
      EXPECT_NEAR(f.percentText.chopped(1).toDouble(), 100.0 * f.completed / size, 0.006) << f.percentText.toStdString();
    }
  }
}

TEST_F(Aria2EngineTest, FileNamesThatAreNotPlainNamesAreRefused) {
  serveFile(QStringLiteral("ok.bin"), 1000);
  ASSERT_TRUE(writeFile(dir_.filePath(QStringLiteral("victim")), "keep"));
  rg_n1013& w = startEngine();
  const QString names[] = {QStringLiteral("../victim"), QStringLiteral("sub/ok.bin"), QStringLiteral("."),
                           QStringLiteral(".."), QStringLiteral("..\\victim"), QStringLiteral("/tmp/ok.bin")};
  QString url = server_->url(QStringLiteral("/ok.bin"));
  for (const QString& name : names) {
    EXPECT_EQ(w.addDownload(url, downloads_, name, QString(), 0, 4, 4, 1, 1), kZeroId) << qPrintable(name);
  }
  ASSERT_TRUE(recorder_.waitForFinished(std::size(names)));
  for (const FinishedRecord& f : recorder_.finished()) {
    EXPECT_EQ(f.gid, kZeroId);
    EXPECT_EQ(f.statusText, QStringLiteral("下载异常"));
    EXPECT_EQ(f.percentText, QStringLiteral("0%"));
    EXPECT_EQ(f.errorText, QStringLiteral("文件名无效"));
    EXPECT_EQ(f.url, url);
  }
  EXPECT_EQ(readFile(dir_.filePath(QStringLiteral("victim"))), QByteArray("keep"));
  EXPECT_TRUE(getsFor(QStringLiteral("/ok.bin")).isEmpty());
  EXPECT_TRUE(QDir(downloads_).isEmpty());
}

// Only web addresses reach aria2: it would log in anonymously to an ftp address and it never reports on
// some others. Each refusal ends with a finished event; nothing reaches the listener.
TEST_F(Aria2EngineTest, AddressesThatAreNotHttpOrHttpsAreRefused) {
  RawListener ftp({{0, "220 ready\r\n"}});  // greets like an FTP server, so a client would go on to log in
  ASSERT_GT(ftp.port(), 0);
  const QString port = QString::number(ftp.port());
  const QString urls[] = {
      QStringLiteral("ftp://127.0.0.1:%1/game.7z").arg(port),
      QStringLiteral("FTP://127.0.0.1:%1/game.7z").arg(port),
      QStringLiteral("sftp://127.0.0.1:%1/game.7z").arg(port),
      QStringLiteral("file:///etc/passwd"),
      QStringLiteral("/etc/passwd"),
      QStringLiteral("127.0.0.1:%1/game.7z").arg(port),
      QStringLiteral("httpx://127.0.0.1:%1/game.7z").arg(port),
      QStringLiteral("http:127.0.0.1:%1/game.7z").arg(port),
      QString(),
  };
  rg_n1013& w = startEngine();
  for (const QString& url : urls) {
    EXPECT_EQ(w.addDownload(url, downloads_, QStringLiteral("game.7z"), QString(), 1, 4, 4, 1, 1), kZeroId)
        << qPrintable(url);
  }
  ASSERT_TRUE(recorder_.waitForFinished(std::size(urls)));
  std::vector<FinishedRecord> finished = recorder_.finished();
  for (size_t i = 0; i < finished.size(); ++i) {
    EXPECT_EQ(finished[i].url, urls[i]);
    EXPECT_EQ(finished[i].statusText, QStringLiteral("下载异常"));
    EXPECT_EQ(finished[i].errorText, QStringLiteral("下载地址或其重定向目标不是 http 或 https 地址"));
    EXPECT_NE(finished[i].thread, std::this_thread::get_id());
  }
  EXPECT_EQ(ftp.connections(), 0);
  EXPECT_TRUE(QDir(downloads_).isEmpty());
}

// A web address whose server redirects elsewhere: aria2 follows the redirect itself, and only to http or
// https. The ftp host is exempt from proxies, as 127.0.0.1 usually is.
TEST_F(Aria2EngineTest, RedirectsToOtherSchemesEndWithOneFinishedEvent) {
  RawListener ftp({{0, "220 ready\r\n"}});  // greets like an FTP server, so a client would go on to log in
  ASSERT_GT(ftp.port(), 0);
  ScopedEnv noProxy("no_proxy", "127.0.0.1");
  // A refused redirect is a bad HTTP answer; aria2 cannot even parse a file address without a port and
  // gives up on it as unknown. A missing file ("找不到资源") would mean the redirect was never served.
  struct Case {
    QString target;
    const char* error;
  };
  const Case cases[] = {
      {QStringLiteral("ftp://127.0.0.1:%1/game.7z").arg(ftp.port()), "HTTP响应超时或响应错误"},
      {QStringLiteral("ftp://127.0.0.1:%1/").arg(ftp.port()), "HTTP响应超时或响应错误"},
      {QStringLiteral("FTP://127.0.0.1:%1/game.7z").arg(ftp.port()), "HTTP响应超时或响应错误"},
      {QStringLiteral("file:///etc/passwd"), "未知错误"},
  };
  rg_n1013& w = startEngine();
  size_t expected = 0;
  for (const auto& [target, error] : cases) {
    server_->setRules(QJsonObject{{QStringLiteral("/away.7z"), QJsonObject{{QStringLiteral("redirect"), target}}}});
    QString url = server_->url(QStringLiteral("/away.7z"));
    const qsizetype asked = getsFor(QStringLiteral("/away.7z")).size();
    QString id = w.addDownload(url, downloads_, QStringLiteral("away.7z"), QString(), 1, 4, 4, 1, 1);
    ASSERT_TRUE(recorder_.waitForFinished(++expected, 60s)) << qPrintable(target);
    // The file host was asked, and its rule answers with the redirect.
    EXPECT_GT(getsFor(QStringLiteral("/away.7z")).size(), asked) << qPrintable(target);
    const FinishedRecord f = recorder_.finished().back();
    EXPECT_EQ(f.gid, id) << qPrintable(target);
    EXPECT_EQ(f.url, url);
    EXPECT_EQ(f.errorText, QString::fromUtf8(error)) << qPrintable(target);
    EXPECT_NE(f.statusText, QStringLiteral("任务结束")) << qPrintable(target);
    EXPECT_EQ(ftp.connections(), 0) << qPrintable(target);
  }
  // Exactly one each: once the loop has ended nothing more can come.
  ASSERT_TRUE(waitForLoopEnd(w));
  EXPECT_EQ(recorder_.finished().size(), std::size(cases));
}

// Downloads aria2 ends without a callback that reports them: an address it accepts without making a download
// of it, and an empty file (no length, so the callback's rule raises nothing). Each still ends with exactly one
// finished event.
TEST_F(Aria2EngineTest, DownloadsAria2EndsSilentlyGetExactlyOneFinishedEvent) {
  struct Case {
    QString url;
    bool handedToAria2;
    const char *status, *percent, *error;
  };
  serveFile(QStringLiteral("empty.bin"), 0);
  const Case cases[] = {
      {QStringLiteral("http:///nohost.bin"), false, "下载异常", "0%", "不正确参数"},
      {QStringLiteral("https://[::1/x.bin"), false, "下载异常", "0%", "不正确参数"},
      {server_->url(QStringLiteral("/empty.bin")), true, "任务结束", "100%", ""},
  };
  rg_n1013& w = startEngine();
  for (const Case& c : cases) {
    recorder_.clear();
    QString id = w.addDownload(c.url, downloads_, QStringLiteral("out.bin"), QString(), 1, 4, 4, 1, 1);
    EXPECT_EQ(id != kZeroId, c.handedToAria2) << qPrintable(c.url);
    ASSERT_TRUE(recorder_.waitForFinished(1)) << qPrintable(c.url);
    ASSERT_TRUE(waitForLoopEnd(w)) << qPrintable(c.url);
    std::vector<FinishedRecord> finished = recorder_.finished();
    ASSERT_EQ(finished.size(), 1u) << qPrintable(c.url);
    EXPECT_EQ(finished[0].gid, id);
    EXPECT_EQ(finished[0].url, c.url);
    EXPECT_EQ(finished[0].statusText, QString::fromUtf8(c.status)) << qPrintable(c.url);
    EXPECT_EQ(finished[0].percentText, QString::fromUtf8(c.percent)) << qPrintable(c.url);
    EXPECT_EQ(finished[0].errorText, QString::fromUtf8(c.error)) << qPrintable(c.url);
  }
  EXPECT_TRUE(QFile::exists(downloads_ + QStringLiteral("/out.bin")));
  EXPECT_EQ(QFileInfo(downloads_ + QStringLiteral("/out.bin")).size(), 0);
}

// Values aria2 itself refuses: addUri fails, and the download still ends with a finished event.
TEST_F(Aria2EngineTest, DownloadsThatAria2RefusesAreReported) {
  struct Case {
    int32_t connections, split, minSplitMB;
  };
  const Case cases[] = {
      {257, 4, 1},  // above the raised bound of 256
      {4, 0, 1},
      {4, 4, 0},
  };
  serveFile(QStringLiteral("r.bin"), 1000);
  rg_n1013& w = startEngine();
  for (const Case& c : cases) {
    QString url = server_->url(QStringLiteral("/r.bin"));
    EXPECT_EQ(w.addDownload(url, downloads_, QStringLiteral("r.bin"), QString(), 1, c.connections, c.split,
                            c.minSplitMB, 1),
              kZeroId);
  }
  ASSERT_TRUE(recorder_.waitForFinished(std::size(cases)));
  for (const FinishedRecord& f : recorder_.finished()) {
    EXPECT_EQ(f.statusText, QStringLiteral("下载异常"));
    EXPECT_EQ(f.percentText, QStringLiteral("0%"));
    EXPECT_EQ(f.errorText, QStringLiteral("不正确参数"));
  }
  EXPECT_TRUE(getsFor(QStringLiteral("/r.bin")).isEmpty());

  // Listed under the zero id, which aria2 does not hold: the pause fails, the listed status changes all the same.
  EXPECT_EQ(w.pauseDownload(kZeroId), 0);
  EXPECT_EQ(w.getStatusText(kZeroId), QStringLiteral("暂停下载"));
  EXPECT_EQ(w.getStatusText(QStringLiteral("00000000000000ff")), QString());
}

TEST_F(Aria2EngineTest, EmptyFolderDownloadsToTheDesktopAndReplacesTheOldFile) {
  QByteArray data = serveFile(QStringLiteral("d.bin"), 300000);
  QString desktop = home_ + QStringLiteral("/Desktop");
  ASSERT_TRUE(QDir().mkpath(desktop));
  ASSERT_TRUE(writeFile(desktop + QStringLiteral("/d.bin"), "old contents"));
  rg_n1013& w = startEngine();
  w.addDownload(server_->url(QStringLiteral("/d.bin")), QString(), QStringLiteral("d.bin"), QString(), 0, 4, 4, 1, 1);
  ASSERT_TRUE(recorder_.waitForFinished(1));
  EXPECT_EQ(recorder_.finished()[0].statusText, QStringLiteral("任务结束"));
  EXPECT_EQ(QDir::cleanPath(recorder_.finished()[0].path), desktop + QStringLiteral("/d.bin"));
  EXPECT_TRUE(readFile(desktop + QStringLiteral("/d.bin")) == data);
}

// A second download while the first is active keeps the earlier entries; after the loop ended, the next
// download starts it again from empty lists.
TEST_F(Aria2EngineTest, DownloadsQueueAndTheLoopRestarts) {
  QByteArray slow = serveFile(QStringLiteral("slow.bin"), 600000, 2);
  QByteArray quick = serveFile(QStringLiteral("quick.bin"), 100000, 3);
  holdAt(QStringLiteral("slow.bin"), 300000);  // the first is still active when the second comes
  rg_n1013& w = startEngine();
  QString first = w.addDownload(server_->url(QStringLiteral("/slow.bin")), downloads_, QStringLiteral("slow.bin"),
                                QString(), 1, 1, 1, 1, 1);
  QString second = w.addDownload(server_->url(QStringLiteral("/quick.bin")), downloads_,
                                 QStringLiteral("quick.bin"), QString(), 1, 1, 1, 1, 1);
  {
    std::lock_guard guard(w.lock);
    EXPECT_EQ(w.gids, (QStringList{first, second}));
    EXPECT_EQ(w.urls.size(), 2);
  }
  endHold();
  ASSERT_TRUE(recorder_.waitForFinished(2));
  for (const FinishedRecord& f : recorder_.finished()) EXPECT_EQ(f.percentText, QStringLiteral("100%"));
  EXPECT_TRUE(readFile(downloads_ + QStringLiteral("/slow.bin")) == slow);
  EXPECT_TRUE(readFile(downloads_ + QStringLiteral("/quick.bin")) == quick);

  // Wait for the loop to end, then add once more: the thread starts again.
  ASSERT_TRUE(waitForLoopEnd(w));
  QString third = w.addDownload(server_->url(QStringLiteral("/quick.bin")), downloads_,
                                QStringLiteral("quick2.bin"), QString(), 1, 1, 1, 1, 1);
  {
    std::lock_guard guard(w.lock);
    EXPECT_TRUE(w.gids.isEmpty() || w.gids == QStringList{third});
  }
  ASSERT_TRUE(recorder_.waitForFinished(3));
  EXPECT_EQ(recorder_.finished()[2].gid, third);
  EXPECT_TRUE(readFile(downloads_ + QStringLiteral("/quick2.bin")) == quick);
}

TEST_F(Aria2EngineTest, TeardownDuringADownloadReturnsAndRaisesNothingAfterwards) {
  serveFile(QStringLiteral("long.bin"), 8 * 1024 * 1024);
  holdAt(QStringLiteral("long.bin"), 4 * 1024 * 1024);
  rg_n1013& w = startEngine();
  w.addDownload(server_->url(QStringLiteral("/long.bin")), downloads_, QStringLiteral("long.bin"), QString(), 1, 2, 2,
                1, 1);
  ASSERT_TRUE(recorder_.waitForCompleted(1));
  ASSERT_TRUE(server_->waitHeld(1));
  // Only the wrapper's thread raises events: once it has ended, nothing more can come.
  std::shared_ptr<rg_XianChengLei> thread = w.thread;
  auto started = std::chrono::steady_clock::now();
  wrapper_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(gAria2Wrapper, nullptr);
  EXPECT_FALSE(thread->isRunning());
  EXPECT_TRUE(recorder_.finished().empty());
}

// Closing during a download: endSession pauses it and ends the session so that the control file holds what
// has arrived; a new wrapper in another process then fetches only the rest.
TEST_F(Aria2EngineTest, EndSessionSavesTheProgressAndTheNextRunFetchesOnlyTheRest) {
  const qsizetype size = 16 * 1024 * 1024;
  QByteArray data = serveFile(QStringLiteral("close.bin"), size, 11);
  holdAt(QStringLiteral("close.bin"), size / 2);
  QString url = server_->url(QStringLiteral("/close.bin"));
  QString target = downloads_ + QStringLiteral("/close.bin");
  rg_n1013& w = startEngine();
  w.addDownload(url, downloads_, QStringLiteral("close.bin"), QString(), 1, 4, 4, 1, 0);
  const int64_t arrived = 4 * 1024 * 1024;
  ASSERT_TRUE(recorder_.waitForCompleted(arrived, 60s));
  ASSERT_TRUE(server_->waitHeld(1));

  EXPECT_EQ(w.endSession(10000), 1);
  EXPECT_EQ(w.libraryReady.load(), 0);
  // The session has ended: nothing more is added, and the teardown afterwards is quiet.
  size_t events = recorder_.eventCount();
  EXPECT_EQ(w.addDownload(url, downloads_, QStringLiteral("again.bin"), QString(), 1, 4, 4, 1, 0),
            QStringLiteral("请先执行初始化"));
  wrapper_.reset();
  EXPECT_EQ(recorder_.eventCount(), events);
  EXPECT_TRUE(recorder_.finished().empty());

  SavedProgress saved;
  ASSERT_TRUE(readControlFile(target + QStringLiteral(".aria2"), saved));
  EXPECT_EQ(saved.total, size);
  EXPECT_GE(saved.bytes(), arrived);
  EXPECT_LT(saved.bytes(), size);

  endHold();
  const qsizetype before = server_->requests().size();
  QProcess second;
  second.start(QStringLiteral(QV_ARIA2_FETCH_TOOL), {url, downloads_, QStringLiteral("close.bin")});
  ASSERT_TRUE(second.waitForFinished(120000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
  EXPECT_TRUE(readFile(target) == data);
  EXPECT_FALSE(QFile::exists(target + QStringLiteral(".aria2")));

  // The second run learns the length from its first request, sent without a range (aria2 reads no body from
  // it when its start was saved); every later request asks for a range that starts where nothing was saved.
  QJsonArray requests = server_->requests();
  int ranged = 0, unranged = 0;
  for (qsizetype i = before; i < requests.size(); ++i) {
    QJsonObject request = requests[i].toObject();
    if (request.value(QStringLiteral("method")).toString() != QLatin1String("GET")) continue;
    QString range;
    for (const QJsonValue& pair : request.value(QStringLiteral("header_list")).toArray()) {
      if (pair.toArray()[0].toString().compare(QLatin1String("range"), Qt::CaseInsensitive) == 0) {
        range = pair.toArray()[1].toString();
      }
    }
    if (range.isEmpty()) {
      EXPECT_EQ(ranged + unranged++, 0) << "a request without a range after the first";
      continue;
    }
    int64_t start = range.mid(6).section(u'-', 0, 0).toLongLong();
    EXPECT_FALSE(saved.covers(start)) << "range " << range.toStdString() << " saved " << saved.bytes();
    ++ranged;
  }
  EXPECT_GT(ranged, 0);
}

// A handler of the wrapper's events still running holds the session: endSession gives up at its bound
// instead of waiting for it, raises nothing afterwards, and the teardown stays safe.
TEST_F(Aria2EngineTest, EndSessionGivesUpAtItsBoundWhileAHandlerHoldsTheSession) {
  serveFile(QStringLiteral("held.bin"), 4 * 1024 * 1024);
  holdAt(QStringLiteral("held.bin"), 2 * 1024 * 1024);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false, releasedByTimeout = false;
    int calls = 0;
  } gate;
  auto target = qv::EventObject::create(&gate);
  rg_n1013& w = startEngine();
  w.onProgress.bind(target, [](const qv::EventContext& c, const QString&, const QString&, int64_t, const QString&,
                               int64_t, const QString&, const QString&, const QString&, const QString&, int32_t,
                               const QString&) {
    auto* g = static_cast<Gate*>(c.target);
    std::unique_lock lock(g->mutex);
    ++g->calls;
    if (g->entered) return 0;
    g->entered = true;
    g->changed.notify_all();
    g->releasedByTimeout = !g->changed.wait_for(lock, 60s, [&] { return g->released; });
    return 0;
  });
  w.addDownload(server_->url(QStringLiteral("/held.bin")), downloads_, QStringLiteral("held.bin"), QString(), 1, 2,
                2, 1, 0);
  {
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, 60s, [&] { return gate.entered; }));
  }
  EXPECT_EQ(w.endSession(300), 0);
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_FALSE(gate.released);  // returned while the handler still ran
    gate.released = true;
    gate.changed.notify_all();
  }
  ASSERT_TRUE(waitForLoopEnd(w));
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_FALSE(gate.releasedByTimeout);
    EXPECT_EQ(gate.calls, 1);
  }
  EXPECT_TRUE(recorder_.finished().empty());
  wrapper_.reset();
  target->detach();
}

TEST_F(Aria2EngineTest, EndSessionWithoutDownloadsOrEngine) {
  rg_n1013 notStarted;
  EXPECT_EQ(notStarted.endSession(1000), 0);

  rg_n1013& w = startEngine();
  EXPECT_EQ(w.endSession(5000), 1);
  EXPECT_EQ(w.libraryReady.load(), 0);
  EXPECT_EQ(w.endSession(5000), 0);  // nothing left to end
  EXPECT_EQ(w.pauseDownload(kZeroId), 0);
}

// The user's aria2 configuration names files that aria2 writes when its session is finalised (the session,
// cookies, server statistics). Closing during a download saves the control file and leaves those files as they
// were.
TEST_F(Aria2EngineTest, EndSessionLeavesTheFilesOfTheUsersAria2ConfigurationAlone) {
  const QString userFiles = dir_.filePath(QStringLiteral("user"));
  ASSERT_TRUE(QDir().mkpath(userFiles));
  struct UserFile {
    const char* option;
    const char* name;
    QByteArray content;
  };
  const UserFile files[] = {
      {"save-session", "session.txt", "http://example.invalid/old.iso\n out=old.iso\n"},
      {"save-cookies", "cookies.txt", "example.invalid\tFALSE\t/\tFALSE\t0\tid\tkeep\n"},
      {"server-stat-of", "stats.txt", "host=example.invalid, protocol=http, dl_speed=1, last_updated=1, status=OK\n"},
  };
  QByteArray conf;
  for (const UserFile& f : files) {
    const QString path = userFiles + u'/' + QLatin1String(f.name);
    ASSERT_TRUE(writeFile(path, f.content));
    conf += QByteArray(f.option) + '=' + path.toUtf8() + '\n';
  }
  ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/.aria2")));
  ASSERT_TRUE(writeFile(home_ + QStringLiteral("/.aria2/aria2.conf"), conf));

  serveFile(QStringLiteral("user.bin"), 4 * 1024 * 1024, 13);
  holdAt(QStringLiteral("user.bin"), 2 * 1024 * 1024);
  rg_n1013& w = startEngine();
  // The launcher's session takes none of the user's configuration.
  EXPECT_EQ(aria2::getGlobalOption(w.session, "save-session"), "");
  w.addDownload(server_->url(QStringLiteral("/user.bin")), downloads_, QStringLiteral("user.bin"), QString(), 1, 2, 2,
                1, 0);
  ASSERT_TRUE(recorder_.waitForCompleted(1024 * 1024, 60s));
  ASSERT_TRUE(server_->waitHeld(1));
  EXPECT_EQ(w.endSession(10000), 1);
  wrapper_.reset();

  SavedProgress saved;
  EXPECT_TRUE(readControlFile(downloads_ + QStringLiteral("/user.bin.aria2"), saved));
  EXPECT_GE(saved.bytes(), 1024 * 1024);
  for (const UserFile& f : files) {
    EXPECT_EQ(readFile(userFiles + u'/' + QLatin1String(f.name)).toStdString(), f.content.toStdString()) << f.option;
  }
}

// Builds a version-0 control file (native byte order): 3 MiB in 1 MiB pieces, the first piece done and the
// second in flight with its first block saved.
QByteArray nativeControlFile() {
  QByteArray out;
  auto put = [&out](auto value) { out.append(reinterpret_cast<const char*>(&value), sizeof(value)); };
  out.append("\x00\x00", 2);
  put(uint32_t{0});                  // extension
  put(uint32_t{0});                  // info hash length
  put(uint32_t{1024 * 1024});        // piece length
  put(uint64_t{3 * 1024 * 1024});    // total length
  put(uint64_t{0});                  // upload length
  put(uint32_t{1});                  // bitfield length
  out.append('\x80');
  put(uint32_t{1});                  // pieces in flight
  put(uint32_t{1});                  // index
  put(uint32_t{1024 * 1024});        // length
  put(uint32_t{8});                  // 64 blocks of 16 KiB
  out.append("\x80\0\0\0\0\0\0\0", 8);
  return out;
}

// Downloads `name` (6 MiB, four connections, held halfway) until 1 MiB has arrived and ends the session there:
// the partial file and a control file that aria2 wrote itself stay in the download folder.
QByteArray interruptDownload(rg_n1013& w, FileServerProcess& server, EventRecorder& recorder,
                             const QString& downloads, const QString& name) {
  w.addDownload(server.url(u'/' + name), downloads, name, QString(), 1, 4, 4, 1, 0);
  if (!recorder.waitForCompleted(1024 * 1024, 60s) || !server.waitHeld(1) || w.endSession(10000) != 1) return {};
  return readFile(downloads + u'/' + name + QStringLiteral(".aria2"));
}

// aria2 fails on every start when it cannot read the control file; the check tells a whole file from one that
// ends before what it declares.
TEST_F(Aria2EngineTest, ControlFileCheckAcceptsOnlyWholeFiles) {
  serveFile(QStringLiteral("part.bin"), 6 * 1024 * 1024, 17);
  holdAt(QStringLiteral("part.bin"), 3 * 1024 * 1024);
  rg_n1013& w = startEngine();
  const QByteArray real = interruptDownload(w, *server_, recorder_, downloads_, QStringLiteral("part.bin"));
  SavedProgress saved;
  ASSERT_TRUE(readControlFile(downloads_ + QStringLiteral("/part.bin.aria2"), saved)) << "no control file from aria2";
  ASSERT_GT(saved.bytes(), 0);

  QByteArray garbage = randomBytes(4096, 99);
  garbage[0] = 0;
  garbage[1] = 1;  // a valid version, then nonsense
  QByteArray unknownVersion = real;
  unknownVersion[1] = 2;
  QByteArray noPieceLength = real;
  std::memset(noPieceLength.data() + 10, 0, 4);  // version 2 + extension 4 + hash length 4 (no hash)
  QByteArray longerBitfield = real;
  longerBitfield[33] = static_cast<char>(longerBitfield[33] + 1);  // low byte of the bitfield length
  const int bitsLength = static_cast<uint8_t>(real[32]) << 8 | static_cast<uint8_t>(real[33]);
  const QByteArray native = nativeControlFile();
  struct Case {
    const char* what;
    QByteArray data;
    bool complete;
  };
  const Case cases[] = {
      {"as aria2 wrote it", real, true},
      {"with bytes after it", real + QByteArray("tail"), true},
      {"version 0, native byte order", native, true},
      {"empty", QByteArray(), false},
      {"version only", real.left(2), false},
      {"cut in the extension", real.left(4), false},
      {"cut in the piece length", real.left(12), false},
      {"cut in the total length", real.left(18), false},
      {"cut before the bitfield length", real.left(30), false},
      {"cut before the pieces in flight", real.left(34 + bitsLength), false},
      {"last byte missing", real.chopped(1), false},
      {"version 0 without its last byte", native.chopped(1), false},
      {"unknown version", unknownVersion, false},
      {"piece length 0", noPieceLength, false},
      {"bitfield length not that of the total", longerBitfield, false},
      {"garbage", garbage, false},
      {"text", QByteArray("not a control file\n"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qv::aria2::isCompleteControlFile(c.data), c.complete) << c.what;
    EXPECT_EQ(qv::aria2::controlFileTotalLength(c.data).has_value(), c.complete) << c.what;
  }
  // What tells a download's copy by its length: the total aria2 recorded.
  EXPECT_EQ(qv::aria2::controlFileTotalLength(real), std::optional<uint64_t>(6 * 1024 * 1024));
}

// A control file cut short (a full disk leaves it empty) made aria2 fail on every later start. Now the next
// start drops it with the partial file and downloads the whole file again under the same name; a whole control
// file is kept and the download goes on from it.
TEST_F(Aria2EngineTest, UnreadableControlFileRestartsTheDownloadUnderTheSameName) {
  const qsizetype size = 6 * 1024 * 1024;
  QByteArray data = serveFile(QStringLiteral("disk.bin"), size, 19);
  holdAt(QStringLiteral("disk.bin"), size / 2);
  rg_n1013& w = startEngine();
  const QByteArray real = interruptDownload(w, *server_, recorder_, downloads_, QStringLiteral("disk.bin"));
  ASSERT_FALSE(real.isEmpty());
  const QByteArray partial = readFile(downloads_ + QStringLiteral("/disk.bin"));
  ASSERT_FALSE(partial.isEmpty());
  wrapper_.reset();
  server_->setRules(QJsonObject());

  struct Case {
    const char* what;
    qsizetype keep;  // bytes of the control file left
  };
  const Case cases[] = {{"empty", 0}, {"cut in the header", 20}, {"cut in the middle", real.size() / 2},
                        {"last byte missing", real.size() - 1}, {"whole", real.size()}};
  int n = 0;
  for (const Case& c : cases) {
    const QString folder = dir_.filePath(QStringLiteral("again%1").arg(++n));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/disk.bin"), partial));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/disk.bin.aria2"), real.left(c.keep)));
    EXPECT_EQ(qv::aria2::isCompleteControlFile(real.left(c.keep)), c.keep == real.size()) << c.what;

    QProcess next;
    next.start(QStringLiteral(QV_ARIA2_FETCH_TOOL), {server_->url(QStringLiteral("/disk.bin")), folder,
                                                     QStringLiteral("disk.bin")});
    ASSERT_TRUE(next.waitForFinished(120000)) << c.what;
    EXPECT_EQ(next.exitCode(), 0) << c.what << ": " << next.readAllStandardOutput().toStdString();
    EXPECT_TRUE(readFile(folder + QStringLiteral("/disk.bin")) == data) << c.what;
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("disk.bin")}) << c.what;
  }
}

// Removing a control file that cannot be read takes the partial file with it; anything else stays.
TEST(Aria2ControlFile, DiscardingAnUnreadableControlFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray whole = nativeControlFile();
  struct Case {
    const char* what;
    bool hasControl;
    QByteArray control;
    bool discarded;
  };
  const Case cases[] = {
      {"empty control file", true, QByteArray(), true},
      {"control file cut short", true, whole.left(whole.size() / 2), true},
      {"whole control file", true, whole, false},
      {"no control file", false, QByteArray(), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString folder = dir.filePath(QStringLiteral("case%1").arg(++n));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/game.7z"), "partial"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/other.7z"), "another download"));
    if (c.hasControl) {
      ASSERT_TRUE(writeFile(folder + QStringLiteral("/game.7z.aria2"), c.control));
    }
    EXPECT_EQ(qv::aria2::discardUnreadableControlFile(folder, QStringLiteral("game.7z")), c.discarded) << c.what;
    EXPECT_EQ(QFile::exists(folder + QStringLiteral("/game.7z.aria2")), c.hasControl && !c.discarded) << c.what;
    EXPECT_EQ(QFile::exists(folder + QStringLiteral("/game.7z")), !c.discarded) << c.what;
    EXPECT_EQ(readFile(folder + QStringLiteral("/other.7z")), QByteArray("another download")) << c.what;
  }
}

// The test's own process is killed midway; a second run with continue "true" finishes the same file intact,
// with the file name given and with aria2 naming the file after the address (the name is the same).
TEST_F(Aria2EngineTest, KilledDownloadResumesIntact) {
  const qsizetype size = 6 * 1024 * 1024;
  QByteArray data = serveFile(QStringLiteral("resume.bin"), size, 7);
  QString url = server_->url(QStringLiteral("/resume.bin"));
  QString target = downloads_ + QStringLiteral("/resume.bin");

  for (const QString& name : {QStringLiteral("resume.bin"), QString()}) {
    SCOPED_TRACE(name.isEmpty() ? "name from the address" : "name given");
    QFile::remove(target);
    // Held halfway: the kill lands before the end.
    holdAt(QStringLiteral("resume.bin"), size / 2);
    QProcess first;
    first.start(QStringLiteral(QV_ARIA2_FETCH_TOOL), {url, downloads_, name});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Midway: the tool reports the second MiB arrived.
    int64_t arrived = 0;
    QByteArray output;
    while (arrived < 2 * 1024 * 1024 && first.waitForReadyRead(60000)) {
      output += first.readAllStandardOutput();
      for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("PROGRESS ")) arrived = std::max<int64_t>(arrived, line.mid(9).toLongLong());
      }
    }
    ASSERT_GE(arrived, 2 * 1024 * 1024) << output.toStdString();
    ASSERT_TRUE(server_->waitHeld(1));
    ASSERT_TRUE(QFile::exists(target + QStringLiteral(".aria2")));
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_FALSE(readFile(target) == data);

    server_->setRules(QJsonObject());
    QProcess second;
    second.start(QStringLiteral(QV_ARIA2_FETCH_TOOL), {url, downloads_, name});
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
    EXPECT_TRUE(readFile(target) == data);
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".aria2")));
    EXPECT_EQ(QDir(downloads_).entryList(QDir::Files), QStringList{QStringLiteral("resume.bin")});
  }
}

// A well-formed control file (format version 1, big-endian, no info hash) of a download of `total` bytes in
// 1 MiB pieces with nothing saved yet: aria2 takes it for the record of an unfinished download of that length.
QByteArray emptyControlFile(int64_t total) {
  QByteArray out;
  auto put = [&out](uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.append(static_cast<char>(value >> (8 * i)));
  };
  const int64_t pieceLength = 1024 * 1024;
  const int64_t bitsLength = ((total + pieceLength - 1) / pieceLength + 7) / 8;
  put(1, 2);            // version
  put(0, 4);            // extension
  put(0, 4);            // info hash length
  put(pieceLength, 4);  // piece length
  put(total, 8);        // total length
  put(0, 8);            // upload length
  put(bitsLength, 4);   // bitfield length
  out.append(QByteArray(bitsLength, '\0'));
  put(0, 4);  // pieces in flight
  return out;
}

// aria2 naming the file after the address: a link under that name or under a numbered variant of it,
// dangling or not, is taken, and so is a name whose ".aria2" is a link (a record read through a link proves
// no partial download there). The download goes to a fresh name beside it; the user's plain files keep their
// bytes, nothing the links lead to is created or changed, and every link stays with its target.
TEST_F(Aria2EngineTest, ALinkUnderTheNameFromTheAddressIsTaken) {
  const qsizetype size = 300000;
  QByteArray data = serveFile(QStringLiteral("a.bin"), size, 5);
  const QString users = dir_.filePath(QStringLiteral("users"));
  ASSERT_TRUE(QDir().mkpath(users));
  const QByteArray usersFile = "the user's file";
  ASSERT_TRUE(writeFile(users + QStringLiteral("/short.bin"), usersFile));
  // A record that claims a download of the served file's length.
  const QByteArray record = emptyControlFile(size);
  ASSERT_TRUE(writeFile(users + QStringLiteral("/record.aria2"), record));
  struct Link {
    const char* name;
    const char* target;  // in the user's folder
  };
  struct Plain {
    const char* name;
    qsizetype size;  // the user's own bytes, in the download folder
  };
  const struct {
    const char* what;
    std::vector<Plain> plain;
    std::vector<Link> links;
    int32_t continueDownload;
    const char* written;
  } cases[] = {
      {"a dangling link under the name", {}, {{"a.bin", "not-there.bin"}}, 0, "a.1.bin"},
      {"dangling links under the name and its first numbered variant",
       {},
       {{"a.bin", "not-there.bin"}, {"a.1.bin", "not-there-either.bin"}},
       0,
       "a.2.bin"},
      // With continue on, a shorter file under the name would be taken for a partial of this download.
      {"a link to a shorter file of the user's, continue on", {}, {{"a.bin", "short.bin"}}, 1, "a.1.bin"},
      {"a user's file under the name, its .aria2 a link to a record",
       {{"a.bin", 12}},
       {{"a.bin.aria2", "record.aria2"}},
       0,
       "a.1.bin"},
      {"a user's file under the name, its .aria2 a link to a record, continue on",
       {{"a.bin", 12}},
       {{"a.bin.aria2", "record.aria2"}},
       1,
       "a.1.bin"},
      // Without a file under the name, aria2 removed a record it took for defunct.
      {"no file under the name, its .aria2 a link to a record", {}, {{"a.bin.aria2", "record.aria2"}}, 0, "a.1.bin"},
      {"user's files under the name and its first numbered variant, the variant's .aria2 a link to a record",
       {{"a.bin", 12}, {"a.1.bin", 1400}},
       {{"a.1.bin.aria2", "record.aria2"}},
       0,
       "a.2.bin"},
      {"a user's file under the name, its .aria2 a dangling link",
       {{"a.bin", 12}},
       {{"a.bin.aria2", "not-there.aria2"}},
       0,
       "a.1.bin"},
      {"a user's file under the name, its .aria2 a dangling link, continue on",
       {{"a.bin", 12}},
       {{"a.bin.aria2", "not-there.aria2"}},
       1,
       "a.1.bin"},
      {"a user's file under the name, a dangling .aria2 link beside the free first numbered variant",
       {{"a.bin", 12}},
       {{"a.1.bin.aria2", "not-there.aria2"}},
       0,
       "a.2.bin"},
  };
  rg_n1013& w = startEngine();
  size_t ended = 0;
  for (const auto& c : cases) {
    const QString folder = downloads_ + u'/' + QString::number(ended);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Plain& p : c.plain) {
      ASSERT_TRUE(writeFile(folder + u'/' + QLatin1String(p.name), QByteArray(p.size, 'u')));
    }
    for (const Link& link : c.links) {
      ASSERT_TRUE(QFile::link(users + u'/' + QLatin1String(link.target), folder + u'/' + QLatin1String(link.name)));
    }
    w.addDownload(server_->url(QStringLiteral("/a.bin")), folder, QString(), QString(), c.continueDownload, 1, 1, 1,
                  0);
    ASSERT_TRUE(recorder_.waitForFinished(++ended)) << c.what;
    const FinishedRecord f = recorder_.finished()[ended - 1];
    EXPECT_EQ(f.statusText, QStringLiteral("任务结束")) << c.what;
    EXPECT_EQ(QDir::cleanPath(f.path), folder + u'/' + QLatin1String(c.written)) << c.what;
    EXPECT_TRUE(readFile(folder + u'/' + QLatin1String(c.written)) == data) << c.what;
    for (const Plain& p : c.plain) {
      const QString path = folder + u'/' + QLatin1String(p.name);
      EXPECT_FALSE(QFileInfo(path).isSymLink()) << c.what << ": " << p.name;
      EXPECT_TRUE(readFile(path) == QByteArray(p.size, 'u')) << c.what << ": " << p.name;
    }
    for (const Link& link : c.links) {
      const QFileInfo info(folder + u'/' + QLatin1String(link.name));
      EXPECT_TRUE(info.isSymLink()) << c.what << ": " << link.name;
      EXPECT_EQ(QDir::cleanPath(info.symLinkTarget()), users + u'/' + QLatin1String(link.target))
          << c.what << ": " << link.name;
    }
    EXPECT_EQ(QDir(users).entryList(QDir::Files),
              (QStringList{QStringLiteral("record.aria2"), QStringLiteral("short.bin")}))
        << c.what;
    EXPECT_EQ(readFile(users + QStringLiteral("/short.bin")), usersFile) << c.what;
    EXPECT_TRUE(readFile(users + QStringLiteral("/record.aria2")) == record) << c.what;
  }
}

}  // namespace
