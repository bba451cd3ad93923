#pragma once
// The framework's libcurl transfer: one easy handle held by a shared holder, eight
// curl_slist slots (slot 0 is the request-header list) and option setters that hand
// texts to libcurl in the locale's code page.
#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>

class rg_WangLaoChuanShuLei {
 public:
  // Owns the easy handle and the lists it refers to; pauses and cleans up on release.
  class Holder {
   public:
    Holder();
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    CURL* handle() const { return handle_; }
    void ensureHandle();
    curl_slist*& slot(int index) { return lists_[static_cast<size_t>(index)]; }
    void freeLists();

   private:
    CURL* handle_ = nullptr;
    std::array<curl_slist*, 8> lists_{};
  };

  static constexpr int kHeaderListSlot = 0;

  rg_WangLaoChuanShuLei();
  virtual ~rg_WangLaoChuanShuLei() = default;

  CURL* easyHandle() const { return holder_->handle(); }
  Holder& holder() { return *holder_; }

  // Setters by the null / empty / text rules; each returns libcurl's result.
  CURLcode setUrl(const QString& text);
  CURLcode setCustomRequest(const QString& text);
  CURLcode setCookie(const QString& text);
  CURLcode setCookieFile(const QString& text);
  CURLcode setCookieJar(const QString& text);
  CURLcode setAcceptEncoding(const QString& text);
  CURLcode setProxy(const QString& text);
  CURLcode setProxyUserName(const QString& text);
  CURLcode setProxyPassword(const QString& text);
  // Post fields from a byte buffer; an unset or empty buffer gives a null pointer.
  void setPostFields(const QByteArray& body, bool copy);
  CURLcode setMaxReceiveSpeed(int64_t bytesPerSecond);
  CURLcode enableProgress();
  // CURLINFO_EFFECTIVE_URL read as UTF-8; empty when libcurl has none.
  QString getEffectiveUrl() const;
  // The text in the locale's code page, percent-decoded by curl_easy_unescape.
  QByteArray unescapeToBytes(const QString& text) const;

 protected:
  std::shared_ptr<Holder> holder_;
};
