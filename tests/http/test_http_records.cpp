// Resume record (side-file bytes), request parameters and download result records.
#include <gtest/gtest.h>

#include "curl_download_info.h"
#include "download_result.h"
#include "request_params.h"

namespace {
// Turns a hex string into raw bytes so expected records can be written out piece by piece.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
// The 8 bytes every record must begin with.
const QByteArray kTagBytes = hex("4355524c444c0000");
}  // namespace

// A record built with no values set still writes all 80 bytes: the tag, then zeros.
TEST(ResumeRecord, ConstructedRecordIs80BytesTagThenZeros) {
  const QByteArray bytes = rg_CurlXiaZaiXinXiLei().toBytes();
  ASSERT_EQ(bytes.size(), 80);
  EXPECT_EQ(bytes.left(8), kTagBytes);
  EXPECT_EQ(bytes.mid(8), QByteArray(72, '\0'));
}

TEST(ResumeRecord, FieldEncodings) {
  rg_CurlXiaZaiXinXiLei r;
  r.url = QStringLiteral("ab");
  r.headers = QStringList{QStringLiteral("A"), QString()};
  r.fileSize = 5000;
  r.downloaded = -1;
  r.resumable = 1;
  r.createdAt = 1.5;
  // The expected bytes are assembled member by member, in the order toBytes writes them. Both
  // sides are compared as hex, so a mismatch prints readably.
  const QByteArray b = r.toBytes();
  // tag, url "ab", empty filePath, date, sizes, flags, empty pending list
  const QByteArray expected =
      kTagBytes + hex("06000000610062000000") + hex("00000000") + hex("000000000000f83f") +
      hex("8813000000000000") + hex("ffffffffffffffff") + hex("01000000") + hex("00000000") +
      hex("00000000") + hex("00000000") +
      // headers: two elements, "A" and the empty text
      hex("02000000") + hex("0400000041000000") + hex("00000000") +
      hex("00000000") + hex("00000000") + hex("00000000") + hex("0000000000000000");
  EXPECT_EQ(b.toHex(), expected.toHex());
}

// Uses non-ASCII text, a size above 32 bits, reserved bytes holding a zero byte and a negative
// reservedLong. Reading the bytes back and writing again must reproduce them exactly.
TEST(ResumeRecord, RoundTripGivesSameBytes) {
  rg_CurlXiaZaiXinXiLei r;
  r.url = QStringLiteral("http://127.0.0.1:8/游戏.zip?x=1");
  r.filePath = QStringLiteral("/tmp/dl/游戏.zip");
  r.createdAt = 46000.123456;
  r.fileSize = 1LL << 40;
  r.downloaded = 12345;
  r.resumable = 1;
  r.headers = QStringList{QStringLiteral("HTTP/1.1 200 OK\r\n"), QStringLiteral("Accept-Ranges: bytes\r\n"),
                          QStringLiteral("\r\n")};
  r.reservedBytes = QByteArray("\x00\x01\x02", 3);
  r.reservedLong = -7;
  const QByteArray first = r.toBytes();
  rg_CurlXiaZaiXinXiLei back;
  back.readFrom(first);
  EXPECT_EQ(back.toBytes(), first);
  EXPECT_EQ(back.url, r.url);
  EXPECT_EQ(back.headers, r.headers);
}

