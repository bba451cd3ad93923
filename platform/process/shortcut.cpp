#include "shortcut.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include "text_cut.h"
#include "text_util.h"

namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");

// Escapes of the desktop-entry value types string and localestring.
QString escapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == u'\\') out += QStringLiteral("\\\\");
    else if (c == u'\n') out += QStringLiteral("\\n");
    else if (c == u'\t') out += QStringLiteral("\\t");
    else if (c == u'\r') out += QStringLiteral("\\r");
    else if (c == u' ' && i == 0) out += QStringLiteral("\\s");  // a leading blank would be dropped
    else out += c;
  }
  return out;
}

// One Exec argument: always double-quoted, with ", `, $ and \ escaped inside the quotes and
// % doubled so no field code is taken from the path.
QString quoteExecArgument(const QString& argument) {
  QString out = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
    if (c == u'%') out += u'%';
    out += c;
  }
  out += u'"';
  return out;
}

QString launcherPath(const QString& linkPath) {
  const QString lnk = QStringLiteral(".lnk");
  if (linkPath.size() >= lnk.size() && qv::findNoCase(linkPath, lnk, linkPath.size() - lnk.size()) >= 0)
    return linkPath.left(linkPath.size() - lnk.size()) + kDesktopSuffix;
  return linkPath.endsWith(kDesktopSuffix) ? linkPath : linkPath + kDesktopSuffix;
}

QString launcherText(const QString& name, const QString& target, const QString& icon, const QString& description,
                     const QString& arguments, const QString& workingFolder) {
  QStringList exec;
  // GIO looks the program up before it undoes the "%%" of the desktop-entry rules, so it
  // refuses a launcher whose program path holds "%". Such a target is started through the
  // shell, which GIO finds; the path then travels as an argument ("env" would take a path
  // holding "=" for a variable).
  if (target.contains(u'%'))
    exec << QStringLiteral("sh") << QStringLiteral("-c") << quoteExecArgument(QStringLiteral("exec \"$0\" \"$@\""));
  exec << quoteExecArgument(target);
  for (const QString& a : QProcess::splitCommand(arguments)) exec << quoteExecArgument(a);

  QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
  text += QStringLiteral("Name=") + escapeValue(name) + u'\n';
  if (!description.isEmpty()) text += QStringLiteral("Comment=") + escapeValue(description) + u'\n';
  text += QStringLiteral("Exec=") + escapeValue(exec.join(u' ')) + u'\n';
  if (!workingFolder.isEmpty()) text += QStringLiteral("Path=") + escapeValue(workingFolder) + u'\n';
  if (!icon.isEmpty()) text += QStringLiteral("Icon=") + escapeValue(icon) + u'\n';
  text += QStringLiteral("Terminal=false\n");
  return text;
}

}  // namespace

bool createShortcut(const QString& target, const QString& linkPath, const QString& icon,
                    const QString& description, const QString& arguments, const QString& workingFolder) {
  const QString path = launcherPath(linkPath);
  QString name = QFileInfo(path).fileName();
  name.chop(kDesktopSuffix.size());
  if (name.isEmpty()) name = QFileInfo(target).fileName();
  const QString folder = workingFolder.isEmpty() ? textBeforeLast(target, QStringLiteral("/")) : workingFolder;

  // QSaveFile writes what a link under the name leads to: the launcher's file takes the link's
  // place instead, and the link's target is never opened.
  if (QFileInfo(path).isSymLink() && !QFile::remove(path)) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(launcherText(name, target, icon, description, arguments, folder).toUtf8());
  if (!file.commit()) return false;
  // Desktops start only launchers that carry the executable bit.
  return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                         QFileDevice::ExeGroup | QFileDevice::ExeOther);
}
