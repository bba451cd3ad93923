#pragma once
// Decoding of sound bytes held in memory into PCM: WAVE (PCM integer or float) and MP3
// (through libmpg123, always to 16-bit signed samples).
#include <QByteArray>

namespace qv::ui {

struct PcmSound {
  enum class Sample { UInt8, Int16, Int32, Float };
  int sampleRate = 0;
  int channels = 0;
  Sample sample = Sample::Int16;
  QByteArray data;  // interleaved frames
  int bytesPerFrame() const;
};

bool isWave(const QByteArray& bytes);
bool decodeWave(const QByteArray& bytes, PcmSound& out);
bool decodeMp3(const QByteArray& bytes, PcmSound& out);
// WAVE when the bytes say RIFF/WAVE, otherwise MP3. False when neither decodes.
bool decodeSound(const QByteArray& bytes, PcmSound& out);

}  // namespace qv::ui