// looksLikeRecord needs the tag and at least 76 bytes. 75 fails, while 76 through 80 pass. An
// empty array, as from a file that isn't there, fails.
TEST(ResumeRecord, AcceptanceRule) {
  const QByteArray full = rg_CurlXiaZaiXinXiLei().toBytes();
  struct Case {
    const char* what;
    QByteArray bytes;
    bool accepted;
  };
  QByteArray badTag = full;
  // Changes one byte inside the tag, so the tag no longer matches.
  badTag[6] = '\x01';
  const Case cases[] = {
      {"75 bytes with the tag", full.left(75), false},
      {"76 bytes with the tag", full.left(76), true},
      {"79 bytes", full.left(79), true},
      {"80 bytes", full, true},
      {"CURLDL then not two zeros", badTag, false},
      {"empty (absent) file", QByteArray(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(rg_CurlXiaZaiXinXiLei::looksLikeRecord(c.bytes), c.accepted) << c.what;
}

TEST(ResumeRecord, ShortFileKeepsConstructionValuesForMissingFields) {
  rg_CurlXiaZaiXinXiLei r;
  r.fileSize = 9;
  r.reservedInt = 5;
  r.reservedLong = 77;
  rg_CurlXiaZaiXinXiLei back;
  back.reservedLong = 3;  // must come back as read or kept; the file lacks it
  // Cutting to 76 bytes leaves reservedLong only partly present. That member is then not taken,
  // while everything before it is read.
  back.readFrom(r.toBytes().left(76));
  EXPECT_EQ(back.fileSize, 9);
  EXPECT_EQ(back.reservedInt, 5);
  EXPECT_EQ(back.reservedLong, 3);
}

// A bad url count stops reading at once. Every later member keeps its value from before the read.
TEST(ResumeRecord, MalformedCountsStopReading) {
  // url count negative or larger than the rest: url empty, later members keep their values.
  for (const QByteArray& count : {hex("feffffff"), hex("ff000000")}) {
    // The tag, the bad count, then 72 filler bytes that must not be read.
    QByteArray bytes = kTagBytes + count + QByteArray(72, '\x11');
    rg_CurlXiaZaiXinXiLei r;
    r.readFrom(bytes);
    EXPECT_TRUE(r.url.isEmpty());
    EXPECT_TRUE(r.filePath.isEmpty());
    EXPECT_EQ(r.fileSize, 0);
    EXPECT_EQ(r.downloaded, 0);
    EXPECT_EQ(r.tag, rg_CurlXiaZaiXinXiLei::kTag);
  }
  // A headers list whose second element is oversized: the first element stays, nothing after.
  rg_CurlXiaZaiXinXiLei r;
  r.fileSize = 42;
  r.headers = QStringList{QStringLiteral("A"), QStringLiteral("B")};
  r.reservedInt = 9;
  QByteArray bytes = r.toBytes();
  // Finds where the second header element, "B", is written, so its count can be overwritten with
  // one larger than the bytes left.
  const qsizetype second = bytes.indexOf(hex("0400000042000000"));
  ASSERT_GT(second, 0);
  bytes.replace(second, 4, hex("00100000"));
  rg_CurlXiaZaiXinXiLei back;
  back.readFrom(bytes);
  // fileSize comes before headers, so it is still read. reservedInt comes after them and stays at
  // its constructed 0.
  EXPECT_EQ(back.fileSize, 42);
  EXPECT_EQ(back.headers, QStringList{QStringLiteral("A")});
  EXPECT_EQ(back.reservedInt, 0);
}

TEST(ResumeRecord, TextWithLoneZeroUnitIsEmpty) {
  QByteArray bytes = rg_CurlXiaZaiXinXiLei().toBytes();
  // Overwrites the 4-byte url count at offset 8 with a 6-byte url segment holding one zero unit.
  // The filePath count that follows is left as it was.
  bytes.replace(8, 4, hex("020000000000"));
  rg_CurlXiaZaiXinXiLei r;
  r.filePath = QStringLiteral("x");
  // filePath was preset to "x", so its coming back empty shows that reading went on past the
  // altered url.
  r.readFrom(bytes);
  EXPECT_TRUE(r.url.isEmpty());
  EXPECT_TRUE(r.filePath.isEmpty());
}

// toText writes a heading line naming the member count, then one numbered "label: value" line per
// member, each ending in CRLF. Splitting with SkipEmptyParts drops the empty piece after the final
// CRLF, giving heading plus members: 16 lines for 15 members and 12 lines for 11.
TEST(Records, ToText) {
  const QString info = rg_CurlXiaZaiXinXiLei().toText();
  EXPECT_TRUE(info.startsWith(QStringLiteral("<Curl下载信息类> 总共 15 个成员:\r\n1. 标志头: \r\n2. 下载地址: \r\n")));
  EXPECT_TRUE(info.endsWith(QStringLiteral("14. 保留整数: \r\n15. 保留长整数: \r\n")));

  const QString params = rg_WangLaoFangWenCanShuLei().toText();
  const QStringList lines = params.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 16);
  EXPECT_EQ(lines[0], QStringLiteral("<网络访问参数类> 总共 15 个成员:"));
  EXPECT_EQ(lines[5], QStringLiteral("5. 提交协议头: "));
  EXPECT_EQ(lines[6], QStringLiteral("6. 内容编码: "));
  EXPECT_EQ(lines[15], QStringLiteral("15. 最大下载速度: "));

  const QStringList result = rg_WangLaoXiaZaiXiangYingLei().toText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(result.size(), 12);
  EXPECT_EQ(result[0], QStringLiteral("<网络下载响应类> 总共 11 个成员:"));
  EXPECT_EQ(result[5], QStringLiteral("5. Cookies: "));
  EXPECT_EQ(result[11], QStringLiteral("11. 平均下载速度: "));
}

TEST(RequestParams, DefaultsResetAndMethods) {
  rg_WangLaoFangWenCanShuLei p;
  EXPECT_EQ(p.accessType, 0);
  EXPECT_EQ(p.method, 0);
  // timeout and redirectLimit start at -1, the other numbers at 0.
  EXPECT_EQ(p.timeout, -1);
  EXPECT_EQ(p.redirectLimit, -1);
  EXPECT_EQ(p.ignoreTlsErrors, 0);
  EXPECT_EQ(p.maxUploadSpeed, 0);
  EXPECT_EQ(p.maxDownloadSpeed, 0);
  EXPECT_TRUE(p.url.isEmpty() && p.body.isEmpty() && p.headerLines.isEmpty() && p.saveFolder.isEmpty());

  p.url = QStringLiteral("u");
  p.cookie = QStringLiteral("c");
  p.timeout = 5;
  p.saveFolder = QStringLiteral("/x/");
  // setDefaults resets the settings, such as cookie and timeout, but keeps url and saveFolder.
  // reset clears those two as well.
  p.setDefaults();
  EXPECT_EQ(p.url, QStringLiteral("u"));  // defaults leave url and folder
  EXPECT_EQ(p.saveFolder, QStringLiteral("/x/"));
  EXPECT_TRUE(p.cookie.isEmpty());
  EXPECT_EQ(p.timeout, -1);
  p.reset();
  EXPECT_TRUE(p.url.isEmpty() && p.saveFolder.isEmpty());

  // The cookie is streamed although it has no to-text line.
  rg_WangLaoFangWenCanShuLei q;
  q.cookie = QStringLiteral("k=v");
  rg_WangLaoFangWenCanShuLei back;
  // Streams through qv::objectToBytes and back, to check that cookie travels with the object.
  qv::bytesToObject(back, qv::objectToBytes(q));
  EXPECT_EQ(back.cookie, QStringLiteral("k=v"));

  struct Case { int32_t method; const char* name; };
  // Methods 0 to 8 map to their names. Anything else, such as 9 or -1, falls back to GET.
  const Case cases[] = {{0, "GET"}, {1, "POST"}, {2, "HEAD"}, {3, "PUT"}, {4, "OPTIONS"}, {5, "DELETE"},
                        {6, "TRACE"}, {7, "CONNECT"}, {8, "PATCH"}, {9, "GET"}, {-1, "GET"}};
  for (const auto& c : cases) EXPECT_STREQ(qv::curl::methodName(c.method), c.name) << c.method;
}

TEST(DownloadResult, ConstructedIsEmpty) {
  rg_WangLaoXiaZaiXiangYingLei r;
  EXPECT_TRUE(r.url.isEmpty() && r.fileName.isEmpty() && r.filePath.isEmpty() && r.cookies.isEmpty() &&
              r.headers.isEmpty() && r.redirectUrl.isEmpty());
  // All five numeric members are summed and checked against 0.
  EXPECT_EQ(r.fileSize + r.redirectCount + r.statusCode + r.totalTime + r.averageSpeed, 0);
}
