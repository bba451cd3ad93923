// Title buttons of the frameless window: music on and off, minimise, close after a question.
#include <atomic>
#include <cstdint>

#include <curl/curl.h>

#include "dialogs.h"
#include "flow_common.h"
#include "flow_texts.h"
#include "main_window.h"
#include "process_control.h"
#include "resources.h"

std::atomic<int32_t> gMusicPlaying{1};

namespace {
// How long closing waits at most for the aria2 session to end.
constexpr int32_t kCloseSessionBoundMs = 3000;
}  // namespace

int rg_ZhuChuangKou::onTitleButton(const void* sender) {
  using namespace qv::flow;

  if (sender == &btnMusic) {
    if (gMusicPlaying.load() == 1) {
      gMusicPlaying = 0;
      soundPlayer.stop();
      btnMusic.setPicture(qv::ui::resourceBytes(musicOffImageId));
    } else {
      gMusicPlaying = 1;
      soundPlayer.play();
      btnMusic.setPicture(qv::ui::resourceBytes(musicOnImageId));
    }
  } else if (sender == &btnMinimize) {
    setShowState(2);
  } else if (sender == &btnClose) {
    const int answer = qv::ui::messageBox(this, QStringLiteral("关闭后会停止下载,确定要关闭吗？"), kCaptionQuestion,
                                          qv::ui::kMbOkCancel);
    if (answer == qv::ui::kIdOk) {
      curl_global_cleanup();
      releaseSevenZip(*this);
      deleteSevenZipFile();
      // aria2 writes its control files only when its session ends: end it, bounded, so that the
      // next start in the same folder resumes what has arrived.
      if (aria2Ready == 1) aria2.endSession(kCloseSessionBoundMs);
      endProgram();
    }
  }
  return 0;
}
