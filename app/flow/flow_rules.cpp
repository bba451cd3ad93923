/*
 * Holds the window-free flow rules and keeps no state of its own beyond constants. Folder strings
 * are built from the program folder or the path box and always end in "/". Configuration paths go
 * through safeRelativePath before being joined below a base. Provider arguments come from a fixed
 * table with a fallback row. The launcher plan is derived from the made-safe program path. The
 * HTTP failure reason is chosen in order: engine text, then status.
 */
#include "flow_rules.h"

#include <QCoreApplication>
#include <QStringList>

#include "failure_reasons.h"
#include "flow_texts.h"
#include "providers.h"
#include "text_util.h"

namespace qv::flow {

const QString kHintPickFolder = QStringLiteral("请先选择下载和安装的路径");
const QString kHintOwnFolder = QStringLiteral("未选择将安装到本下载器同目录下");
const QString kTempFolderName = QStringLiteral("TandorTemp");
const QString kSevenZipFileName = QStringLiteral("Vq7z.dll");
const QString kReasonNoFolder = qv::reason::folderCannotBeMade();

namespace {

// Appends "/" only when missing: "a/" stays "a/", and "" becomes "/".
QString withSlash(QString folder) {
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

// Only an ASCII letter before ":" counts as a drive, so "C:x" is absolute and "é:x" is not.
bool looksAbsolute(const QString& path) {
  if (path.startsWith(u'/')) return true;
  // A drive ("C:", "C:/...") names an absolute place in a configuration written for Windows.
  return path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 128;
}

}  // namespace

QString programFolder() { return withSlash(QCoreApplication::applicationDirPath()); }

QString sevenZipLibraryPath() { return programFolder() + kSevenZipFileName; }

QString folderHint(const QString& pickInstall) {
  return pickInstall == QLatin1String("1") ? kHintPickFolder : kHintOwnFolder;
}

QString baseFolderFor(const QString& pathBoxText, const QString& programFolder) {
  // Only the exact own-folder hint maps to the program folder; any other text is used as the
  // folder itself.
  if (pathBoxText == kHintOwnFolder) return programFolder;
  return withSlash(pathBoxText);
}

std::optional<QString> safeRelativePath(const QString& value) {
  QString path = value;
  path.replace(u'\\', u'/');
  if (looksAbsolute(path)) return std::nullopt;
  QStringList kept;
  // Example: "a\..\b/./c" becomes "a/../b/./c"; kept goes [a], then [], then [b], then [b,c],
  // giving "b/c". "../x" climbs out at once and gives nullopt.
  for (const QString& segment : path.split(u'/')) {
    if (segment.isEmpty() || segment == QLatin1String(".")) continue;
    if (segment == QLatin1String("..")) {
      if (kept.isEmpty()) return std::nullopt;  // would leave the base folder
      kept.removeLast();
      continue;
    }
    kept << segment;
  }
  return kept.join(u'/');
}

QString installDirFor(const QString& baseFolder, const QString& createFolders) {
  if (createFolders.isEmpty()) return baseFolder;
  const std::optional<QString> sub = safeRelativePath(createFolders);
  // A value that resolves to nothing, such as "." or "a/..", also leaves the install in the base.
  if (!sub || sub->isEmpty()) return baseFolder;
  return baseFolder + *sub + u'/';
}

int leadingInteger(const QString& text) {
  int value = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') break;
    // Stopping once above 100000000 keeps value*10+9 at most 1000000009, inside int.
    if (value > 100000000) break;  // far beyond any percentage
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

Aria2Arguments aria2ArgumentsFor(const QString& key) {
  struct Row {
    const char16_t* key;
    const QString* tmpl;
    int32_t cont, conns, split, minSplit, del;
  };
  const Row rows[] = {
      {u"Quark", &gHeaderTemplateQuark, 1, 32, 256, 1, 0},
      {u"UC", &gHeaderTemplateUc, 1, 64, 256, 20, 0},
      {u"Cloudreve", &gHeaderTemplateCloudreve, 1, 128, 512, 20, 0},
      {u"weiyun", &gHeaderTemplateWeiyun, 1, 64, 256, 20, 0},
      {u"feishu", &gHeaderTemplateFeishu, 1, 64, 256, 20, 0},
      {u"tianyi", &gHeaderTemplateTianyi, 1, 64, 256, 20, 0},
      {u"QQmail", &gHeaderTemplateQqmail, 1, 64, 256, 20, 0},
      {u"123pan", &gHeaderTemplate123pan, 1, 64, 256, 20, 0},
      {u"固定直链", &gHeaderTemplateFixedLink, 1, 64, 64, 20, 0},
      {u"百度网盘Alist", &gHeaderTemplateBaiduAlist, 1, 64, 256, 20, 0},
      {u"aliyundrive", &gHeaderTemplateAliyundrive, 0, 4, 4, 20, 1},
  };
  // Keys are matched exactly. An unknown key gets the Cloudreve template with 64 connections and
  // split 256, not that row's 128 and 512.
  for (const Row& row : rows) {
    if (key == QString::fromUtf16(row.key))
      return {row.tmpl, row.cont, row.conns, row.split, row.minSplit, row.del};
  }
  return {&gHeaderTemplateCloudreve, 1, 64, 256, 20, 0};
}

GamePlan gamePlanFor(const QString& installDir, const QString& loginerName, const QString& inkName,
                     const QString& desktopFolder) {
  GamePlan plan;
  const std::optional<QString> program = safeRelativePath(loginerName);
  if (!program || program->isEmpty()) return plan;
  plan.usable = true;
  plan.target = installDir + *program;
  // The target normally contains a "/" from installDir. With -1, workingFolder is empty and
  // mid(slash + 1) below reads the whole target.
  const qsizetype slash = plan.target.lastIndexOf(u'/');
  plan.workingFolder = slash >= 0 ? plan.target.left(slash) : QString();

  // The launcher's name is a plain file name in the desktop folder.
  QString name = inkName;
  name.replace(u'\\', u'/');
  // With no "/" lastIndexOf gives -1, so mid(0) keeps the whole name.
  name = name.mid(name.lastIndexOf(u'/') + 1);
  if (name == QLatin1String(".") || name == QLatin1String("..")) name.clear();
  if (name.isEmpty()) {
    const QString fileName = plan.target.mid(slash + 1);
    // Example: "bin/Game.exe" gives "Game". With no ".exe" the name is empty and linkPath ends in
    // a bare ".desktop".
    const qsizetype exe = qv::findNoCase(fileName, QStringLiteral(".exe"));
    name = exe >= 0 ? fileName.left(exe) : QString();
  }
  plan.linkName = name;
  plan.linkPath = desktopFolder + name + QStringLiteral(".desktop");
  return plan;
}

bool httpDownloadFailed(const QString& writtenPath, int32_t statusCode) {
  return writtenPath.isEmpty() || statusCode < 200 || statusCode >= 300;
}

QString httpFailureReason(const QString& failureText, const QString& writtenPath, int32_t statusCode) {
  if (!failureText.isEmpty()) return failureText;
  // Example: status 302 with a written file gives the redirect reason. Status 200 with no path
  // gives noFileInAnswer. Status 0 or 1xx gives noAnswer.
  if (!httpDownloadFailed(writtenPath, statusCode)) return QString();
  if (statusCode >= 400) return qv::reason::serverStatus(statusCode);
  if (statusCode >= 300) return qv::reason::redirectNotFollowed(statusCode);
  // No final answer: nothing at all, or only an informational status before the connection ended.
  if (statusCode < 200) return qv::reason::noAnswer();
  return qv::reason::noFileInAnswer(statusCode);
}

QString downloadFailureText(const QString& reason) {
  return kTextDownloadRetry + kCrLf + QStringLiteral("错误：") + reason;
}

}  // namespace qv::flow
