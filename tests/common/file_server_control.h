#pragma once
// The hold of tools/file_server/file_server.py, as the test fixtures that start it reach it: /__held
// tells how many responses wait at their hold mark, /__release lets them go on. A test holds a
// transfer at a mark instead of sending it slowly enough to last "long enough".
#include <chrono>
#include <thread>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "web_client.h"

namespace qvtest {

// The body of GET http://127.0.0.1:<port><path>; empty when the server did not answer within 30 s.
inline QByteArray localGet(int port, const char* path) {
  if (port <= 0) return {};
  const rg_WangYeFangWenXiangYingLei answer = rg_WangLaoFangWenLei().request(
      QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)), 0, QString(), QStringList(),
      QString(), QString(), QString(), QString(), QString(), 30000, 0);
  return answer.statusCode == 200 ? answer.body : QByteArray();
}

// Responses the file server on `port` holds at their mark now; -1 when it does not answer.
inline int heldResponses(int port) {
  const QJsonObject held = QJsonDocument::fromJson(localGet(port, "/__held")).object();
  return held.contains(QStringLiteral("held")) ? held.value(QStringLiteral("held")).toInt() : -1;
}

// Lets every response held now go on; later ones hold again as their rules say.
inline bool releaseHeld(int port) { return !localGet(port, "/__release").isEmpty(); }

// Waits until the server holds at least `count` responses; the bound only matters when it never does.
inline bool waitHeld(int port, int count, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (heldResponses(port) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace qvtest
