// Title-button and finishing handlers on a real (not yet shown) main window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include "../ui/modal_helper.h"
#include "cloud_config.h"
#include "flow_common.h"
#include "line_resolution.h"
#include "main_window.h"
#include "resources.h"

TEST(FlowTitleButtons, MusicButtonTogglesBetweenItsTwoPictures) {
  rg_ZhuChuangKou window;
  const QByteArray on = qv::ui::resourceBytes(507);
  const QByteArray off = qv::ui::resourceBytes(510);
  ASSERT_FALSE(on.isEmpty());
  ASSERT_FALSE(off.isEmpty());
  ASSERT_NE(on, off);

  gMusicPlaying = 1;  // music plays from start-up
  window.onTitleButton(&window.btnMusic);
  EXPECT_EQ(gMusicPlaying.load(), 0);
  EXPECT_EQ(window.btnMusic.picture(), off);
  window.onTitleButton(&window.btnMusic);
  EXPECT_EQ(gMusicPlaying.load(), 1);
  EXPECT_EQ(window.btnMusic.picture(), on);
  window.onTitleButton(&window.btnMusic);
  EXPECT_EQ(window.btnMusic.picture(), off);
}

TEST(FlowTitleButtons, MinimiseOnAHiddenWindowOnlyRecordsTheState) {
  rg_ZhuChuangKou window;
  window.onTitleButton(&window.btnMinimize);
  EXPECT_EQ(window.showState(), 2);
  EXPECT_FALSE(window.isCreated());
}

TEST(FlowHandlers, OtherSendersAreIgnored) {
  rg_ZhuChuangKou window;
  int other = 0;
  EXPECT_EQ(window.onTitleButton(&other), 0);
  EXPECT_EQ(window.onStartDownload(&other, 0), 0);
  EXPECT_EQ(window.onLineChanged(&other), 0);
  EXPECT_EQ(window.showState(), 1);
  EXPECT_TRUE(window.downloadDir.isEmpty());
}

// --- Download failures -------------------------------------------------------------------------
// A failed download ends the program (an immediate exit with 0), so each case runs in a child
// process. The child writes every box it answers on standard error, where the failure log goes too;
// a handler that returns instead of ending leaves with exit code 3.

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Lines of the failure log so far in this process (the child's own count).
std::atomic<int> gFailureLines{0};
QtMessageHandler gPreviousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category && std::strcmp(context.category, "quorval.failure") == 0) ++gFailureLines;
  if (gPreviousHandler) gPreviousHandler(type, context, text);
}

// Runs `act` on a fresh window and answers every box with OK, writing it on standard error with
// the number of failure lines logged before it.
[[noreturn]] void runAnsweringBoxes(const std::function<void(rg_ZhuChuangKou&)>& act) {
  gPreviousHandler = qInstallMessageHandler(countingHandler);
  rg_ZhuChuangKou window;
  window.downloadDir = QStringLiteral("/nonexistent-download-folder");
  auto print = [](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w))
      std::fprintf(stderr, "BOX[%s|%s] after %d failure lines\n", box->windowTitle().toUtf8().constData(),
                   box->text().toUtf8().constData(), gFailureLines.load());
    qvtest::clickButton(QMessageBox::Ok)(w);
  };
  qvtest::answerModal(print);
  act(window);
  std::fprintf(stderr, "RETURNED\n");
  _exit(3);
}

rg_WangLaoXiaZaiXiangYingLei httpResult(const QString& path, int32_t status, int64_t totalTime) {
  rg_WangLaoXiaZaiXiangYingLei r;
  r.url = QStringLiteral("http://127.0.0.1:9/a.7z?token=secret");
  r.fileName = QStringLiteral("a.7z");
  r.filePath = path;
  r.statusCode = status;
  r.totalTime = totalTime;
  return r;
}

// A folder that the parent and its death-test child share: the child runs the test body again, and
// finds the parent's folder through the environment instead of making one of its own.
class SharedDir {
 public:
  SharedDir() {
    if (qEnvironmentVariableIsSet(kVariable)) {
      path_ = qEnvironmentVariable(kVariable);
    } else {
      temp_ = std::make_unique<QTemporaryDir>();
      path_ = temp_->path();
      qputenv(kVariable, path_.toUtf8());
    }
  }
  ~SharedDir() {
    if (temp_) qunsetenv(kVariable);
  }
  QString filePath(const QString& name) const { return path_ + u'/' + name; }
  const QString& path() const { return path_; }

 private:
  static constexpr const char* kVariable = "QV_FLOW_TEST_SHARED_DIR";
  std::unique_ptr<QTemporaryDir> temp_;
  QString path_;
};

const char* const kRetry = "下载失败，建议关闭重新打开下载器，选择同样目录进行断点续传下载";

}  // namespace

