/*
 * Builds netsh argument lists for an inbound allow rule, runs them hidden and judges each result
 * by a fixed text in the output.
 */
#include "firewall_rule.h"

#include <QFileInfo>

#include "command_runner.h"

namespace {

// With no slash lastIndexOf gives -1, so the whole path is returned.
QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The netsh commands as argument lists, not one line to split: the rule name and the path
// stay one argument each whatever blanks or quotes a Linux file name holds.
QStringList deleteRuleCommand(const QString& ruleName) {
  return {QStringLiteral("netsh"), QStringLiteral("advfirewall"), QStringLiteral("firewall"),
          QStringLiteral("delete"), QStringLiteral("rule"), QStringLiteral("name=") + ruleName};
}

QStringList addRuleCommand(const QString& ruleName, const QString& programPath) {
  return {QStringLiteral("netsh"),      QStringLiteral("advfirewall"),
          QStringLiteral("firewall"),   QStringLiteral("add"),
          QStringLiteral("rule"),       QStringLiteral("name=") + ruleName,
          QStringLiteral("dir=in"),     QStringLiteral("program=") + programPath,
          QStringLiteral("action=allow")};
}

}  // namespace

bool rg_FangHuoQiangLei_n::allowSelf() const {
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  const QString fileName = fileNameOf(exe);
  // Example: "/opt/app/run" gives file name "run" and folder "/opt/app/", slash kept, so folder +
  // fileName is the full path again.
  const QString folder = exe.left(exe.size() - fileName.size());
  // The delete's result is ignored; it clears an earlier rule of the same name so the add does not
  // duplicate it.
  deleteRule(fileName);
  return addRule(fileName, folder + fileName);
}

bool rg_FangHuoQiangLei_n::deleteRule(const QString& ruleName) const {
  // Success comes from the printed text, not an exit status, so any output lacking that text
  // counts as failure.
  return runHiddenProgram(deleteRuleCommand(ruleName)).contains(QStringLiteral("已删除"));
}

bool rg_FangHuoQiangLei_n::addRule(const QString& ruleName, const QString& programPath) const {
  const QString name = ruleName.isEmpty() ? fileNameOf(programPath) : ruleName;
  return runHiddenProgram(addRuleCommand(name, programPath)).contains(QStringLiteral("确定"));
}
