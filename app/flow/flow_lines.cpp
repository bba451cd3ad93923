// Line switching: a change of the line list resolves the chosen line on a thread of its own;
// one process-wide lock lets those threads resolve one at a time.
#include <mutex>
#include <thread>

#include "cloud_config.h"
#include "dialogs.h"
#include "failure_log.h"
#include "flow_texts.h"
#include "line_resolution.h"
#include "main_window.h"

namespace {
// Held by resolveChosenLine for its whole run (the resolver's outputs and the start button).
std::mutex gLineSwitchLock;
}  // namespace

int rg_ZhuChuangKou::onLineChanged(const void* sender) {
  if (sender != &comboLine) return 0;
  try {
    std::thread([this] { resolveChosenLine(); }).detach();
  } catch (const std::system_error&) {
    // No thread, no resolution: the user can choose again.
  }
  return 0;
}

void rg_ZhuChuangKou::resolveChosenLine() {
  using namespace qv::flow;
  std::lock_guard guard(gLineSwitchLock);
  const int selection = comboLine.currentIndex();
  if (selection != 0 && selection != 1) return;

  btnStart.setEnabled(false);
  const QString result = selection == 0 ? resolveLineLink(gCfgNetdisk1, gCfgShareLink1, gCfgExtract1)
                                        : resolveLineLink(gCfgNetdisk2, gCfgShareLink2, gCfgExtract2);
  if (result != kOk) {
    qCWarning(qvFailure).noquote() << "download line" << selection + 1 << "failed:" << result;
    qv::ui::messageBox(this,
                       QStringLiteral("该线路已失效，请联系客服或更换线路，错误为：") + kCrLf +
                           (selection == 0 ? QStringLiteral("线路1：") : QStringLiteral("线路2：")) + result,
                       kCaptionDeadLines);
    return;
  }
  btnStart.setVisible(true);
  btnStart.setEnabled(true);
}
