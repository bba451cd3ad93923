/*
 * Tests rg_FangHuoQiangLei_n on Linux by putting a shell-script netsh first on PATH. Each call
 * stores its arguments NUL-separated in the next free numbered file under calls, and prints the
 * reply the test sets, framed by CRLF. The fixture's ScopedEnv members restore PATH and the two
 * QV_NETSH variables when the fixture is destroyed. Each test then checks the recorded argument
 * lists and how the class turns the reply text into true or false.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "firewall_rule.h"
#include "scoped_env.h"

namespace {

// Linux has no netsh: a stand-in first on PATH records each call's arguments (one file per
// call, NUL-separated) and prints the reply the test sets.
class FirewallWithNetsh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath("bin");
    QDir(dir_.path()).mkpath("calls");
    const QString netsh = dir_.filePath("bin/netsh");
    QFile f(netsh);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script counts up from 1 to the first missing file, so the calls are numbered in the
    // order they were made; printf '%s\0' keeps arguments with spaces or quotes intact.
    f.write(
        "#!/bin/sh\n"
        "n=1\n"
        "while [ -e \"$QV_NETSH_CALLS/$n\" ]; do n=$((n+1)); done\n"
        "printf '%s\\0' \"$@\" > \"$QV_NETSH_CALLS/$n\"\n"
        "printf '\\r\\n%s\\r\\n' \"$QV_NETSH_REPLY\"\n");
    f.close();
    QFile::setPermissions(netsh, QFile::permissions(netsh) | QFileDevice::ExeOwner);
    // Prefixing PATH means this netsh is found before any other.
    path_.emplace("PATH", (dir_.filePath("bin") + ":").toStdString() + std::getenv("PATH"));
    calls_.emplace("QV_NETSH_CALLS", dir_.filePath("calls").toStdString());
  }

  // Calling emplace again first restores the previous value, then sets the new reply.
  void reply(const QString& text) { reply_.emplace("QV_NETSH_REPLY", text.toStdString()); }

  QList<QStringList> calls() const {
    QList<QStringList> out;
    // Reading stops at the first missing number, which matches how the script numbers its files.
    for (int n = 1;; ++n) {
      QFile f(dir_.filePath("calls/" + QString::number(n)));
      if (!f.open(QIODevice::ReadOnly)) return out;
      QStringList args;
      for (const QByteArray& a : f.readAll().split('\0')) args << QString::fromUtf8(a);
      args.removeLast();  // after the last NUL
      out << args;
    }
  }

  QTemporaryDir dir_;
  std::optional<ScopedEnv> path_, calls_, reply_;
};

const QString kAdded = QString::fromUtf8("确定。");
const QString kDeleted = QString::fromUtf8("已删除 1 规则。\r\n确定。");
const QString kNoRule = QString::fromUtf8("没有与指定标准相匹配的规则。");

}  // namespace

TEST_F(FirewallWithNetsh, AddRuleSendsNameAndPathAsSingleArguments) {
  // Spaces, double quotes and an apostrophe in the path check that name and program each arrive as
  // one argument, with no shell splitting or quoting.
  const QString program = "/opt/My \"Games\"/launcher it's.bin";
  // Only the exact added reply counts as success; "Ok." and an empty reply both give false.
  const struct { QString reply; bool want; } cases[] = {{kAdded, true}, {"Ok.", false}, {"", false}};
  for (const auto& c : cases) {
    reply(c.reply);
    EXPECT_EQ(rg_FangHuoQiangLei_n().addRule("rule \"x\" one", program), c.want) << c.reply.toStdString();
  }
  const QStringList want{"advfirewall", "firewall", "add", "rule", "name=rule \"x\" one",
                         "dir=in", "program=" + program, "action=allow"};
  const auto got = calls();
  ASSERT_EQ(got.size(), 3);
  for (const auto& args : got) EXPECT_EQ(args, want);
}

TEST_F(FirewallWithNetsh, EmptyRuleNameTakesTheProgramsFileName) {
  reply(kAdded);
  EXPECT_TRUE(rg_FangHuoQiangLei_n().addRule("", "/opt/games/Launcher X.bin"));
  ASSERT_EQ(calls().size(), 1);
  // Argument index 4 is the name= argument, which takes the whole file name, extension included.
  EXPECT_EQ(calls()[0].value(4), "name=Launcher X.bin");
}

TEST_F(FirewallWithNetsh, DeleteRuleLooksForTheDeletedWord) {
  // Only the reply containing the deleted word succeeds; the no-match text and an English reply
  // both give false.
  const struct { QString reply; bool want; } cases[] = {{kDeleted, true}, {kNoRule, false}, {"Deleted 1 rule(s).", false}};
  for (const auto& c : cases) {
    reply(c.reply);
    EXPECT_EQ(rg_FangHuoQiangLei_n().deleteRule("My Game.bin"), c.want) << c.reply.toStdString();
  }
  ASSERT_EQ(calls().size(), 3);
  EXPECT_EQ(calls()[0], (QStringList{"advfirewall", "firewall", "delete", "rule", "name=My Game.bin"}));
}

TEST_F(FirewallWithNetsh, AllowSelfReplacesTheRuleForTheOwnExecutable) {
  reply(kAdded);  // no "已删除": the delete's failure is ignored
  // Two calls are expected, a delete and then an add, both named after the file name of the
  // resolved /proc/self/exe.
  EXPECT_TRUE(rg_FangHuoQiangLei_n().allowSelf());
  const QString exe = QFileInfo("/proc/self/exe").canonicalFilePath();
  const QString name = QFileInfo(exe).fileName();
  const auto got = calls();
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0], (QStringList{"advfirewall", "firewall", "delete", "rule", "name=" + name}));
  EXPECT_EQ(got[1], (QStringList{"advfirewall", "firewall", "add", "rule", "name=" + name, "dir=in",
                                 "program=" + exe, "action=allow"}));
}

TEST(FirewallWithoutNetsh, EveryOperationReturnsFalse) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  // PATH points at an empty folder, so netsh cannot be found and every operation reports false.
  ScopedEnv path("PATH", empty.path().toStdString());
  rg_FangHuoQiangLei_n firewall;
  EXPECT_FALSE(firewall.deleteRule("x.bin"));
  EXPECT_FALSE(firewall.addRule("x.bin", "/opt/x.bin"));
  EXPECT_FALSE(firewall.allowSelf());
}
