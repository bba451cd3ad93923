#pragma once
// The executable's embedded resources (Qt resources under ":/rcdata/"): RCDATA by number,
// or by name for the click sound. Empty bytes when absent.
#include <QByteArray>
#include <QString>

namespace qv::ui {

QByteArray resourceBytes(int id);
QByteArray resourceBytes(const QString& name);

}  // namespace qv::ui
