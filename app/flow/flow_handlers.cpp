// Download-and-install flow of the main window: start-up worker, start button, finished
// handlers, line switching and title buttons. Placeholders until the flow is written.
#include "main_window.h"

int rg_ZhuChuangKou::startupWorker() { return 0; }

int rg_ZhuChuangKou::onStartDownload(const void* /*sender*/, intptr_t /*extra*/) { return 0; }

int rg_ZhuChuangKou::onAria2Finished(const QString& /*filePath*/, const QString& /*percentText*/,
                                     const QString& /*statusText*/, const QString& /*errorText*/) {
  return 0;
}

int rg_ZhuChuangKou::onHttpFinished(const rg_WangLaoXiaZaiXiangYingLei& /*result*/) { return 0; }

int rg_ZhuChuangKou::onExtractFinished(const void* /*sender*/, intptr_t /*extra*/, const QString& /*archivePath*/,
                                       int32_t /*percent*/) {
  return 0;
}

int rg_ZhuChuangKou::onTitleButton(const void* /*sender*/) { return 0; }

int rg_ZhuChuangKou::onLineChanged(const void* /*sender*/) { return 0; }

void rg_ZhuChuangKou::resolveChosenLine() {}
