#pragma once
// Sound player: plays WAVE or MP3 bytes from memory through the default audio output.
// stop() pauses where the sound is and play() resumes from there. Without an audio
// device nothing is heard and nothing fails. Usable from any thread.
#include <memory>

#include <QByteArray>

class rg_ShengYinBoFangQi {
 public:
  rg_ShengYinBoFangQi();
  ~rg_ShengYinBoFangQi();
  rg_ShengYinBoFangQi(const rg_ShengYinBoFangQi&) = delete;
  rg_ShengYinBoFangQi& operator=(const rg_ShengYinBoFangQi&) = delete;

  // Decodes the bytes and plays them from the start; false when they do not decode.
  bool play(const QByteArray& soundBytes);
  // Goes on from where stop() left the sound; false when nothing was loaded.
  bool play();
  void stop();
  // What the player was last told: playing or not (whether a device hears it or not).
  bool isPlaying() const;
  // Start again from the beginning when the end is reached.
  void setLoop(bool loop);
  // Bytes of decoded PCM that the sound loaded on the UI thread holds (0 when none). Asked on
  // the UI thread: from another thread it waits, after that thread's earlier calls.
  qsizetype loadedPcmBytes() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

namespace qv::ui {
// Plays the framework's click sound (the buttons' WAVE resource), at most one at a time.
void playClickSound();
}
