// Title-button and finishing handlers on a real (not yet shown) main window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

#include "../common/raw_listener.h"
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
      // No answer at all: never "状态 0".
      {httpResult(QString(), 0, 3000000), QString(), "错误：服务器没有回应"},
      {httpResult(QStringLiteral("/t/a.7z"), 302, 1000), QString(), "错误：服务器把下载转到了无法使用的地址（状态 302）"},
      {httpResult(QString(), 404, 1000), QString(), "错误：服务器回应错误状态 404"},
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
  // The fall-back after an aria2 failure (whose own line the wrapper writes, not the flow).
  EXPECT_EXIT(runAnsweringBoxes([&](rg_ZhuChuangKou& w) {
                w.downloadDir = blocker + QStringLiteral("/TandorTemp");
                w.onAria2Finished(QString(), QStringLiteral("3%"), QStringLiteral("任务出错"),
                                  QStringLiteral("No space left on device"));
              }),
              ::testing::ExitedWithCode(0), expected + "1 failure lines");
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
  // A game that starts: a game that does not start is not claimed either.
  writeFile(dir.filePath(QStringLiteral("game.sh")), "#!/bin/sh\nexit 0\n");
  QFile::setPermissions(dir.filePath(QStringLiteral("game.sh")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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

// --- Install end -------------------------------------------------------------------------------
// The install end ends the program, so each case runs in a child process as above. A stand-in
// xdg-open on PATH appends what it is asked to open to the file QV_OPENED names.

namespace {

// What the child's standard error must show: the one box, and exactly `failures` lines of the
// failure log (each holding the matching text of `logged`).
class InstallEndOutput : public ::testing::MatcherInterface<const std::string&> {
 public:
  InstallEndOutput(std::string box, std::vector<std::string> logged)
      : box_(std::move(box)), logged_(std::move(logged)) {}
  bool MatchAndExplain(const std::string& output, ::testing::MatchResultListener* listener) const override {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < output.size()) {
      const size_t end = std::min(output.find('\n', from), output.size());
      const std::string line = output.substr(from, end - from);
      if (line.find("quorval.failure") != std::string::npos) lines.push_back(line);
      from = end + 1;
    }
    if (output.find("BOX[温馨提示|" + box_ + "]") == std::string::npos) {
      *listener << "the box was not shown";
      return false;
    }
    if (lines.size() != logged_.size()) {
      *listener << lines.size() << " failure lines";
      return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(logged_[i]) == std::string::npos) {
        *listener << "failure line " << i << " does not hold " << logged_[i];
        return false;
      }
    }
    return true;
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "shows the box [" << box_ << "] and logs " << logged_.size() << " failure lines";
  }

 private:
  std::string box_;
  std::vector<std::string> logged_;
};

::testing::Matcher<const std::string&> installEndOutput(const QString& box, std::vector<std::string> logged) {
  return ::testing::MakeMatcher(new InstallEndOutput(box.toStdString(), std::move(logged)));
}

void writeScript(const QString& path, const QByteArray& text, bool executable = true) {
  writeFile(path, text);
  const QFileDevice::Permissions readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  QFile::setPermissions(path, executable ? readWrite | QFileDevice::ExeOwner : readWrite);
}

// What the stand-in opener was given, folders without a final "/".
QStringList openedFolders(const QString& record) {
  QFile f(record);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList folders = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
  for (QString& folder : folders) folder = QDir::cleanPath(folder);
  return folders;
}

const QString kOpenInstallFolder = QStringLiteral("自动安装完成，将为您打开文件所在目录，下载器将关闭");
const QString kGameStarted = QStringLiteral("自动安装完成，已为您打开软件，下载器将关闭");
const QString kLauncherPlaced = QStringLiteral("自动安装完成，已生成快捷方式到桌面，下载器将关闭");

// The stand-in openers: one that opens, one that gives up as xdg-open does without a file
// manager, and a folder without any.
struct Openers {
  explicit Openers(const SharedDir& dir) {
    const QByteArray record = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$QV_OPENED\"\n";
    QDir(dir.path()).mkpath(QStringLiteral("opens"));
    QDir(dir.path()).mkpath(QStringLiteral("fails"));
    QDir(dir.path()).mkpath(QStringLiteral("none"));
    writeScript(dir.filePath(QStringLiteral("opens/xdg-open")), record + "exit 0\n");
    writeScript(dir.filePath(QStringLiteral("fails/xdg-open")),
                record + "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  }
};

}  // namespace

class FlowInstallEnd : public FlowDownloadFailure {};

// Modes "1" and "2" say the game was started only when it was; otherwise the user is sent to the
// install folder as in mode "3". The desktop folder is made only for a launcher written into it.
TEST_F(FlowInstallEnd, TheBoxSaysWhatWasStartedAndTheFolderOpens) {
  SharedDir dir;
  Openers openers(dir);
  struct Case {
    const char* name;
    const char* mode;
    const char* program;  // Loginer_name
    const char* keep;     // install_Delete_zip
    const char* opener;   // PATH: "opens", "fails" or "none"
    QString done;         // last line of the box
    std::vector<std::string> logged;
    bool desktopLauncher;
    const char* opened;  // "install", "download" or ""
  } cases[] = {
      {"mode 1, name leading out, keep", "1", "..\\..\\x.sh", "1", "opens", kOpenInstallFolder,
       {"the game was not started, its name is refused"}, false, "install"},
      {"mode 1, absolute name", "1", "/bin/sh", "0", "opens", kOpenInstallFolder,
       {"the game was not started, its name is refused"}, false, "install"},
      {"mode 2, name leading out, keep", "2", "..\\..\\x.sh", "1", "opens", kOpenInstallFolder,
       {"the game was not started, its name is refused"}, false, "install"},
      {"mode 2, absolute name", "2", "/bin/sh", "0", "opens", kOpenInstallFolder,
       {"the game was not started, its name is refused"}, false, "install"},
      {"mode 1, program not in the archive", "1", "bin\\missing.sh", "0", "opens", kOpenInstallFolder,
       {"the game was not started, it is not in the install folder"}, false, "install"},
      // The launcher is written; only the start failed.
      {"mode 2, program not startable", "2", "bin\\plain.sh", "0", "opens", kOpenInstallFolder,
       {"the game was not started, it could not be started"}, true, "install"},
      {"mode 1, game starts, keep", "1", "bin\\game.sh", "1", "opens", kGameStarted, {}, false, "download"},
      {"mode 2, game starts", "2", "bin\\game.sh", "0", "opens", kLauncherPlaced, {}, true, ""},
      {"mode 3", "3", "bin\\game.sh", "0", "opens", kOpenInstallFolder, {}, false, "install"},
      {"mode 3, opener gives up", "3", "bin\\game.sh", "0", "fails", kOpenInstallFolder,
       {"could not open the folder"}, false, "install"},
      {"mode 3, no opener", "3", "bin\\game.sh", "1", "none", kOpenInstallFolder, {"could not open the folder"},
       false, ""},
      {"name refused, opener gives up", "1", "/bin/sh", "0", "fails", kOpenInstallFolder,
       {"the game was not started", "could not open the folder"}, false, "install"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString tag = QString::number(++n);
    const QString home = dir.filePath(QStringLiteral("home") + tag);  // without a desktop folder
    const QString install = dir.filePath(QStringLiteral("install") + tag) + u'/';
    const QString temp = dir.filePath(QStringLiteral("temp") + tag);
    const QString opened = dir.filePath(QStringLiteral("opened") + tag);
    QDir().mkpath(home);
    QDir().mkpath(install + QStringLiteral("bin"));
    QDir().mkpath(temp);
    writeScript(install + QStringLiteral("bin/game.sh"), "#!/bin/sh\nexit 0\n");
    writeScript(install + QStringLiteral("bin/plain.sh"), "#!/bin/sh\nexit 0\n", false);
    const bool keep = QByteArray(c.keep) == "1";
    const QString box = (keep ? QStringLiteral("下载的文件所在路径：") + temp + u'\n' : QString()) +
                        QStringLiteral("安装目录所在路径：") + install + u'\n' + c.done;
    std::vector<std::string> logged = c.logged;
    for (std::string& text : logged)
      if (text == "could not open the folder") text += " " + install.toStdString();

    EXPECT_EXIT(runAnsweringBoxes([&](rg_ZhuChuangKou& w) {
                  qputenv("HOME", home.toUtf8());
                  qunsetenv("XDG_CONFIG_HOME");
                  qputenv("PATH", dir.filePath(QString::fromLatin1(c.opener)).toUtf8());
                  qputenv("QV_OPENED", opened.toUtf8());
                  gCfgInstall = QString::fromLatin1(c.mode);
                  gCfgInstallDeleteZip = QString::fromLatin1(c.keep);
                  gCfgLoginerName = QString::fromLatin1(c.program);
                  gCfgInkName = QStringLiteral("Game");
                  w.installDir = install;
                  w.downloadDir = temp;
                  w.onExtractFinished(nullptr, 0, QString(), 100);
                }),
                ::testing::ExitedWithCode(0), installEndOutput(box, logged));

    QStringList expectedOpened;
    if (QByteArray(c.opened) == "install") expectedOpened << QDir::cleanPath(install);
    if (QByteArray(c.opened) == "download") expectedOpened << temp;
    EXPECT_EQ(openedFolders(opened), expectedOpened);
    EXPECT_EQ(QDir(temp).exists(), keep);
    EXPECT_EQ(QFile::exists(home + QStringLiteral("/Desktop/Game.desktop")), c.desktopLauncher);
    EXPECT_EQ(QDir(home + QStringLiteral("/Desktop")).exists(), c.desktopLauncher) << "desktop folder";
  }
}

// Download only, and the roads that send the user to the download folder: a folder the opener
// could not open is logged with its path.
TEST_F(FlowInstallEnd, ADownloadFolderThatCouldNotBeOpenedIsLogged) {
  SharedDir dir;
  Openers openers(dir);
  const QString temp = dir.filePath(QStringLiteral("TandorTemp"));
  QDir().mkpath(temp);
  const QString home = dir.filePath(QStringLiteral("home"));
  QDir().mkpath(home);
  struct Case {
    const char* name;
    const char* opener;
    const char* mode;
    std::string box;
    std::vector<std::string> logged;
  } cases[] = {
      {"download only", "opens", "4", "下载已完成，将为您打开文件所在目录", {}},
      {"download only, opener gives up", "fails", "4", "下载已完成，将为您打开文件所在目录",
       {"could not open the folder " + temp.toStdString() + " (xdg-open ended with an error)"}},
      {"download only, no opener", "none", "4", "下载已完成，将为您打开文件所在目录",
       {"could not open the folder " + temp.toStdString() + " (xdg-open could not be started)"}},
      {"no 7-Zip library, opener gives up", "fails", "1",
       "安装库加载失败1，将为您打开下载所在目录自行解压，建议更新系统补丁",
       {"the 7-Zip library is not loaded", "could not open the folder " + temp.toStdString()}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString opened = dir.filePath(QStringLiteral("opened") + QString::number(++n));
    // The aria2 download-only road keeps the program running: the child returns (exit code 3).
    const bool returns = QByteArray(c.mode) == "4";
    EXPECT_EXIT(runAnsweringBoxes([&](rg_ZhuChuangKou& w) {
                  qputenv("HOME", home.toUtf8());
                  qunsetenv("XDG_CONFIG_HOME");
                  qputenv("PATH", dir.filePath(QString::fromLatin1(c.opener)).toUtf8());
                  qputenv("QV_OPENED", opened.toUtf8());
                  gCfgInstall = QString::fromLatin1(c.mode);
                  w.sevenZipReady = 0;
                  w.downloadDir = temp;
                  w.onAria2Finished(temp + QStringLiteral("/a.7z"), QStringLiteral("100%"), QStringLiteral("任务结束"),
                                    QString());
                }),
                ::testing::ExitedWithCode(returns ? 3 : 0),
                installEndOutput(QString::fromStdString(c.box), c.logged));
    EXPECT_EQ(openedFolders(opened), QByteArray(c.opener) == "none" ? QStringList() : QStringList{temp});
  }
  EXPECT_FALSE(QDir(home + QStringLiteral("/Desktop")).exists());
}

TEST(FlowHttpFinished, AResultWithoutTransferOrFailureChangesNothing) {
  qvtest::UnexpectedModalGuard guard;
  rg_ZhuChuangKou window;
  EXPECT_EQ(window.onHttpFinished(httpResult(QString(), 0, 0), QString()), 0);
}

// --- The progress row ------------------------------------------------------------------------
// Its placeholders ("100.00GB" and its neighbours) must never be seen: the start button fills the
// row before showing it, and each end of a download shows its figures before its box. The window
// here drops every refresh timer tick, as if each end came before the first one, so whatever the
// row holds comes from the start and the end themselves.

namespace {

class RowWindow : public rg_ZhuChuangKou {
 public:
  ~RowWindow() override { startupThread.stop(); }
  int startupWorker() override { return 0; }  // no service to ask
  int onTimerTick(const void*) override { return 0; }
};

QString shownText(rg_label& label) { return static_cast<QLabel*>(label.widget())->text(); }

// "size|downloaded|speed|percent|bar position" as the widgets show them.
QString rowOf(RowWindow& w) {
  return QStringList{shownText(w.lblFileSize), shownText(w.lblDownloaded), shownText(w.lblSpeed),
                     shownText(w.lblPercent), QString::number(w.progressBar.position())}
      .join(u'|');
}

// Writes the row the moment its first label appears.
class RowShownWatch : public QObject {
 public:
  explicit RowShownWatch(RowWindow& w) : window_(w) { w.lblFileSize.widget()->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == window_.lblFileSize.widget())
      std::fprintf(stderr, "SHOWN ROW[%s]\n", rowOf(window_).toUtf8().constData());
    return false;
  }

 private:
  RowWindow& window_;
};

// Presses the start button of a created window (download into `folder`) and answers every box with
// OK, writing it with the row it covers on standard error. Then `end` ends the download on a thread
// of its own, as an engine does; when `endsProgram`, the UI thread serves events until the
// program has ended.
[[noreturn]] void runStartedWindow(const QString& folder, bool aria2Ready, bool endsProgram,
                                   const std::function<void(RowWindow&)>& end) {
  // No program to open folders with: the download-only end opens nothing here.
  qputenv("PATH", QFile::encodeName(folder + QStringLiteral("/no-programs")));
  RowWindow window;
  if (!window.create()) _exit(4);
  RowShownWatch watch(window);
  gCfgPickInstall = QStringLiteral("1");
  window.editPath.setText(folder);
  window.aria2Ready = aria2Ready ? 1 : 0;
  auto print = [&window](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w))
      std::fprintf(stderr, "BOX[%s] ROW[%s]\n", box->text().toUtf8().constData(), rowOf(window).toUtf8().constData());
    qvtest::clickButton(QMessageBox::Ok)(w);
  };
  qvtest::answerModal(print, 30000);
  window.onStartDownload(&window.btnStart, 0);
  std::atomic<bool> done{false};
  std::thread ender([&] {
    end(window);
    done = true;
  });
  qvtest::waitUntil([&] { return done.load(); }, 30000);
  ender.join();
  if (endsProgram) {
    qvtest::waitUntil([] { return false; }, 30000);
    std::fprintf(stderr, "DID NOT END\n");
    _exit(5);
  }
  std::fprintf(stderr, "RETURNED\n");
  _exit(3);
}

// The aria2 engine's finished event as the engine raises it (speed "0B/S" at every end).
void raiseAria2Finished(RowWindow& w, int64_t total, int64_t completed, const char* percent, const char* status,
                        const char* error) {
  w.aria2.onFinished.raise(&w.aria2, QStringLiteral("gid"), QStringLiteral("/t/a.7z"), total, QString(), completed,
                           QStringLiteral("0B/S"), QString::fromUtf8(percent), QString::fromUtf8(status), QString(),
                           0, QString::fromUtf8(error), gDownloadUrl);
}

}  // namespace

TEST_F(FlowDownloadFailure, TheProgressRowShowsRealFiguresFromTheStartToEveryEnd) {
  SharedDir dir;
  const QString archive = dir.filePath(QStringLiteral("TandorTemp/a.7z"));
  QDir(dir.path()).mkpath(QStringLiteral("TandorTemp"));
  writeFile(archive, QByteArray(1536 * 1024, 'x'));
  RawListener silentHost;  // takes the connection and never answers
  const int refusingPort = [] {
    RawListener gone;
    return gone.port();  // closed when this returns: connections are refused
  }();
  auto url = [](int port) { return QStringLiteral("http://127.0.0.1:%1/a.7z").arg(port); };

  const std::string zeroAria2 = "文件大小：0Bytes\\|已下大小：0Bytes\\|下载速度：0B/S\\|下载进度：0%\\|0";
  const std::string zeroHttp = "文件大小：0Bytes\\|已下大小：0Bytes\\|下载速度：无法计算\\|下载进度：0%\\|0";
  const std::string wholeArchive = "文件大小：1.5MB\\|已下大小：1.5MB\\|下载速度：";
  struct Case {
    const char* name;
    bool aria2Ready;
    const char* mode;
    QString downloadUrl;
    bool endsProgram;
    std::function<void(RowWindow&)> end;
    std::string shown;  // the row when it appears
    std::string atBox;  // the box and the row behind it
  } cases[] = {
      {"aria2 finishes before its first progress event", true, "4", url(silentHost.port()), false,
       [](RowWindow& w) { raiseAria2Finished(w, 1536 * 1024, 1536 * 1024, "100%", "任务结束", ""); }, zeroAria2,
       "下载已完成[^]]*\\] ROW\\[" + wholeArchive + "0B/S\\|下载进度：100%\\|100"},
      {"aria2 stops half-way without an error text", true, "1", url(silentHost.port()), false,
       [](RowWindow& w) { raiseAria2Finished(w, 2048, 1024, "50%", "取消下载", ""); }, zeroAria2,
       "下载失败[^]]*\\] ROW\\[文件大小：2KB\\|已下大小：1KB\\|下载速度：0B/S\\|下载进度：50%\\|50"},
      // aria2 fails at once; the HTTP engine takes over and fails at once on a refused connection.
      {"aria2 fails, then the HTTP engine", true, "1", url(refusingPort), true,
       [](RowWindow& w) { raiseAria2Finished(w, 0, 0, "0%", "下载异常", "connection refused"); }, zeroAria2,
       "下载失败[^]]*\\] ROW\\[" + zeroAria2},
      // The real engine against a refused connection: no progress event at all.
      {"the HTTP engine fails at once", false, "1", url(refusingPort), true, [](RowWindow&) {}, zeroHttp,
       "下载失败[^]]*\\] ROW\\[" + zeroHttp},
      // Its last progress event and its finished event, as its transfer thread raises them.
      {"the HTTP engine finishes", false, "4", url(silentHost.port()), true,
       [&archive](RowWindow& w) {
         w.httpEngine.onDownloadProgress.raise(&w.httpEngine, nullptr, gDownloadUrl, 1536 * 1024, 1536 * 1024);
         w.httpEngine.onDownloadFinished.raise(&w.httpEngine, nullptr, gDownloadUrl, httpResult(archive, 200, 400000));
       },
       zeroHttp, "下载已完成[^]]*\\] ROW\\[" + wholeArchive + "无法计算\\|下载进度：100%\\|100"},
  };
  auto run = [&dir](const Case& c) {
    gCfgInstall = QString::fromLatin1(c.mode);
    gLineProvider = QStringLiteral("Quark");  // no question before the HTTP engine
    gDownloadUrl = c.downloadUrl;
    runStartedWindow(dir.path(), c.aria2Ready, c.endsProgram, c.end);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(run(c), ::testing::ExitedWithCode(c.endsProgram ? 0 : 3),
                "SHOWN ROW\\[" + c.shown + "\\](.|\n)*BOX\\[" + c.atBox + "\\]");
  }
}

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
