#pragma once
// Resume record of one download; its stream bytes are the whole content of the side file
// "<output file>.curldownload", which a later run reads to decide whether to resume.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "record.h"

class rg_CurlXiaZaiXinXiLei {
 public:
  static constexpr const char* kTextName = "Curl下载信息类";
  static constexpr qv::FixedBytes<8> kTag{'C', 'U', 'R', 'L', 'D', 'L', '\0', '\0'};
  // A side file shorter than this, or not starting with the tag, is no resume record.
  static constexpr qsizetype kMinimumFileSize = 76;

  qv::FixedBytes<8> tag = kTag;
  QString url;
  QString filePath;
  double createdAt = 0.0;  // OLE automation date, local time
  int64_t fileSize = 0;
  int64_t downloaded = 0;
  int32_t resumable = 0;
  int32_t chunked = 0;
  int32_t chunkCount = 0;
  QStringList pendingChunks;
  QStringList headers;
  QString reservedText;
  QByteArray reservedBytes;
  int32_t reservedInt = 0;
  int64_t reservedLong = 0;

  template <class Self, class V>
  static void members(Self& s, V&& v) {
    v("标志头", s.tag);
    v("下载地址", s.url);
    v("文件路径", s.filePath);
    v("创建日期", s.createdAt);
    v("文件大小", s.fileSize);
    v("已下载", s.downloaded);
    v("断点续传", s.resumable);
    v("分块传输", s.chunked);
    v("分块数量", s.chunkCount);
    v("未完成分块", s.pendingChunks);
    v("响应头", s.headers);
    v("保留文本", s.reservedText);
    v("保留字节集", s.reservedBytes);
    v("保留整数", s.reservedInt);
    v("保留长整数", s.reservedLong);
  }

  QByteArray toBytes() const { return qv::objectToBytes(*this); }
  // Reads what the bytes hold; members after damage keep their construction values.
  void readFrom(const QByteArray& bytes) { qv::bytesToObject(*this, bytes); }
  QString toText() const { return qv::recordToText(*this); }
  void reset() { *this = rg_CurlXiaZaiXinXiLei(); }

  // The side-file acceptance rule: at least 76 bytes and the eight tag bytes first.
  static bool looksLikeRecord(const QByteArray& fileBytes);
};

// Local date and time as an OLE automation date (days since 1899-12-30, fraction = time of day).
double currentOleDate();
