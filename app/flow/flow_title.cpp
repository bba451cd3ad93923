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
      endProgram();
    }
  }
  return 0;
}
