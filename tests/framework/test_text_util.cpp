#include <gtest/gtest.h>

#include "text_util.h"

using namespace qv;

TEST(FindNoCase, FoldsOnlyAsciiLetters) {
  struct Case { QString hay, needle; qsizetype from, want; };
  const Case cases[] = {
      {"Content-Disposition: x", "content-disposition", 0, 0},
      {"a; FILENAME*=utf-8''x", "filename*=UTF-8''", 0, 3},
      {"abcabc", "ABC", 1, 3},
      {"ÄB", "äb", 0, -1},  // non-ASCII letters compare exactly
      {"short", "longer text", 0, -1},
      {"abc", "", 2, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(findNoCase(c.hay, c.needle, c.from), c.want) << c.hay.toStdString();
}

TEST(Trim, RemovesControlBlanksAndIdeographicSpace) {
  const QString s = QString::fromUtf8("\u3000 \t ab c\r\n\u3000");
  EXPECT_EQ(trimBoth(s), "ab c");
  EXPECT_EQ(trimLeft(s), QString::fromUtf8("ab c\r\n\u3000"));
  EXPECT_EQ(trimRight(s), QString::fromUtf8("\u3000 \t ab c"));
  EXPECT_EQ(trimBoth(QString::fromUtf8(" \u3000 ")), "");
}

TEST(SplitBytes, FollowsTheSplitRules) {
  struct Case { QByteArray data, sep; QList<QByteArray> want; };
  const Case cases[] = {
      {"abc", "", {}},
      {"abc", "|", {"abc"}},
      {"a|b|", "|", {"a", "b", ""}},
      {"|a", "|", {"", "a"}},
      {"aXYXYb", "XY", {"a", "", "b"}},
      {"aaa", "aa", {"", "a"}},  // non-overlapping, continues after the match
      {"", "|", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitBytes(c.data, c.sep), c.want) << c.data.toStdString();
}

TEST(SplitBytes, FindsSeparatorAtOddOffset) {
  const QByteArray tag = utf16leBytes("image|");
  ASSERT_EQ(tag.size(), 12);
  const QByteArray data = QByteArray("X") + tag + "PNG";
  const auto parts = splitBytes(data, tag);
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0], "X");
  EXPECT_EQ(parts[1], "PNG");
}

TEST(PlainFileName, OnlyNamesThatStayInTheirFolder) {
  const struct {
    const char16_t* name;
    bool plain;
  } cases[] = {
      {u"quorval_client.7z", true}, {u"客户端 (1).7z", true}, {u".hidden", true}, {u"...", true},
      {u"", false},                 {u".", false},           {u"..", false},   {u"a/b.7z", false},
      {u"/tmp/a.7z", false},        {u"..\\a.7z", false},    {u"C:\\a.7z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPlainFileName(QString::fromUtf16(c.name)), c.plain) << QString::fromUtf16(c.name).toStdString();
  EXPECT_FALSE(isPlainFileName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}
