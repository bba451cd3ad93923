#pragma once
// The executable's embedded resources (Qt resources under ":/rcdata/"): RCDATA by number,
// or by name for the click sound. Empty bytes or a null picture when absent.
#include <QByteArray>
#include <QPixmap>
#include <QString>

namespace qv::ui {

QByteArray resourceBytes(int id);
QByteArray resourceBytes(const QString& name);
QPixmap resourcePicture(int id);  // UI thread (pixmaps belong to it)

}  // namespace qv::ui
