/*
 * Turns WAVE or MP3 bytes into raw PCM with its sample type, rate and channel count. decodeSound
 * picks WAVE when the RIFF/WAVE header is present and otherwise tries mpg123, so a broken WAVE
 * file is not retried as MP3. Each decoder writes out only when it succeeds.
 */
#include "sound_decode.h"

#include <cstring>
#include <memory>

#include <mpg123.h>

#include <QtEndian>

namespace qv::ui {

int PcmSound::bytesPerFrame() const {
  int bytes = 2;
  switch (sample) {
    case Sample::UInt8: bytes = 1; break;
    case Sample::Int16: bytes = 2; break;
    case Sample::Int32:
    case Sample::Float: bytes = 4; break;
  }
  // For example, 16-bit stereo gives 2 * 2 = 4 bytes per frame.
  return bytes * channels;
}

bool isWave(const QByteArray& bytes) {
  return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

bool decodeWave(const QByteArray& bytes, PcmSound& out) {
  if (!isWave(bytes)) return false;
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
  const qsizetype size = bytes.size();
  bool haveFormat = false;
  PcmSound result;
  qsizetype pos = 12;
  while (pos + 8 <= size) {
    const QByteArray id = bytes.mid(pos, 4);
    const quint32 length = qFromLittleEndian<quint32>(p + pos + 4);
    const qsizetype body = pos + 8;
    // A chunk's length is trusted only as far as the bytes go, so a truncated last chunk is read
    // up to the end.
    const qsizetype available = std::min<qsizetype>(length, size - body);
    if (id == "fmt " && available >= 16) {
      const quint16 tag = qFromLittleEndian<quint16>(p + body);
      result.channels = qFromLittleEndian<quint16>(p + body + 2);
      result.sampleRate = static_cast<int>(qFromLittleEndian<quint32>(p + body + 4));
      const quint16 bits = qFromLittleEndian<quint16>(p + body + 14);
      quint16 format = tag;
      // In the extensible format the real format code is the first two bytes of the subformat at
      // offset 24; codes 1 and 3 are integer PCM and IEEE float.
      if (tag == 0xFFFE && available >= 26) format = qFromLittleEndian<quint16>(p + body + 24);
      if (format == 1 && bits == 8) result.sample = PcmSound::Sample::UInt8;
      else if (format == 1 && bits == 16) result.sample = PcmSound::Sample::Int16;
      else if (format == 1 && bits == 32) result.sample = PcmSound::Sample::Int32;
      else if (format == 3 && bits == 32) result.sample = PcmSound::Sample::Float;
      else return false;
      haveFormat = result.channels > 0 && result.sampleRate > 0;
    } else if (id == "data") {
      // A data chunk that comes before a usable fmt chunk fails the decode.
      if (!haveFormat) return false;
      const int frame = result.bytesPerFrame();
      // Trimmed to whole frames: for example, 1001 bytes at 4 bytes per frame keep 1000.
      result.data = bytes.mid(body, available - available % frame);
      out = std::move(result);
      return true;
    }
    // For example, a 5-byte chunk at 12 puts the next header at 12 + 8 + 6 = 26.
    pos = body + length + (length & 1);  // chunks are padded to even sizes
  }
  return false;
}

namespace {
struct Mpg123Handle {
  mpg123_handle* h = nullptr;
  ~Mpg123Handle() {
    if (h) mpg123_delete(h);
  }
};
}  // namespace

bool decodeMp3(const QByteArray& bytes, PcmSound& out) {
  if (bytes.isEmpty()) return false;
  // Initialised once per process, and the result is kept for later calls.
  static const bool initialised = [] {
    return mpg123_init() == MPG123_OK;  // a no-op in newer releases, required in older ones
  }();
  if (!initialised) return false;
  Mpg123Handle handle;
  int err = MPG123_OK;
  handle.h = mpg123_new(nullptr, &err);
  if (!handle.h) return false;
  mpg123_param(handle.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // Accept any rate and channel count, but only 16-bit signed samples.
  mpg123_format_none(handle.h);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(handle.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  // Feed mode: the whole buffer is fed at once and then read until the decoder asks for more or
  // ends.
  if (mpg123_open_feed(handle.h) != MPG123_OK) return false;
  if (mpg123_feed(handle.h, reinterpret_cast<const unsigned char*>(bytes.constData()),
                  static_cast<size_t>(bytes.size())) != MPG123_OK)
    return false;

  PcmSound result;
  result.sample = PcmSound::Sample::Int16;
  unsigned char buffer[32768];
  for (;;) {
    size_t done = 0;
    const int rc = mpg123_read(handle.h, buffer, sizeof buffer, &done);
    if (done > 0) result.data.append(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(done));
    // Format changes arrive as MPG123_NEW_FORMAT; rate and channels are taken from the latest
    // report.
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(handle.h, &rate, &channels, &encoding);
      result.sampleRate = static_cast<int>(rate);
      result.channels = channels;
      continue;
    }
    if (rc == MPG123_OK) continue;
    break;  // MPG123_NEED_MORE (all bytes fed), MPG123_DONE or an error
  }
  // No reported format, or no decoded samples, counts as failure.
  if (result.sampleRate <= 0 || result.channels <= 0 || result.data.isEmpty()) return false;
  out = std::move(result);
  return true;
}

bool decodeSound(const QByteArray& bytes, PcmSound& out) {
  if (isWave(bytes)) return decodeWave(bytes, out);
  return decodeMp3(bytes, out);
}

}  // namespace qv::ui
