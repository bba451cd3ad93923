#pragma once
// Reading the window's pictures while Qt is still starting: their bytes are gathered on a thread
// of its own while Qt connects to the display, and decoded there as soon as the application
// object exists (Qt's image readers share plugin state that the application's construction
// rewrites). The results reach Qt's pixmap cache, where decodePicture finds them. Start-up then
// waits only for what is still missing.
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace qv::ui {

// The key a picture's bytes have in QPixmapCache.
QString pictureCacheKey(const QByteArray& bytes);

// Decodes a picture (any thread). The format is read from the first bytes where they name one:
// left to guess, Qt loads and asks each of its image plugins first, which is slow at start-up.
QImage decodeImage(const QByteArray& bytes);

class PicturesAhead {
 public:
  // `collect` runs on the thread at once and returns the bytes to decode; bytes that are no
  // picture are skipped. It must not touch the UI nor decode pictures. Made on the thread that
  // runs main, before the application object: that thread becomes Qt's main thread before the
  // other one starts.
  explicit PicturesAhead(std::function<QList<QByteArray>()> collect);
  ~PicturesAhead();  // waits for the thread; pictures not yet decoded are left undecoded
  PicturesAhead(const PicturesAhead&) = delete;
  PicturesAhead& operator=(const PicturesAhead&) = delete;

  // UI thread, once the application object exists: the thread may decode now. Later calls do
  // nothing.
  void applicationReady();

  // UI thread, once the application object exists: waits for the decoding and hands the
  // pictures to QPixmapCache. Later calls do nothing.
  void publish();

 private:
  void allowDecoding(bool allowed);

  std::promise<bool> decodeAllowed_;
  bool decodeAnswered_ = false;  // the UI thread's only
  std::vector<std::pair<QByteArray, QImage>> decoded_;  // the worker's only, until it is joined
  std::thread worker_;  // fills decoded_
};

}  // namespace qv::ui
