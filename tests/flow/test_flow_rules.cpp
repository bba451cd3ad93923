// Folder, path and provider rules of the download-and-install flow.
#include <gtest/gtest.h>

#include <optional>
#include <vector>


#include "flow_rules.h"
#include "providers.h"

using namespace qv::flow;

TEST(FlowFolders, BaseFolderFromThePathBox) {
  EXPECT_EQ(baseFolderFor(kHintOwnFolder, "/opt/launcher/"), "/opt/launcher/");
  EXPECT_EQ(baseFolderFor("/home/u/Games", "/opt/launcher/"), "/home/u/Games/");
  EXPECT_EQ(baseFolderFor("/home/u/Games/", "/opt/launcher/"), "/home/u/Games/");
  EXPECT_EQ(baseFolderFor("/", "/opt/launcher/"), "/");
  // The pick-a-folder hint is not a folder, but the start button stops before it gets here.
  EXPECT_EQ(folderHint("1"), kHintPickFolder);
  EXPECT_EQ(folderHint(" 1"), kHintOwnFolder);
  EXPECT_EQ(folderHint(""), kHintOwnFolder);
}

TEST(FlowFolders, InstallFolderKeepsCreateFoldersInsideTheBase) {
  struct Case {
    const char* createFolders;
    const char* expected;
  } cases[] = {
      {"", "/g/"},
      {"Game", "/g/Game/"},
      {"Quorval\\Client", "/g/Quorval/Client/"},  // written for Windows
      {"a/./b//c/", "/g/a/b/c/"},
      {"a\\..\\b", "/g/b/"},
      // Absolute or climbing values are not used: the install goes into the base itself.
      {"..", "/g/"},
      {"..\\..\\etc", "/g/"},
      {"a/../../x", "/g/"},
      {"/etc", "/g/"},
      {"\\\\server\\share", "/g/"},
      {"C:\\Games", "/g/"},
      {".", "/g/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(installDirFor("/g/", QString::fromUtf8(c.createFolders)), QString::fromUtf8(c.expected))
        << c.createFolders;
}

TEST(FlowFolders, SafeRelativePath) {
  EXPECT_EQ(safeRelativePath("bin\\game"), std::optional<QString>("bin/game"));
  EXPECT_EQ(safeRelativePath(""), std::optional<QString>(""));
  EXPECT_EQ(safeRelativePath("1:x"), std::optional<QString>("1:x"));  // not a drive
  EXPECT_EQ(safeRelativePath("../x"), std::nullopt);
  EXPECT_EQ(safeRelativePath("/bin/sh"), std::nullopt);
  EXPECT_EQ(safeRelativePath("d:"), std::nullopt);
}

TEST(FlowPercent, LeadingInteger) {
  EXPECT_EQ(leadingInteger("45.5%"), 45);
  EXPECT_EQ(leadingInteger("100%"), 100);
  EXPECT_EQ(leadingInteger("100.0%"), 100);
  EXPECT_EQ(leadingInteger(""), 0);
  EXPECT_EQ(leadingInteger("%"), 0);
  EXPECT_EQ(leadingInteger(" 100%"), 0);
}

TEST(FlowAria2, ArgumentsPerProvider) {
  struct Case {
    const char* key;
    const QString* tmpl;
    int cont, conns, split, minSplit, del;
  } cases[] = {
      {"Quark", &gHeaderTemplateQuark, 1, 32, 256, 1, 0},
      {"UC", &gHeaderTemplateUc, 1, 64, 256, 20, 0},
      {"Cloudreve", &gHeaderTemplateCloudreve, 1, 128, 512, 20, 0},
      {"weiyun", &gHeaderTemplateWeiyun, 1, 64, 256, 20, 0},
      {"feishu", &gHeaderTemplateFeishu, 1, 64, 256, 20, 0},
      {"tianyi", &gHeaderTemplateTianyi, 1, 64, 256, 20, 0},
      {"QQmail", &gHeaderTemplateQqmail, 1, 64, 256, 20, 0},
      {"123pan", &gHeaderTemplate123pan, 1, 64, 256, 20, 0},
      {"固定直链", &gHeaderTemplateFixedLink, 1, 64, 64, 20, 0},
      {"百度网盘Alist", &gHeaderTemplateBaiduAlist, 1, 64, 256, 20, 0},
      {"aliyundrive", &gHeaderTemplateAliyundrive, 0, 4, 4, 20, 1},
      {"lanzouU", &gHeaderTemplateCloudreve, 1, 64, 256, 20, 0},
      {"quark", &gHeaderTemplateCloudreve, 1, 64, 256, 20, 0},  // letter case differs: last row
      {"", &gHeaderTemplateCloudreve, 1, 64, 256, 20, 0},
  };
  for (const Case& c : cases) {
    const Aria2Arguments a = aria2ArgumentsFor(QString::fromUtf8(c.key));
    EXPECT_EQ(a.headerTemplate, c.tmpl) << c.key;
    EXPECT_EQ(a.continueDownload, c.cont) << c.key;
    EXPECT_EQ(a.maxConnectionPerServer, c.conns) << c.key;
    EXPECT_EQ(a.split, c.split) << c.key;
    EXPECT_EQ(a.minSplitSizeMB, c.minSplit) << c.key;
    EXPECT_EQ(a.deleteExisting, c.del) << c.key;
  }
}

TEST(FlowShortcut, PlanFollowsTheProgramAndTheName) {
  GamePlan p = gamePlanFor("/g/", "bin\\game.exe", "", "/home/u/Desktop/");
  EXPECT_TRUE(p.usable);
  EXPECT_EQ(p.target, "/g/bin/game.exe");
  EXPECT_EQ(p.workingFolder, "/g/bin");
  EXPECT_EQ(p.linkPath, "/home/u/Desktop/game.desktop");

  p = gamePlanFor("/g/", "Game.EXE", "", "/d/");
  EXPECT_EQ(p.workingFolder, "/g");
  EXPECT_EQ(p.linkName, "Game");

  p = gamePlanFor("/g/", "start.bat", "", "/d/");
  EXPECT_EQ(p.linkPath, "/d/.desktop");  // no ".exe": the name is empty

  p = gamePlanFor("/g/", "bin/run", "Quorval 游戏", "/d/");
  EXPECT_EQ(p.linkPath, "/d/Quorval 游戏.desktop");
}

TEST(FlowShortcut, ServiceValuesStayInsideTheirFolders) {
  // A program outside the install folder is neither started nor linked.
  EXPECT_FALSE(gamePlanFor("/g/", "..\\..\\bin\\sh", "x", "/d/").usable);
  EXPECT_FALSE(gamePlanFor("/g/", "/bin/sh", "x", "/d/").usable);
  EXPECT_FALSE(gamePlanFor("/g/", "", "x", "/d/").usable);
  // The launcher's name is a plain name inside the desktop folder.
  EXPECT_EQ(gamePlanFor("/g/", "a.exe", "..\\..\\.bashrc", "/d/").linkPath, "/d/.bashrc.desktop");
  EXPECT_EQ(gamePlanFor("/g/", "a.exe", "../", "/d/").linkPath, "/d/a.desktop");
  EXPECT_EQ(gamePlanFor("/g/", "a.exe", "..", "/d/").linkPath, "/d/a.desktop");
}

TEST(FlowHttp, FailedDownloadIsNoFileOrAnErrorStatus) {
  EXPECT_TRUE(httpDownloadFailed("", 200));
  EXPECT_TRUE(httpDownloadFailed("/t/a.7z", 404));
  EXPECT_TRUE(httpDownloadFailed("/t/a.7z", 400));
  // A redirect that was not followed, or no answer at all, brought no archive either.
  EXPECT_TRUE(httpDownloadFailed("/t/a.7z", 302));
  EXPECT_TRUE(httpDownloadFailed("/t/a.7z", 0));
  EXPECT_FALSE(httpDownloadFailed("/t/a.7z", 200));
  EXPECT_FALSE(httpDownloadFailed("/t/a.7z", 206));
}

TEST(FlowHttp, FailureReasonInWords) {
  struct Case {
    const char* failureText;
    const char* writtenPath;
    int32_t status;
    const char* reason;  // empty: the archive arrived whole
  } cases[] = {
      {"", "/t/a.7z", 200, ""},
      {"", "/t/a.7z", 206, ""},
      // The engine's words win over everything the result holds.
      {"Transferred a partial file", "/t/a.7z", 200, "Transferred a partial file"},
      {"磁盘空间不足", "/t/a.7z", 206, "磁盘空间不足"},
      {"Couldn't connect to server", "", 0, "Couldn't connect to server"},
      {"", "/t/a.7z", 404, "服务器回应错误状态 404"},
      {"", "", 503, "服务器回应错误状态 503"},
      {"", "/t/a.7z", 302, "服务器把下载转到了无法使用的地址（状态 302）"},
      // No answer at all is never shown as "状态 0".
      {"", "", 0, "服务器没有回应"},
      {"", "/t/a", 0, "服务器没有回应"},
      // Only an informational status before the connection ended is no final answer either.
      {"", "", 101, "服务器没有回应"},
      {"", "", 200, "服务器的回应中没有可用的文件（状态 200）"},
  };
  for (const Case& c : cases) {
    const QString reason =
        httpFailureReason(QString::fromUtf8(c.failureText), QString::fromUtf8(c.writtenPath), c.status);
    EXPECT_EQ(reason, QString::fromUtf8(c.reason)) << c.failureText << " " << c.writtenPath << " " << c.status;
    EXPECT_FALSE(reason.contains(QStringLiteral("状态 0")));
  }
  EXPECT_EQ(downloadFailureText(QStringLiteral("无法创建目录")),
            QStringLiteral("下载失败，建议关闭重新打开下载器，选择同样目录进行断点续传下载\r\n错误：无法创建目录"));
}
