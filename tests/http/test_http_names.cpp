// Download file names from answers, and numbered unique paths.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <string>

#include "curl_transfer.h"
#include "http_engine.h"

namespace {
// Builds one raw header line, ending in CRLF, in the form fileNameFrom reads from its list of
// response lines.
QString cd(const char* value) { return QStringLiteral("Content-Disposition: ") + QString::fromUtf8(value) + QStringLiteral("\r\n"); }
}  // namespace

// Each row gives the header lines and address handed to fileNameFrom, and the name expected. The
// rows cover the extended filename* form winning over filename, percent escapes, plus handling,
// path parts being stripped, falling back to the address, and cutting names that are too long to
// 255 bytes.
TEST(FileName, Table) {
  const QString url = QStringLiteral("http://h/dl/fallback.bin");
  struct Case {
    const char* what;
    QStringList lines;
    QString url;
    QString expected;
  };
  // In the length rows the limit is 255 UTF-8 bytes. 296 x plus ".zip" is 300 bytes and is cut to
  // 251 + 4 = 255. 86 three-byte characters plus ".7z" is 261 bytes and keeps 84 (252 + 3). The
  // 300-character address name keeps only its last extension, giving 252 + 3. Seventy 4-byte
  // characters keep 62, since 62 × 4 + 4 = 252 and a 63rd would reach 256.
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
      // Longer than a Linux name may be: cut on a character boundary, the extension kept.
      {"300-byte name", {cd(("attachment; filename=" + std::string(296, 'x') + ".zip").c_str())}, url,
       QString(251, u'x') + QStringLiteral(".zip")},
      {"86 Chinese characters", {cd(("attachment; filename*=UTF-8''" + [] {
                                      std::string s;
                                      for (int i = 0; i < 86; ++i) s += "%E6%B8%B8";
                                      return s;
                                    }() + ".7z").c_str())},
       url, QString(84, QChar(0x6E38)) + QStringLiteral(".7z")},
      {"long name from the address", {}, QStringLiteral("http://h/dl/") + QString(300, u'y') + QStringLiteral(".tar.gz"),
       QString(252, u'y') + QStringLiteral(".gz")},
      {"4-byte characters stay whole", {cd(("attachment; filename*=UTF-8''" + [] {
                                          std::string s;
                                          for (int i = 0; i < 70; ++i) s += "%F0%9F%8E%AE";
                                          return s;
                                        }() + ".zip").c_str())},
       url, [] {
         QString s;
         for (int i = 0; i < 62; ++i) s += QString::fromUcs4(U"\U0001F3AE");
         return s + QStringLiteral(".zip");
       }()},
  };
  // One object serves every row, so the rows also check that one call's result does not leak into
  // the next.
  rg_CurlChuanShuLei transfer;
  for (const auto& c : cases) EXPECT_EQ(transfer.fileNameFrom(c.lines, c.url), c.expected) << c.what;
}

