#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "command_runner.h"
#include "test_lifeline.h"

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
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Lifeline lifeline(dir.filePath("release"));
  ASSERT_TRUE(lifeline.ok());
  QElapsedTimer clock;
  clock.start();
  // The background subshell keeps the pipe open (its standard output) until the test releases
  // it, or the test is gone; the runner waits for the shell only.
  const QString out = runHiddenProgram(
      {"sh", "-c", "(\n" + QString::fromUtf8(Lifeline::awaitLines("\"$1\"", "line")) + ") 2>/dev/null &\necho $!\n",
       "sh", lifeline.path()});
  const qint64 elapsed = clock.elapsed();
  EXPECT_GT(out.trimmed().toInt(), 0) << out.toStdString();
  EXPECT_LT(elapsed, 20000);
  EXPECT_TRUE(lifeline.release("end")) << "the grandchild was not there past the runner's return";
}
