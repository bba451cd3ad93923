// Texts of the aria2 wrapper's events, and the stream form of its record.
#include <gtest/gtest.h>

#include <clocale>

#include "aria2_format.h"
#include "aria2_wrapper.h"

namespace {

// Each unit step divides by 1024, with at most two decimals and trailing zeros dropped: 1130/1024
// = 1.103 gives "1.1KB", 1034/1024 = 1.0097 gives "1.01KB", and 1048575 rounds to "1024KB" rather
// than "1MB". TB is the largest unit, so 3<<50 stays "3072TB", and negative values stay in bytes.
TEST(Aria2Format, ByteSizes) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0B"},           {1023, "1023B"},          {1000, "1000B"},      {-5, "-5B"},
      {1024, "1KB"},       {1536, "1.5KB"},          {1048575, "1024KB"},  {1048576, "1MB"},
      {52428800, "50MB"},  {1073741824, "1GB"},      {5368709120, "5GB"},  {1099511627776, "1TB"},
      {1130, "1.1KB"},     {1029, "1KB"},            {1034, "1.01KB"},     {int64_t{3} << 50, "3072TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteSize(bytes), QString::fromUtf8(text)) << bytes;
}

// Speeds scale like byte sizes with "/S" appended; the int32 maximum 2147483647 still rounds to
// "2GB/S".
TEST(Aria2Format, Speeds) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0B/S"},          {1023, "1023B/S"},        {1024, "1KB/S"},   {1572864, "1.5MB/S"},
      {1048576, "1MB/S"},   {1073741824, "1GB/S"},    {-1, "-1B/S"},     {2147483647, "2GB/S"},
  };
  for (const auto& [speed, text] : cases) EXPECT_EQ(formatSpeed(speed), QString::fromUtf8(text)) << speed;
}

// The remaining time is (total - completed) / speed in whole seconds, shown as unpadded
// hours:minutes:seconds. For example, 10000 s at speed 1 is 2:46:40, and 5999/1000 truncates to 5
// s. Hours are not capped (360000 s gives 100:0:0). A speed of zero or below gives 0:0:0, and
// completed above total gives a negative seconds field.
TEST(Aria2Format, Durations) {
  struct Case {
    int32_t speed;
    int64_t total, completed;
    const char* text;
  };
  const Case cases[] = {
      {0, 10000, 0, "0:0:0"},      {-3, 10000, 0, "0:0:0"},    {1, 10000, 0, "2:46:40"},
      {1, 3725, 0, "1:2:5"},       {2, 100, 100, "0:0:0"},     {1000, 5999, 0, "0:0:5"},
      {1, 360000, 0, "100:0:0"},   {1, 0, 59, "0:0:-59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDuration(c.speed, c.total, c.completed), QString::fromUtf8(c.text)) << c.speed << " " << c.total;
  }
}

// The value completed/total*100 is rounded to two decimals with trailing zeros dropped:
// 99995/100000 = 99.995 becomes "100%", and 12345/100000 becomes "12.35%". A total of zero or
// below gives "0%".
TEST(Aria2Format, PercentTexts) {
  const std::tuple<int64_t, int64_t, const char*> cases[] = {
      {1, 3, "33.33%"},  {2, 3, "66.67%"}, {0, 100, "0%"},   {100, 100, "100%"},
      {5, 0, "0%"},      {5, -1, "0%"},    {1, 8, "12.5%"},  {99995, 100000, "100%"},
      {12345, 100000, "12.35%"},
  };
  for (const auto& [completed, total, text] : cases) {
    EXPECT_EQ(formatPercent(completed, total), QString::fromUtf8(text)) << completed << "/" << total;
  }
}

TEST(Aria2Format, NumbersIgnoreTheProcessLocale) {
  // The program's locale may use a decimal comma; the texts always use a point.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The string is copied because the pointer setlocale returns may be overwritten by the next
  // setlocale call.
  std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  EXPECT_EQ(formatByteSize(1536), QStringLiteral("1.5KB"));
  EXPECT_EQ(formatPercent(1, 3), QStringLiteral("33.33%"));
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Aria2Format, ErrorTableHas32RowsInCodeOrder) {
  // Rows are separated by CRLF, so a stray line break in a row or a missing separator changes the
  // count away from 32.
  QStringList rows = QString(gAria2ErrorTexts).split(QStringLiteral("\r\n"));
  ASSERT_EQ(rows.size(), 32);
  EXPECT_EQ(rows[0], QStringLiteral("未知错误"));
  EXPECT_EQ(rows[2], QStringLiteral("找不到资源"));
  EXPECT_EQ(rows[5], QStringLiteral("网络问题"));
  EXPECT_EQ(rows[24], QStringLiteral("无法解析bencoded文件（通常是“种子”文件）"));
  EXPECT_EQ(rows[31], QStringLiteral("校验和失败"));
}

TEST(Aria2Record, StreamsFourTextsThenTheInteger) {
  rg_n1342 record;
  // A default record is 20 zero bytes: each of the four empty texts is a 32-bit count of zero,
  // followed by the integer 0.
  EXPECT_EQ(qv::objectToBytes(record), QByteArray(20, '\0'));
  record.text2 = QStringLiteral("A");
  record.number = -2;
  QByteArray bytes = qv::objectToBytes(record);
  // The fields are little-endian: text2 is a count of 4 followed by four bytes, the two empty
  // texts that follow take 4 bytes each, and -2 in two's complement is feffffff.
  EXPECT_EQ(bytes, QByteArray::fromHex("00000000" "04000000" "41000000" "00000000" "00000000" "feffffff"));
  rg_n1342 back;
  ASSERT_TRUE(qv::bytesToObject(back, bytes));
  EXPECT_EQ(back.text2, QStringLiteral("A"));
  EXPECT_EQ(back.number, -2);
}

TEST(Aria2Wrapper, CopiesShareLockAndThreadButNotBindings) {
  rg_n1013 source;
  source.reserved = 0;
  source.extraText1 = QStringLiteral("x");
  auto target = qv::EventObject::create(&source);
  source.onProgress.bind(target, [](const qv::EventContext&, const QString&, const QString&, int64_t,
                                    const QString&, int64_t, const QString&, const QString&, const QString&,
                                    const QString&, int32_t, const QString&) { return 1; });
  // The copy takes the source's thread, lock and texts but none of its event bindings, so it is
  // not equal to its source.
  rg_n1013 copy(source);
  EXPECT_EQ(copy.thread, source.thread);
  EXPECT_EQ(copy.extraText1, QStringLiteral("x"));
  EXPECT_FALSE(copy.onProgress.isBound());
  EXPECT_TRUE(source.onProgress.isBound());
  EXPECT_FALSE(copy.equals(source));
  EXPECT_TRUE(copy.equals(copy));
  // The shared lock: held through the copy, another thread cannot take it through the source.
  copy.lock.lock();
  bool taken = true;
  // The lock is tried from another thread, so failure shows that the lock held through the copy is
  // the source's own, not ownership by the calling thread.
  std::thread([&] { taken = source.lock.try_lock(); if (taken) source.lock.unlock(); }).join();
  copy.lock.unlock();
  EXPECT_FALSE(taken);
  target->detach();
}

}  // namespace
