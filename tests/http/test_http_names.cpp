// Download file names from answers, and numbered unique paths.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "curl_transfer.h"
#include "http_engine.h"

namespace {
QString cd(const char* value) { return QStringLiteral("Content-Disposition: ") + QString::fromUtf8(value) + QStringLiteral("\r\n"); }
}  // namespace

TEST(FileName, Table) {
  const QString url = QStringLiteral("http://h/dl/fallback.bin");
  struct Case {
    const char* what;
    QStringList lines;
    QString url;
    QString expected;
  };
  const Case cases[] = {
      {"quoted", {cd("attachment; filename=\"client.zip\"")}, url, "client.zip"},
      {"unquoted with a parameter after", {cd("attachment; filename=client.zip; size=5")}, url, "client.zip"},
      {"extended form wins wherever it stands", {cd("attachment; filename=\"a.zip\"; filename*=UTF-8''b.zip")}, url, "b.zip"},
      {"extended form, UTF-8 escapes", {cd("attachment; filename*=UTF-8''%E6%B8%B8%E6%88%8F.zip")}, url, "游戏.zip"},
      {"extended form, lower case, lower-case header", {QStringLiteral("content-disposition: attachment; filename*=utf-8''x.zip\r\n")}, url, "x.zip"},
      {"extended form quoted gives empty", {cd("attachment; filename*=UTF-8''\"q.zip\"")}, url, ""},
      {"plain empty quotes give empty", {cd("attachment; filename=\"\"")}, url, ""},
      {"plus stays without escapes", {cd("attachment; filename=a+b.zip")}, url, "a+b.zip"},
      {"plus becomes blank with an escape", {cd("attachment; filename=a+b%20c.zip")}, url, "a b c.zip"},
      {"extended keeps plus", {cd("attachment; filename*=UTF-8''a+b%20c.zip")}, url, "a+b c.zip"},
      {"header path reduced", {cd("attachment; filename=\"..\\..\\x.zip\"")}, url, "x.zip"},
      {"slash path reduced", {cd("attachment; filename=\"../../etc/x.zip\"")}, url, "x.zip"},
      {"disposition without a name: address", {cd("inline")}, QStringLiteral("http://h/dl/client.zip?sig=1"), "client.zip"},
      {"no disposition: address before the query", {QStringLiteral("HTTP/1.1 200 OK\r\n")}, QStringLiteral("http://h/dl/client.zip?a=b"), "client.zip"},
      {"query holding a slash", {}, QStringLiteral("http://h/get?path=/a/b.zip"), "b.zip"},
      {"escaped slash in the address", {}, QStringLiteral("http://h/dl/sub%2Fx.zip"), "x.zip"},
      {"first disposition line counts (redirect)",
       {QStringLiteral("HTTP/1.1 302 Found\r\n"), cd("attachment; filename=first.zip"), QStringLiteral("\r\n"),
        QStringLiteral("HTTP/1.1 200 OK\r\n"), cd("attachment; filename=second.zip")}, url, "first.zip"},
      {"stray percent with a valid escape", {cd("attachment; filename=a%20b%")}, url, "a b%"},
  };
  rg_CurlChuanShuLei transfer;
  for (const auto& c : cases) EXPECT_EQ(transfer.fileNameFrom(c.lines, c.url), c.expected) << c.what;
}

TEST(FileName, ClockNameForAddressEndingInSlashAndForDotNames) {
  const QRegularExpression clock(QStringLiteral("^[0-9A-F]{8}\\.html$"));
  const QStringList dotNames[] = {{cd("attachment; filename=\"..\"")}, {cd("attachment; filename=.")},
                                  {cd("attachment; filename=\"a/..\"")}};
  rg_CurlChuanShuLei transfer;
  const QString name = transfer.fileNameFrom({}, QStringLiteral("http://h/dl/"));
  EXPECT_TRUE(clock.match(name).hasMatch()) << name.toStdString();
  // The same download keeps its clock name, so the result names the file written.
  EXPECT_EQ(transfer.fileNameFrom({}, QStringLiteral("http://h/dl/")), name);
  for (const auto& lines : dotNames) {
    rg_CurlChuanShuLei t;
    const QString n = t.fileNameFrom(lines, QStringLiteral("http://h/x.zip"));
    EXPECT_TRUE(clock.match(n).hasMatch()) << n.toStdString();
  }
  // The clock counts seconds since 1970 in hex.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const qint64 fromName = name.left(8).toLongLong(nullptr, 16);
  EXPECT_LE(std::llabs(fromName - now), 2 * 3600 + 5);
}

TEST(UniquePath, Table) {
  QTemporaryDir dir;
  const QString d = dir.path() + QStringLiteral("/");
  auto touch = [&](const char* name) { QFile f(d + QString::fromUtf8(name)); f.open(QIODevice::WriteOnly); };
  touch("client.zip");
  touch("a.tar.gz");
  touch(".cfg");
  touch("noext");
  touch("two.zip");
  touch("two(1).zip");
  touch("folder.zip");
  QDir(d).mkdir(QStringLiteral("folder(1).zip"));
  QDir(d).mkdir(QStringLiteral("dl.old"));
  QFile(d + QStringLiteral("dl.old/client")).open(QIODevice::WriteOnly);
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"client.zip", "client(1).zip"},
      {"a.tar.gz", "a.tar(1).gz"},
      {".cfg", "(1).cfg"},
      {"noext", "noext(1)"},
      {"two.zip", "two(2).zip"},
      {"folder.zip", "folder(2).zip"},
      {"dl.old/client", "dl.old/client(1)"},
      {"free.zip", "free.zip"},
  };
  for (const auto& c : cases) {
    QString path = d + QString::fromUtf8(c.in);
    makeUniquePath(path);
    EXPECT_EQ(path, d + QString::fromUtf8(c.out)) << c.in;
  }
}
