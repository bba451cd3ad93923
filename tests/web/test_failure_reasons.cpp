// libcurl's results in the words the window shows: Chinese, and never libcurl's own text.
#include <gtest/gtest.h>

#include <errno.h>

#include "failure_reasons.h"

namespace {

struct CurlCase {
  CURLcode code;
  int systemError;
  const char* reason;
};

}  // namespace

TEST(FailureReasons, EachLibcurlResultHasItsChineseReason) {
  const CurlCase cases[] = {
      {CURLE_COULDNT_CONNECT, 0, "无法连接服务器"},
      {CURLE_RECV_ERROR, 0, "与服务器的连接中断"},
      {CURLE_SEND_ERROR, 0, "与服务器的连接中断"},
      {CURLE_OPERATION_TIMEDOUT, 0, "服务器回应超时"},
      {CURLE_PARTIAL_FILE, 0, "文件没有下载完整"},
      {CURLE_COULDNT_RESOLVE_HOST, 0, "无法解析服务器地址"},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, "无法解析代理服务器地址"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, "服务器证书未通过验证"},
      {CURLE_SSL_CONNECT_ERROR, 0, "无法与服务器建立安全连接"},
      {CURLE_TOO_MANY_REDIRECTS, 0, "重定向次数过多"},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, "下载地址或其重定向目标不是 http 或 https 地址"},
      {CURLE_GOT_NOTHING, 0, "服务器没有回应"},
      {CURLE_WRITE_ERROR, ENOSPC, "磁盘空间不足"},
      {CURLE_WRITE_ERROR, EFBIG, "磁盘空间不足"},
      {CURLE_WRITE_ERROR, EDQUOT, "磁盘空间不足"},
      {CURLE_WRITE_ERROR, EACCES, "写入文件失败（没有权限）"},
      {CURLE_WRITE_ERROR, 0, "写入文件失败"},
      {CURLE_ABORTED_BY_CALLBACK, 0, "下载已取消"},
      {CURLE_OK, 0, ""},
      // A rare result keeps its number rather than libcurl's English words.
      {CURLE_TFTP_NOTFOUND, 0, "网络错误（代码 68）"},
  };
  for (const CurlCase& c : cases) {
    const QString reason = qv::reason::fromCurl(c.code, c.systemError);
    EXPECT_EQ(reason, QString::fromUtf8(c.reason)) << curl_easy_strerror(c.code) << " errno " << c.systemError;
  }
  // No result gives libcurl's own text or an empty reason.
  for (int code = 1; code < CURL_LAST; ++code) {
    const QString reason = qv::reason::fromCurl(static_cast<CURLcode>(code));
    EXPECT_FALSE(reason.isEmpty()) << code;
    EXPECT_NE(reason, QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)))) << code;
  }
}
