// Turning a task into the libcurl options of a probe or a web access (dispatcher thread).
#include "curl_setup.h"
#include "http_engine.h"
#include "text_util.h"

namespace {
const QString kAcceptLanguageLine = QStringLiteral(
    "Accept-Language: zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6,zh-TW;q=0.5");
const QString kUserAgentLine = QStringLiteral(
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/100.0.4896.60 Safari/537.36 Edg/100.0.1185.29");
}  // namespace

void rg_GaoBingFaWangLaoFangWenLei::setupDownloadProbe(rg_CurlChuanShuLei& transfer,
                                                       rg_WangLaoFangWenCanShuLei& task) {
  setupTransfer(transfer, task, SetupKind::Probe);
}

void rg_GaoBingFaWangLaoFangWenLei::setupWebAccess(rg_CurlChuanShuLei& transfer,
                                                   rg_WangLaoFangWenCanShuLei& task) {
  setupTransfer(transfer, task, SetupKind::WebAccess);
}

void rg_GaoBingFaWangLaoFangWenLei::setupTransfer(rg_CurlChuanShuLei& transfer, rg_WangLaoFangWenCanShuLei& task,
                                                  SetupKind kind) {
  const bool probe = kind == SetupKind::Probe;
  transfer.holder().ensureHandle();
  CURL* h = transfer.easyHandle();
  if (probe) {
    transfer.accessType = rg_WangLaoFangWenCanShuLei::kDownload;
    transfer.engine = this;
  } else {
    transfer.accessType = rg_WangLaoFangWenCanShuLei::kWebAccess;
  }
  // The transfer loop finds the transfer of a finished handle through it.
  curl_easy_setopt(h, CURLOPT_PRIVATE, &transfer);
  curl_easy_setopt(h, CURLOPT_TCP_FASTOPEN, 1L);
  qv::curl::allowWebProtocolsOnly(h);
  // libcurl's own words for a failure, kept on the transfer for the failure text.
  transfer.errorBuffer[0] = '\0';
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.errorBuffer.data());
  if (!probe && curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer.body) == CURLE_OK)
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &rg_CurlChuanShuLei::curlWriteToMemory);
  if (curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer.headerLines) == CURLE_OK)
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &rg_CurlChuanShuLei::curlHeaderLine);
  transfer.setUrl(task.url);
  transfer.setCustomRequest(QString::fromLatin1(qv::curl::methodName(task.method)));
  if (task.method == rg_WangLaoFangWenCanShuLei::kMethodHead) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  transfer.setCookie(task.cookie);
  if (cookieFile.isNull()) {
    transfer.setCookieFile(QString());
    transfer.setCookieJar(QString());
  } else if (cookieFile.isEmpty()) {
    transfer.setCookieFile(QStringLiteral(""));
    transfer.setCookieJar(QString());
  } else {
    transfer.setCookieFile(cookieFile);
    transfer.setCookieJar(cookieFile);
  }

  if (!task.body.isNull()) {
    if (!task.body.isEmpty()) {
      if (task.body.at(0) == '{')
        task.headerLines.append(QStringLiteral("Content-Type: application/json; charset=utf-8"));
      else if (!probe)
        task.headerLines.append(
            QStringLiteral("Content-Type: application/x-www-form-urlencoded; charset=utf-8"));
      transfer.setPostFields(task.body, true);
    } else {
      transfer.setPostFields(QByteArray(), false);
    }
  }
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(task.body.size()));

  task.headerLines.append(kAcceptLanguageLine);
  task.headerLines.append(kUserAgentLine);
  // The holder keeps the list as long as the handle may use it.
  curl_slist*& headerList = transfer.holder().slot(rg_WangLaoChuanShuLei::kHeaderListSlot);
  if (headerList) curl_slist_free_all(headerList);
  headerList = qv::curl::headerList(task.headerLines).release();
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);
  transfer.setAcceptEncoding(task.acceptEncoding);

  auto setProxies = [&] {
    transfer.setProxy(task.proxy);
    transfer.setProxyUserName(task.proxyUser);
    transfer.setProxyPassword(task.proxyPassword);
  };
  if (probe) setProxies();
  qv::curl::followRedirects(h, task.redirectLimit);
  if (!probe) setProxies();
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(task.timeout > 0 ? task.timeout : 0));
  if (task.ignoreTlsErrors != 0) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
  }
  if (probe) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // The probe leaves the body it did not read on its connection: never reuse it. Cleaning
    // an HTTP/1.1 connection would mean reading the whole file, and libcurl 7.88 would hand
    // the unread bytes to the body request as its answer. (The probe may still take a
    // clean connection that an earlier body left.)
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    transfer.setMaxReceiveSpeed(static_cast<int64_t>(task.maxDownloadSpeed));
    transfer.path = task.saveFolder;
  }
  handOver(transfer);
}
