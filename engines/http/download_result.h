#pragma once
// Outcome of one download, handed to the download-finished event (valid during the call).
#include <QString>
#include <QStringList>
#include <cstdint>

#include "record.h"

class rg_WangLaoXiaZaiXiangYingLei {
 public:
  static constexpr const char* kTextName = "网络下载响应类";

  QString url;
  QString fileName;
  QString filePath;  // empty when the body never started
  int64_t fileSize = 0;
  QString cookies;  // the Set-Cookie values joined with "; "
  QStringList headers;
  QString redirectUrl;
  int32_t redirectCount = 0;
  int32_t statusCode = 0;
  int64_t totalTime = 0;  // microseconds
  int64_t averageSpeed = 0;  // bytes per second

  template <class Self, class V>
  static void members(Self& s, V&& v) {
    v("下载地址", s.url);
    v("文件名", s.fileName);
    v("文件路径", s.filePath);
    v("文件大小", s.fileSize);
    v("Cookies", s.cookies);
    v("响应头", s.headers);
    v("重定向地址", s.redirectUrl);
    v("重定向次数", s.redirectCount);
    v("响应码", s.statusCode);
    v("下载耗时", s.totalTime);
    v("平均下载速度", s.averageSpeed);
  }

  void reset() { *this = rg_WangLaoXiaZaiXiangYingLei(); }
  QString toText() const { return qv::recordToText(*this); }
};
