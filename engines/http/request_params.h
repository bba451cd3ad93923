#pragma once
// One task of the HTTP engine: what to request and where a downloaded file goes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "curl_setup.h"
#include "record.h"

class rg_WangLaoFangWenCanShuLei {
 public:
  static constexpr const char* kTextName = "网络访问参数类";

  // Values of accessType.
  static constexpr int32_t kWebAccess = 0;  // one request, body held in memory
  static constexpr int32_t kDownload = 1;   // a header probe, then the body into a file
  // Values of method that the engine itself looks at (the rest: qv::curl::Method).
  static constexpr int32_t kMethodGet = qv::curl::kGet;
  static constexpr int32_t kMethodHead = qv::curl::kHead;

  int32_t accessType = kWebAccess;
  QString url;
  int32_t method = kMethodGet;  // a qv::curl::Method
  QByteArray body;     // unset or empty: no request body
  QStringList headerLines;
  QString cookie;
  QString acceptEncoding;  // empty: every encoding libcurl can decode
  QString proxy;
  QString proxyUser;
  QString proxyPassword;
  int32_t timeout = -1;        // ms for the whole transfer; below 1: none
  int32_t redirectLimit = -1;  // 0: not followed; -1: unlimited
  int32_t ignoreTlsErrors = 0;
  QString saveFolder;  // ends with "/"
  int32_t maxUploadSpeed = 0;
  int32_t maxDownloadSpeed = 0;  // bytes per second, 0 unlimited

  template <class Self, class V>
  static void members(Self& s, V&& v) {
    v("访问类型", s.accessType);
    v("网址", s.url);
    v("访问方式", s.method);
    v("提交信息", s.body);
    v("提交协议头", s.headerLines);
    v(nullptr, s.cookie);
    v("内容编码", s.acceptEncoding);
    v("代理地址", s.proxy);
    v("代理账号", s.proxyUser);
    v("代理密码", s.proxyPassword);
    v("超时时间", s.timeout);
    v("重定向次数", s.redirectLimit);
    v("忽略SSL错误", s.ignoreTlsErrors);
    v("保存位置", s.saveFolder);
    v("最大上传速度", s.maxUploadSpeed);
    v("最大下载速度", s.maxDownloadSpeed);
  }

  // Back to the defaults; url, body, headerLines and saveFolder stay as they are.
  void setDefaults() {
    accessType = 0;
    method = 0;
    cookie.clear();
    acceptEncoding.clear();
    proxy.clear();
    proxyUser.clear();
    proxyPassword.clear();
    timeout = -1;
    redirectLimit = -1;
    ignoreTlsErrors = 0;
    maxUploadSpeed = 0;
    maxDownloadSpeed = 0;
  }
  void reset() { *this = rg_WangLaoFangWenCanShuLei(); }
  QString toText() const { return qv::recordToText(*this); }
};
