/*
 * Checks the JSON helpers. parseJsonBytes must accept a body that starts with a UTF-8 byte order
 * mark or carries comments, and must leave its target untouched when it refuses. jsonTextAt must
 * return text only for a string found by a JSON pointer, and the default otherwise. wideToUtf8
 * must honour an explicit length, or stop at the first NUL when given -1.
 */
#include <gtest/gtest.h>

#include "json_access.h"

namespace {
// Parses bytes a test expects to be valid and reports them on failure, in which case the returned
// value stays null.
nlohmann::json parsed(const QByteArray& bytes) {
  nlohmann::json v;
  EXPECT_TRUE(parseJsonBytes(v, bytes)) << bytes.constData();
  return v;
}
}  // namespace

TEST(ParseJsonBytes, AcceptsAndRefuses) {
  struct Case {
    QByteArray bytes;
    bool ok;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{\"msg\":\"OK\"}", true},
      {"\xEF\xBB\xBF", false},  // the BOM alone is not shortened and fails
      {"{\"msg\":\"OK\"} /* note */", true},
      {"// lead\n{\"msg\": /* in */ \"OK\"}\n// tail", true},
      {"{\"msg\":\"OK\"} x", false},
      {"{\"msg\":\"OK\"}{}", false},
      {"", false},
      {"{\"msg\":\"\xFF\"}", false},  // invalid UTF-8 in a string
      {"{\"msg\":", false},
      {"  [1,2]  ", true},
  };
  for (const Case& c : cases) {
    // Starts from a known non-null value so a refusal can be seen to leave it as it was. Failures
    // print the bytes as hex because several cases are not printable.
    nlohmann::json v = {{"old", true}};
    EXPECT_EQ(parseJsonBytes(v, c.bytes), c.ok) << c.bytes.toHex().constData();
    if (!c.ok) {
      EXPECT_EQ(v, (nlohmann::json{{"old", true}}));
    }
  }
}

TEST(ParseJsonBytes, BomBodyReadsLikeBodyWithout) {
  const auto a = parsed("\xEF\xBB\xBF{\"msg\":\"OK\",\"data\":{\"x\":\"1\"}}");
  const auto b = parsed("{\"msg\":\"OK\",\"data\":{\"x\":\"1\"}}");
  EXPECT_EQ(a, b);
}

TEST(ParseJsonBytes, SuccessReplacesWholeValueFailureKeepsIt) {
  nlohmann::json v;
  ASSERT_TRUE(parseJsonBytes(v, "{\"a\":\"1\",\"b\":\"2\"}"));
  // The second success must drop key "a" from the first parse rather than merge into it.
  ASSERT_TRUE(parseJsonBytes(v, "{\"c\":\"3\"}"));
  EXPECT_EQ(jsonTextAt(v, QStringLiteral("/a"), QStringLiteral("D")), QStringLiteral("D"));
  EXPECT_EQ(jsonTextAt(v, QStringLiteral("/c"), QString()), QStringLiteral("3"));
  EXPECT_FALSE(parseJsonBytes(v, "not json"));
  EXPECT_EQ(jsonTextAt(v, QStringLiteral("/c"), QString()), QStringLiteral("3"));
}

TEST(JsonTextAt, PointerCases) {
  // Only a string at the pointer yields its text. Numbers, null, booleans, objects, bad array
  // indices, the empty pointer and a bad escape all fall back to the default. In a key, ~1 stands
  // for "/" and ~0 for "~".
  const auto v = parsed(
      "{\"msg\":\"OK\",\"data\":{\"num\":5,\"str\":\"5\",\"nul\":null,\"t\":true,\"obj\":{},"
      "\"zh\":\"\\u4e2d\\u6587\",\"a/b\":\"slash\",\"m~n\":\"tilde\",\"arr\":[\"x\",\"y\"]},"
      "\"text\":\"plain\"}");
  const QString def = QStringLiteral("DEF");
  struct Case {
    const char16_t* pointer;
    QString expected;
  };
  const Case cases[] = {
      {u"/data/num", def},
      {u"/data/str", QStringLiteral("5")},
      {u"/data/nul", def},
      {u"/data/t", def},
      {u"/data/obj", def},
      {u"/data/zh", QStringLiteral("中文")},
      {u"/data/a~1b", QStringLiteral("slash")},
      {u"/data/m~0n", QStringLiteral("tilde")},
      {u"/data/arr/1", QStringLiteral("y")},
      {u"/data/arr/01", def},   // leading zero
      {u"/data/arr/2", def},    // out of range
      {u"/data/arr/-", def},
      {u"/data/missing", def},
      {u"/text/below", def},    // below a string
      {u"data/str", def},       // no leading "/"
      {u"", def},               // the whole answer is an object
      {u"/data/a~2b", def},     // bad escape
      {u"/msg", QStringLiteral("OK")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jsonTextAt(v, QString::fromUtf16(c.pointer), def), c.expected)
        << QString::fromUtf16(c.pointer).toStdString();
}

TEST(JsonTextAt, NullValueGivesDefault) {
  const nlohmann::json v;
  EXPECT_EQ(jsonTextAt(v, QStringLiteral("/msg"), QString()), QString());
}

TEST(WideToUtf8, CountedAndTerminated) {
  const char16_t text[] = u"中a\0b";
  // With -1 the conversion stops at the NUL. With 4 it takes all four UTF-16 units, so the
  // ideograph's three bytes plus "a", NUL and "b" give six bytes.
  EXPECT_EQ(wideToUtf8(text, -1), std::string("\xE4\xB8\xAD" "a"));
  EXPECT_EQ(wideToUtf8(text, 4), std::string("\xE4\xB8\xAD" "a\0b", 6));
  EXPECT_EQ(wideToUtf8(text, 0), std::string());
}