// When no usable name is found, the result is 8 upper-case hex digits plus ".html". This happens
// when the address ends in a slash, when the name is "." or "..", or when the name decodes to
// something holding a NUL.
TEST(FileName, ClockNameForAddressEndingInSlashAndForDotNames) {
  const QRegularExpression clock(QStringLiteral("^[0-9A-F]{8}\\.html$"));
  // "." and "..", and names no Linux path can hold (a NUL, in either header form).
  const QStringList dotNames[] = {{cd("attachment; filename=\"..\"")}, {cd("attachment; filename=.")},
                                  {cd("attachment; filename=\"a/..\"")},
                                  {cd("attachment; filename*=UTF-8''a%00b.7z")},
                                  {cd("attachment; filename=a%00b.7z")},
                                  {cd("attachment; filename=\"a%00b%20c.7z\"")}};
  rg_CurlChuanShuLei transfer;
  const QString name = transfer.fileNameFrom({}, QStringLiteral("http://h/dl/"));
  EXPECT_TRUE(clock.match(name).hasMatch()) << name.toStdString();
  // The same download keeps its clock name, so the result names the file written.
  EXPECT_EQ(transfer.fileNameFrom({}, QStringLiteral("http://h/dl/")), name);
  for (const auto& lines : dotNames) {
    // A fresh object for each case keeps a clock name from an earlier call from being the one
    // matched.
    rg_CurlChuanShuLei t;
    const QString n = t.fileNameFrom(lines, QStringLiteral("http://h/x.zip"));
    EXPECT_TRUE(clock.match(n).hasMatch()) << n.toStdString();
  }
  rg_CurlChuanShuLei fromAddress;
  // An escaped NUL in the address path also triggers the fallback.
  EXPECT_TRUE(clock.match(fromAddress.fileNameFrom({}, QStringLiteral("http://h/a%00b.7z"))).hasMatch());
  // The clock counts seconds since 1970 in hex.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // Reads the first 8 characters back as a hex number of seconds. The check below allows up to two
  // hours and five seconds of difference from the current time.
  const qint64 fromName = name.left(8).toLongLong(nullptr, 16);
  EXPECT_LE(std::llabs(fromName - now), 2 * 3600 + 5);
}

// Each existing file or folder forces a "(n)" number before the last extension. The number counts
// up past every name already taken.
TEST(UniquePath, Table) {
  QTemporaryDir dir;
  // The trailing slash lets names be appended straight to the folder path.
  const QString d = dir.path() + QStringLiteral("/");
  // Opening for writing creates an empty file, which is closed when the QFile goes out of scope.
  auto touch = [&](const char* name) { QFile f(d + QString::fromUtf8(name)); f.open(QIODevice::WriteOnly); };
  touch("client.zip");
  touch("a.tar.gz");
  touch(".cfg");
  touch("noext");
  touch("two.zip");
  touch("two(1).zip");
  touch("folder.zip");
  // A folder also counts as taken: "folder(1).zip" exists as a folder, so "folder.zip" becomes
  // "folder(2).zip".
  QDir(d).mkdir(QStringLiteral("folder(1).zip"));
  QDir(d).mkdir(QStringLiteral("dl.old"));
  // The dot in the folder name "dl.old" is not taken as an extension, so "client" becomes
  // "client(1)".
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
    EXPECT_TRUE(makeUniquePath(path));
    EXPECT_EQ(path, d + QString::fromUtf8(c.out)) << c.in;
  }
}

// 84 three-byte characters plus ".7z" fill exactly 255 bytes. Adding "(1)" would make 258, so one
// character is dropped first: 83 × 3 + 3 + 3 = 255.
TEST(UniquePath, NumberedNameStaysWithinTheNameLimit) {
  QTemporaryDir dir;
  const QString name = QString(84, QChar(0x6E38)) + QStringLiteral(".7z");  // 255 bytes
  ASSERT_EQ(name.toUtf8().size(), 255);
  QString path = dir.path() + QStringLiteral("/") + name;
  QFile(path).open(QIODevice::WriteOnly);
  ASSERT_TRUE(QFile::exists(path));
  ASSERT_TRUE(makeUniquePath(path));
  // Strips the folder and its slash, leaving only the file name.
  const QString numbered = path.mid(dir.path().size() + 1);
  EXPECT_EQ(numbered, QString(83, QChar(0x6E38)) + QStringLiteral("(1).7z"));
  EXPECT_LE(numbered.toUtf8().size(), 255);
}

TEST(UniquePath, SearchIsBounded) {
  // A NUL cuts every C call at "a", which exists: no candidate is ever free. The search
  // gives up instead of running for good, and leaves the path as it was.
  QTemporaryDir dir;
  QFile(dir.path() + QStringLiteral("/a")).open(QIODevice::WriteOnly);
  const QString original = dir.path() + QStringLiteral("/a") + QChar(u'\0') + QStringLiteral("b.7z");
  QString path = original;
  EXPECT_FALSE(makeUniquePath(path));
  EXPECT_EQ(path, original);
}