class FlowDownloadFailure : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FlowDownloadFailure, IncompleteHttpDownloadIsAFailureInEveryInstallMode) {
  SharedDir dir;
  const QString partial = dir.filePath(QStringLiteral("a.7z"));
  const QString side = partial + QStringLiteral(".curldownload");
  writeFile(partial, QByteArray(1000, 'x'));
  writeFile(side, QByteArray("resume record"));
  // Mode "4" announced such a download as finished; modes "1" to "3" handed it to the extractor.
  for (const char* mode : {"4", "1", "3", "9"}) {
    SCOPED_TRACE(mode);
    EXPECT_EXIT(runAnsweringBoxes([&](rg_ZhuChuangKou& w) {
                  gCfgInstall = QString::fromLatin1(mode);
                  w.sevenZipReady = 1;
                  w.downloadDir = dir.path();
                  w.onHttpFinished(httpResult(partial, 206, 500000), QStringLiteral("磁盘空间不足"));
                }),
                ::testing::ExitedWithCode(0),
                // The engine logged it: no second line.
                std::string("BOX\\[温馨提示\\|") + kRetry + "\n错误：磁盘空间不足\\] after 0 failure lines");
    // What arrived stays for the next start.
    EXPECT_EQ(QFile(partial).size(), 1000);
    EXPECT_TRUE(QFile::exists(side));
  }
}

TEST_F(FlowDownloadFailure, TheBoxSaysWhatHappened) {
  struct Case {
    rg_WangLaoXiaZaiXiangYingLei result;
    QString failureText;
    std::string shown;
  } cases[] = {
      // No answer at all: never "响应码0".
      {httpResult(QString(), 0, 3000000), QString(), "错误：服务器没有应答，未收到任何数据"},
      {httpResult(QStringLiteral("/t/a.7z"), 302, 1000), QString(), "错误：服务器把下载转到了无法使用的地址（响应码302）"},
      {httpResult(QString(), 404, 1000), QString(), "错误：响应码404"},
      // An address the engine refused before any transfer ran still ends.
      {httpResult(QString(), 0, 0), QStringLiteral("不支持的地址"), "错误：不支持的地址"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EXIT(runAnsweringBoxes([&](rg_ZhuChuangKou& w) {
                  gCfgInstall = QStringLiteral("1");
                  w.onHttpFinished(c.result, c.failureText);
                }),
                ::testing::ExitedWithCode(0),
                // Without the engine's words the failure is logged here: address without its query.
                std::string(c.failureText.isEmpty() ? "download failed: [^\n]*\\(http://127.0.0.1:9/a.7z, status " : "") +
                    "(.|\n)*BOX\\[温馨提示\\|" + kRetry + "\n" + c.shown + "\\] after " +
                    (c.failureText.isEmpty() ? "1" : "0") + " failure lines");
  }
}

TEST_F(FlowDownloadFailure, AFolderTheHttpEngineCannotMakeEndsWithItsReason) {
  SharedDir dir;
  // A file where a folder is needed: nobody can make the download folder below it, root included.
  const QString blocker = dir.filePath(QStringLiteral("file"));
  writeFile(blocker, "x");
  const std::string expected = std::string("download failed: 无法创建目录(.|\n)*BOX\\[温馨提示\\|") + kRetry +
                               "\n错误：无法创建目录\\] after ";
  // The start button, aria2 not ready.
  EXPECT_EXIT(runAnsweringBoxes([&](rg_ZhuChuangKou& w) {
                gLineProvider = QStringLiteral("Quark");
                w.aria2Ready = 0;
                w.editPath.setText(blocker);
                w.onStartDownload(&w.btnStart, 0);
              }),
              ::testing::ExitedWithCode(0), expected + "1 failure lines");
  // The fall-back after an aria2 failure.
  EXPECT_EXIT(runAnsweringBoxes([&](rg_ZhuChuangKou& w) {
                w.downloadDir = blocker + QStringLiteral("/TandorTemp");
                w.onAria2Finished(QString(), QStringLiteral("3%"), QStringLiteral("任务出错"),
                                  QStringLiteral("No space left on device"));
              }),
              ::testing::ExitedWithCode(0),
              "aria2 download failed: No space left on device(.|\n)*" + expected + "2 failure lines");
  EXPECT_FALSE(QFile::exists(blocker + QStringLiteral("/TandorTemp")));
}

TEST_F(FlowDownloadFailure, ModeTwoClaimsTheDesktopLauncherOnlyWhenItWasWritten) {
  SharedDir dir;
  struct Case {
    const char* home;  // below the shared folder
    const char* claim;
  } cases[] = {
      {"home", "已生成快捷方式到桌面"},
      // No home folder: no desktop folder is made, so no launcher can be written.
      {"missing/home", "已为您打开软件"},
  };
  QDir(dir.path()).mkpath(QStringLiteral("home"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    EXPECT_EXIT(runAnsweringBoxes([&](rg_ZhuChuangKou& w) {
                  qputenv("HOME", dir.filePath(QString::fromLatin1(c.home)).toUtf8());
                  qunsetenv("XDG_CONFIG_HOME");
                  gCfgInstall = QStringLiteral("2");
                  gCfgInstallDeleteZip = QStringLiteral("0");
                  gCfgLoginerName = QStringLiteral("game.sh");
                  gCfgInkName = QStringLiteral("Game");
                  w.installDir = dir.path() + u'/';
                  w.downloadDir = dir.filePath(QStringLiteral("TandorTemp"));
                  w.onExtractFinished(nullptr, 0, QString(), 100);
                }),
                ::testing::ExitedWithCode(0), std::string("BOX\\[[^|]*\\|[^]]*") + c.claim);
  }
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("home/Desktop/Game.desktop"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

TEST(FlowHttpFinished, AResultWithoutTransferOrFailureChangesNothing) {
  qvtest::UnexpectedModalGuard guard;
  rg_ZhuChuangKou window;
  EXPECT_EQ(window.onHttpFinished(httpResult(QString(), 0, 0), QString()), 0);
}

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
