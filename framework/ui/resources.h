#pragma once
// The executable's embedded resources (Qt resources under ":/rcdata/"): RCDATA by number,
// or by name for the click sound. Empty bytes when absent.
#include <QByteArray>
#include <QList>
#include <QString>

namespace qv::ui {

QByteArray resourceBytes(int id);
QByteArray resourceBytes(const QString& name);
// Every embedded resource, pictures and sound alike.
QList<QByteArray> allResourceBytes();

}  // namespace qv::ui
