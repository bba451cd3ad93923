#pragma once
// The executable's embedded resources (Qt resources under ":/rcdata/"): RCDATA by number,
// or by name for the click sound. Empty bytes when absent.
#include <QByteArray>
#include <QList>
#include <QString>

namespace qv::ui {

QByteArray resourceBytes(int id);
QByteArray resourceBytes(const QString& name);
// RCDATA 500 to 510: every picture of the window (511 is the 7-Zip library, never read here).
QList<QByteArray> pictureResources();

}  // namespace qv::ui
