#include <gtest/gtest.h>

#include "record.h"

using namespace qv;

namespace {
struct Sample {
  static constexpr const char* kTextName = "样例类";
  FixedBytes<4> tag{'T', 'A', 'G', '\0'};
  QString name;
  int32_t count = 0;
  int64_t size = 0;
  QStringList lines;
  QString hidden;
  QByteArray blob;

  template <class Self, class V>
  static void members(Self& s, V&& v) {
    v("标志", s.tag);
    v("名称", s.name);
    v("数量", s.count);
    v("大小", s.size);
    v("行", s.lines);
    v(nullptr, s.hidden);
    v("数据", s.blob);
  }
};

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
}  // namespace

TEST(ByteStream, TextEncoding) {
  struct Case { QString text; QByteArray bytes; };
  const Case cases[] = {
      {"ab", hex("06000000610062000000")},
      {"", hex("00000000")},
  };
  for (const auto& c : cases) {
    ByteWriter w;
    w.writeText(c.text);
    EXPECT_EQ(w.bytes(), c.bytes);
    ByteReader r(c.bytes);
    QString back = "junk";
    EXPECT_TRUE(r.readText(back));
    EXPECT_EQ(back, c.text);
  }
}

TEST(ByteStream, TextReadFailures) {
  struct Case { QByteArray bytes; bool ok; QString text; };
  const Case cases[] = {
      {hex("020000000000"), true, ""},           // lone zero unit is empty
      {hex("ffffffff"), false, ""},              // negative count
      {hex("0a0000006100"), false, ""},          // count beyond the data
      {hex("0100"), false, ""},                  // short count
      {hex("0600000061000000620000"), true, "a"},// characters end at the first zero unit
  };
  for (const auto& c : cases) {
    ByteReader r(c.bytes);
    QString t = "junk";
    EXPECT_EQ(r.readText(t), c.ok) << c.bytes.toHex().toStdString();
    EXPECT_EQ(t, c.text);
  }
}

TEST(Record, RoundTripAndText) {
  Sample s;
  s.name = "x";
  s.count = -2;
  s.size = 1LL << 40;
  s.lines = {"A", ""};
  s.hidden = "h";
  s.blob = "\x01\x02";
  const QByteArray bytes = objectToBytes(s);
  Sample back;
  EXPECT_TRUE(bytesToObject(back, bytes));
  EXPECT_EQ(objectToBytes(back), bytes);
  EXPECT_EQ(back.lines, (QStringList{"A", ""}));
  EXPECT_EQ(recordToText(s),
            QString::fromUtf8("<样例类> 总共 6 个成员:\r\n1. 标志: \r\n2. 名称: \r\n3. 数量: \r\n"
                              "4. 大小: \r\n5. 行: \r\n6. 数据: \r\n"));
}

TEST(Record, ReadingStopsAtDamageAndKeepsConstructionValues) {
  Sample s;
  s.name = "abc";
  s.count = 7;
  QByteArray bytes = objectToBytes(s);
  bytes.truncate(4 + 4 + 8 + 2);  // tag, name, then half of count
  Sample back;
  back.count = 99;
  EXPECT_FALSE(bytesToObject(back, bytes));
  EXPECT_EQ(back.name, "abc");
  EXPECT_EQ(back.count, 99);
}
