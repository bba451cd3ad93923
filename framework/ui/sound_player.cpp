/*
 * Plays decoded sound through a UI-thread sink, while the player itself may be driven from any
 * thread. Each public call sets atomic flags in the shared state at once and posts the matching
 * sink step, so steps from one thread run in the order they were made. Every posted step also
 * holds the shared state, which keeps it alive after the player is gone.
 */
#include "sound_player.h"

#include <atomic>
#include <mutex>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include "resources.h"
#include "sound_decode.h"
#include "ui_thread.h"

namespace qv::ui {

// Lives on the UI thread: the audio sink and the buffer it pulls from.
class SoundSink {
 public:
  ~SoundSink() { release(); }

  // Replaces any earlier sound. The buffer is made even when no device or format fits, so
  // pcmBytes() still reports the size; in that case no sink exists and pause() and resume() do
  // nothing.
  void load(PcmSound pcm, bool loop) {
    release();
    pcm_ = std::move(pcm);
    loop_ = loop;
    buffer_ = std::make_unique<QBuffer>();
    buffer_->setData(pcm_.data);
    buffer_->open(QIODevice::ReadOnly);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;  // nothing to hear; not an error
    QAudioFormat format;
    format.setSampleRate(pcm_.sampleRate);
    format.setChannelCount(pcm_.channels);
    switch (pcm_.sample) {
      case PcmSound::Sample::UInt8: format.setSampleFormat(QAudioFormat::UInt8); break;
      case PcmSound::Sample::Int16: format.setSampleFormat(QAudioFormat::Int16); break;
      case PcmSound::Sample::Int32: format.setSampleFormat(QAudioFormat::Int32); break;
      case PcmSound::Sample::Float: format.setSampleFormat(QAudioFormat::Float); break;
    }
    if (!device.isFormatSupported(format)) return;
    sink_ = std::make_unique<QAudioSink>(device, format);
    // Idle with the buffer at its end means the sound ran out, and only then does a looping sound
    // rewind and start again. loop_ is taken at load time, so setLoop() only reaches the next
    // sound loaded.
    QObject::connect(sink_.get(), &QAudioSink::stateChanged, sink_.get(), [this](QAudio::State s) {
      if (s == QAudio::IdleState && loop_ && buffer_ && buffer_->atEnd()) {
        buffer_->seek(0);
        sink_->start(buffer_.get());
      }
    });
    sink_->start(buffer_.get());
  }

  void pause() {
    if (sink_ && sink_->state() == QAudio::ActiveState) sink_->suspend();
  }

  void resume() {
    if (!sink_) return;
    if (sink_->state() == QAudio::SuspendedState)
      sink_->resume();
    else if (sink_->state() != QAudio::ActiveState && buffer_) {
      if (buffer_->atEnd()) buffer_->seek(0);
      sink_->start(buffer_.get());
    }
  }

  qsizetype pcmBytes() const { return pcm_.data.size(); }

 private:
  void release() {
    // The sink is stopped and destroyed before the buffer it reads from.
    if (sink_) sink_->stop();
    sink_.reset();
    buffer_.reset();
  }

  PcmSound pcm_;
  bool loop_ = false;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QAudioSink> sink_;
};

}  // namespace qv::ui

using namespace qv::ui;

// What the caller told the player, readable from any thread, and the UI-thread sink.
struct rg_ShengYinBoFangQi::Shared {
  std::atomic<bool> playing{false};
  std::atomic<bool> loaded{false};
  std::atomic<bool> loop{false};
  SoundSink sink;  // UI thread only
};

rg_ShengYinBoFangQi::rg_ShengYinBoFangQi() : shared_(std::make_shared<Shared>()) {}

rg_ShengYinBoFangQi::~rg_ShengYinBoFangQi() {
  // The sink belongs to the UI thread; a player dropped elsewhere lets it go there.
  if (!onUiThread()) post([shared = std::move(shared_)]() mutable { shared.reset(); });
}

bool rg_ShengYinBoFangQi::play(const QByteArray& soundBytes) {
  PcmSound pcm;
  if (!decodeSound(soundBytes, pcm)) return false;  // decoding stays on the caller's thread
  shared_->loaded = true;
  shared_->playing = true;
  post([shared = shared_, pcm = std::move(pcm)]() mutable {
    shared->sink.load(std::move(pcm), shared->loop);
    // When stop() was called before this step ran, the freshly loaded sound is paused straight
    // away.
    if (!shared->playing) shared->sink.pause();
  });
  return true;
}

bool rg_ShengYinBoFangQi::play() {
  if (!shared_->loaded) return false;
  shared_->playing = true;
  post([shared = shared_] { shared->sink.resume(); });
  return true;
}

void rg_ShengYinBoFangQi::stop() {
  shared_->playing = false;
  post([shared = shared_] { shared->sink.pause(); });
}

bool rg_ShengYinBoFangQi::isPlaying() const { return shared_->playing; }

void rg_ShengYinBoFangQi::setLoop(bool loop) { shared_->loop = loop; }

qsizetype rg_ShengYinBoFangQi::loadedPcmBytes() const {
  return call([&] { return shared_->sink.pcmBytes(); });
}

namespace qv::ui {

void playClickSound() {
  // Both statics are touched only inside the posted step, so only on the UI thread. The player and
  // the resource are made once, and an empty resource leaves every click silent. Each click
  // reloads the same player, which cuts off the click before it.
  static rg_ShengYinBoFangQi* player = nullptr;  // lives for the process, used on the UI thread
  static QByteArray click;
  post([] {
    if (!player) {
      player = new rg_ShengYinBoFangQi;
      click = resourceBytes(QStringLiteral("click.wav"));
    }
    if (!click.isEmpty()) player->play(click);
  });
}

}  // namespace qv::ui
