// Sound decoding (WAVE, MP3 through libmpg123) and the player without an audio device.
#include <atomic>
#include <thread>

#include <QtEndian>

#include <gtest/gtest.h>

#include "modal_helper.h"
#include "sound_decode.h"
#include "sound_player.h"

using qv::ui::PcmSound;

namespace {

QByteArray wave(quint16 format, quint16 channels, quint32 rate, quint16 bits, const QByteArray& data,
                bool withListChunk = false) {
  QByteArray w;
  auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); w.append(b, 4); };
  auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); w.append(b, 2); };
  w.append("RIFF");
  u32(0);  // players ignore it; so does ours
  w.append("WAVE");
  if (withListChunk) {  // an odd-sized chunk before the format: padded to even
    w.append("LIST");
    u32(3);
    w.append("abc");
    w.append('\0');
  }
  w.append("fmt ");
  u32(16);
  u16(format);
  u16(channels);
  u32(rate);
  u32(rate * channels * bits / 8);
  u16(channels * bits / 8);
  u16(bits);
  w.append("data");
  u32(static_cast<quint32>(data.size()));
  w.append(data);
  return w;
}

// MPEG-1 Layer III frames of silence: 128 kbit/s, 44.1 kHz, mono; all-zero side
// information decodes to silent samples. Each frame is 417 bytes.
QByteArray silentMp3(int frames) {
  QByteArray frame(417, '\0');
  frame[0] = char(0xFF);
  frame[1] = char(0xFB);
  frame[2] = char(0x90);
  frame[3] = char(0xC0);
  QByteArray all;
  for (int i = 0; i < frames; ++i) all.append(frame);
  return all;
}

}  // namespace

TEST(SoundDecode, WaveFormsAndFaults) {
  const QByteArray samples(400, '\x10');
  struct Case {
    const char* name;
    QByteArray bytes;
    bool ok;
    PcmSound::Sample sample;
    int channels;
    qsizetype dataBytes;
  } cases[] = {
      {"16-bit stereo", wave(1, 2, 44100, 16, samples), true, PcmSound::Sample::Int16, 2, 400},
      {"8-bit mono", wave(1, 1, 8000, 8, samples), true, PcmSound::Sample::UInt8, 1, 400},
      {"float", wave(3, 1, 48000, 32, samples), true, PcmSound::Sample::Float, 1, 400},
      {"padded chunk first", wave(1, 1, 22050, 16, samples, true), true, PcmSound::Sample::Int16, 1, 400},
      {"data cut short keeps whole frames", wave(1, 2, 44100, 16, samples).left(44 + 399), true,
       PcmSound::Sample::Int16, 2, 396},
      {"24-bit is refused", wave(1, 1, 44100, 24, samples), false, PcmSound::Sample::Int16, 0, 0},
      {"compressed is refused", wave(2, 1, 44100, 4, samples), false, PcmSound::Sample::Int16, 0, 0},
      {"no data chunk", wave(1, 1, 44100, 16, samples).left(36), false, PcmSound::Sample::Int16, 0, 0},
  };
  for (const auto& c : cases) {
    PcmSound pcm;
    EXPECT_EQ(qv::ui::decodeWave(c.bytes, pcm), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(pcm.sample, c.sample) << c.name;
    EXPECT_EQ(pcm.channels, c.channels) << c.name;
    EXPECT_EQ(pcm.data.size(), c.dataBytes) << c.name;
  }
}

TEST(SoundDecode, Mp3FromMemoryGivesSixteenBitPcm) {
  PcmSound pcm;
  ASSERT_TRUE(qv::ui::decodeSound(silentMp3(20), pcm));
  EXPECT_EQ(pcm.sample, PcmSound::Sample::Int16);
  EXPECT_EQ(pcm.sampleRate, 44100);
  EXPECT_GE(pcm.channels, 1);
  // Layer III: 1152 samples per frame; the decoder may hold back the first and last.
  const qsizetype frames = pcm.data.size() / pcm.bytesPerFrame();
  EXPECT_GE(frames, 15 * 1152);
  EXPECT_LE(frames, 20 * 1152);

  PcmSound none;
  EXPECT_FALSE(qv::ui::decodeSound(QByteArray("not a sound at all"), none));
  EXPECT_FALSE(qv::ui::decodeSound(QByteArray(), none));
}

TEST(SoundPlayer, PlayStopResumeWithoutFailingWhateverTheDevice) {
  rg_ShengYinBoFangQi player;
  EXPECT_FALSE(player.play());  // nothing loaded yet
  EXPECT_FALSE(player.play(QByteArray("garbage")));
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.loadedPcmBytes(), 0);

  // On the UI thread the sound is loaded at once; stop and play keep it.
  ASSERT_TRUE(player.play(wave(1, 1, 22050, 16, QByteArray(22050 * 2, '\0'))));
  EXPECT_TRUE(player.isPlaying());
  EXPECT_EQ(player.loadedPcmBytes(), 22050 * 2);
  player.stop();
  EXPECT_FALSE(player.isPlaying());
  EXPECT_TRUE(player.play());  // resumes
  EXPECT_TRUE(player.isPlaying());
  EXPECT_EQ(player.loadedPcmBytes(), 22050 * 2);

  // From another thread the calls reach the UI thread, in order: the last sound is the one loaded.
  PcmSound mp3;
  ASSERT_TRUE(qv::ui::decodeSound(silentMp3(10), mp3));
  std::thread([&] {
    player.stop();
    EXPECT_TRUE(player.play(silentMp3(10)));
  }).join();
  EXPECT_TRUE(qvtest::waitUntil([&] { return player.loadedPcmBytes() == mp3.data.size(); }))
      << player.loadedPcmBytes();
  EXPECT_TRUE(player.isPlaying());

  // A read from that thread waits for the UI thread, after its own calls.
  std::atomic<bool> done{false};
  qsizetype seen = -1;
  std::thread worker([&] {
    player.play(wave(1, 2, 8000, 16, QByteArray(8000, '\0')));
    seen = player.loadedPcmBytes();
    done = true;
  });
  EXPECT_TRUE(qvtest::waitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(seen, 8000);
}
