#pragma once
// Captions, colours and the texts that several handlers of the flow share.
#include <cstdint>

#include <QString>

namespace qv::flow {

// Colours as COLORREF values (red in the low byte).
constexpr uint32_t kColorGreen = 0x8000;
constexpr uint32_t kColorRed = 0xFF;
constexpr uint32_t kColorOrange = 0x60C0;

inline const QString kOk = QStringLiteral("OK");
inline const QString kNo = QStringLiteral("No");
inline const QString kCrLf = QStringLiteral("\r\n");

inline const QString kCaptionInfo = QStringLiteral("温馨提示");
inline const QString kCaptionQuestion = QStringLiteral("警告");
inline const QString kCaptionDeadLines = QStringLiteral("严重异常！");

inline const QString kTextAria2Ready = QStringLiteral("您的电脑环境非常棒，已为您开启云加速下载");
inline const QString kTextAria2Failed = QStringLiteral("Aria2引擎初始化失败，建议截图给客服，将使用HTTP下载，速度随缘了");
inline const QString kTextInstalling = QStringLiteral("当前正在很努力的安装，请耐心等待！");
inline const QString kTextDownloadRetry =
    QStringLiteral("下载失败，建议关闭重新打开下载器，选择同样目录进行断点续传下载");
inline const QString kTextDownloadDone = QStringLiteral("下载已完成，将为您打开文件所在目录");

inline const QString kStateDownloadDone = QStringLiteral("当前状态：下载完成");
inline const QString kStateWaitingInstall = QStringLiteral("当前状态：等待安装");
inline const QString kStateInstalling = QStringLiteral("当前状态：安装中");
inline const QString kStateInstalled = QStringLiteral("当前状态：安装完成");

// aria2's status text of a download that ended well.
inline const QString kAria2Done = QStringLiteral("任务结束");

constexpr int kRefreshIntervalMs = 50;

}  // namespace qv::flow
