#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>

#include "command_runner.h"

TEST(CommandRunner, SplitsTheLineAndReturnsDecodedOutput) {
  const struct { QString line, want; } cases[] = {
      {R"(printf %s| a "b c" d"e f"g)", "a|b c|de fg|"},
      {R"(printf %s| """quoted""" name="x y")", "\"quoted\"|name=x y|"},
      {"printf %s|   spaced\t\targs  ", "spaced|args|"},
      {QString::fromUtf8("printf %s 确定。"), QString::fromUtf8("确定。")},  // output in the locale's code page
      {"no-such-program-qv --help", ""},
      {"", ""},
      {"\"\"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(runHiddenCommand(c.line), c.want) << c.line.toStdString();
}

TEST(CommandRunner, DrainsOutputLargerThanThePipe) {
  const QString out = runHiddenProgram({"seq", "1", "60000"});
  EXPECT_EQ(out.count(u'\n'), 60000);
  EXPECT_TRUE(out.endsWith("\n60000\n"));
}

TEST(CommandRunner, TakesOnlyStandardOutput) {
  EXPECT_EQ(runHiddenProgram({"sh", "-c", "echo out; echo err >&2"}), "out\n");
}

TEST(CommandRunner, ReturnsWhenTheChildEndsEvenIfAGrandchildHoldsThePipe) {
  QElapsedTimer clock;
  clock.start();
  // The background sleep keeps the pipe open; the runner waits for the shell only.
  const QString out = runHiddenProgram({"sh", "-c", "sleep 30 2>/dev/null & echo $!"});
  const qint64 elapsed = clock.elapsed();
  const int grandchild = out.trimmed().toInt();
  ASSERT_GT(grandchild, 0) << out.toStdString();
  kill(grandchild, SIGKILL);
  EXPECT_LT(elapsed, 20000);
}
