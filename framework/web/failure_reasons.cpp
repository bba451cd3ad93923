/*
 * Builds the user-facing failure texts in one place. Each reason is a fixed sentence, some with a
 * status or byte count filled in, and the write and create reasons gain a bracketed note from the
 * errno value when one is known. fromCurl maps libcurl result codes onto these same reasons, so a
 * code and the matching direct call read alike. isLackOfSpace decides whether a write error is
 * reported as a full disk.
 */
#include "failure_reasons.h"

#include <errno.h>

namespace qv::reason {

namespace {

// What the system's error means for the user, in the window's language; empty when no
// plainer word exists than the general one.
QString systemErrorWords(int error) {
  // Several errno values share one note: both permission errors read alike, and so do a missing
  // path and a path part that is not a folder.
  switch (error) {
    case EACCES:
    case EPERM:
      return QStringLiteral("没有权限");
    case EROFS:
      return QStringLiteral("磁盘只读");
    case EIO:
      return QStringLiteral("磁盘读写出错");
    case ENAMETOOLONG:
      return QStringLiteral("文件名过长");
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("目录不存在");
    case EISDIR:
      return QStringLiteral("同名目录已存在");
    default:
      return QString();
  }
}

QString withSystemWords(const QString& what, int error) {
  const QString words = systemErrorWords(error);
  // For example, writeFailed(EACCES) gives the write-failed sentence followed by the permission
  // note in full-width brackets, while an errno with no note, such as 0, leaves the sentence bare.
  return words.isEmpty() ? what : what + QStringLiteral("（") + words + QStringLiteral("）");
}

}  // namespace

QString noAnswer() { return QStringLiteral("服务器没有回应"); }
QString connectionRefused() { return QStringLiteral("无法连接服务器"); }
QString connectionReset() { return QStringLiteral("与服务器的连接中断"); }
QString timedOut() { return QStringLiteral("服务器回应超时"); }

QString bodyCutShort(int64_t received, int64_t announced) {
  const QString what = QStringLiteral("文件没有下载完整");
  // Either size below 0 drops both numbers, so the defaults of -1, as fromCurl passes them, give
  // only the bare sentence.
  if (received < 0 || announced < 0) return what;
  return what + QStringLiteral("（收到 %1 字节，服务器告知 %2 字节）").arg(received).arg(announced);
}

QString nameNotResolved() { return QStringLiteral("无法解析服务器地址"); }
QString proxyNotResolved() { return QStringLiteral("无法解析代理服务器地址"); }
QString secureConnectionFailed() { return QStringLiteral("无法与服务器建立安全连接"); }
QString certificateRefused() { return QStringLiteral("服务器证书未通过验证"); }
QString tooManyRedirects() { return QStringLiteral("重定向次数过多"); }
QString notWebAddress() { return QStringLiteral("下载地址或其重定向目标不是 http 或 https 地址"); }
// The status is inserted as given; nothing here checks that it is 400 or above.
QString serverStatus(int32_t status) { return QStringLiteral("服务器回应错误状态 %1").arg(status); }

QString redirectNotFollowed(int32_t status) {
  return QStringLiteral("服务器把下载转到了无法使用的地址（状态 %1）").arg(status);
}

QString noFileInAnswer(int32_t status) {
  return QStringLiteral("服务器的回应中没有可用的文件（状态 %1）").arg(status);
}

QString resumeNotHonoured(int32_t status) {
  return QStringLiteral("服务器没有按断点续传回应（状态 %1）").arg(status);
}

QString diskFull() { return QStringLiteral("磁盘空间不足"); }
// Both pass the errno through withSystemWords; a full disk is not singled out here, only in
// fromCurl.
QString writeFailed(int systemError) { return withSystemWords(QStringLiteral("写入文件失败"), systemError); }
QString createFileFailed(int systemError) { return withSystemWords(QStringLiteral("无法创建文件"), systemError); }
QString emptyFileName() { return QStringLiteral("服务器给出的文件名为空，无法保存文件"); }
// tried fills in the count of files that already hold the name.
QString noFreeFileName(int tried) { return QStringLiteral("找不到可用的文件名（已有 %1 个同名文件）").arg(tried); }
QString folderCannotBeMade() { return QStringLiteral("无法创建目录"); }
QString cancelled() { return QStringLiteral("下载已取消"); }
QString nothingSaved() { return QStringLiteral("没有得到可以保存的文件"); }

// ENOSPC is a full disk, EFBIG a file past its size limit and EDQUOT an exhausted quota; fromCurl
// reports all three as a full disk.
bool isLackOfSpace(int systemError) {
  return systemError == ENOSPC || systemError == EFBIG || systemError == EDQUOT;
}

QString fromCurl(CURLcode code, int systemError) {
  switch (code) {
    // Success has no reason, so the result is an empty string.
    case CURLE_OK:
      return QString();
    // libcurl also gives this code when a protocol refused by allowWebProtocolsOnly is met,
    // including at a redirect target, which is why it reads as a non-web address.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return notWebAddress();
    case CURLE_URL_MALFORMAT:
      return QStringLiteral("下载地址格式不正确");
    case CURLE_COULDNT_RESOLVE_PROXY:
      return proxyNotResolved();
    case CURLE_COULDNT_RESOLVE_HOST:
      return nameNotResolved();
    case CURLE_COULDNT_CONNECT:
      return connectionRefused();
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return QStringLiteral("服务器的回应无法识别");
    case CURLE_PARTIAL_FILE:
      return bodyCutShort();
    case CURLE_WRITE_ERROR:
      // systemError is looked at only for write errors.
      if (isLackOfSpace(systemError)) return diskFull();
      return writeFailed(systemError);
    case CURLE_OUT_OF_MEMORY:
      return QStringLiteral("内存不足");
    case CURLE_OPERATION_TIMEDOUT:
      return timedOut();
    case CURLE_RANGE_ERROR:
      return QStringLiteral("服务器不支持断点续传");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CLIENTCERT:
      return secureConnectionFailed();
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return certificateRefused();
    case CURLE_ABORTED_BY_CALLBACK:
      return cancelled();
    case CURLE_TOO_MANY_REDIRECTS:
      return tooManyRedirects();
    case CURLE_GOT_NOTHING:
      return noAnswer();
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return connectionReset();
    case CURLE_BAD_CONTENT_ENCODING:
      return QStringLiteral("服务器发来的数据无法解码");
    case CURLE_FILESIZE_EXCEEDED:
      return QStringLiteral("文件超过允许的大小");
    default:
      // Rare results keep their number: whoever reads the box can still tell them apart.
      return QStringLiteral("网络错误（代码 %1）").arg(static_cast<int>(code));
  }
}

}  // namespace qv::reason
