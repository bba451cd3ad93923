// Deleting the download folder: links are removed as links, never followed, listed or re-moded.
// The deletion runs in a forked child, as an unprivileged user when the test runs as root (a root
// user's removal is stopped by no mode, so a read-only folder would show nothing).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <string>

#include "flow_common.h"
#include "unprivileged_user.h"

namespace {

using qv::test::kNobody;
// Dangling links are listed only with System.
constexpr QDir::Filters kEveryEntry = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

QByteArray nameOf(const QString& path) { return QFile::encodeName(path); }

bool writeFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// What a folder holds, links not followed: per relative path its kind, mode and bytes or target.
std::map<std::string, std::string> snapshot(const QString& folder) {
  std::map<std::string, std::string> out;
  std::function<void(const QString&)> walk = [&](const QString& dir) {
    for (const QString& entry : QDir(dir).entryList(kEveryEntry)) {
      const QString path = dir + u'/' + entry;
      const std::string key = QDir(folder).relativeFilePath(path).toStdString();
      struct stat st {};
      if (::lstat(nameOf(path).constData(), &st) != 0) continue;
      std::string what = QString::number(st.st_mode & 07777, 8).toStdString() + ' ';
      if (S_ISLNK(st.st_mode)) {
        what += "link " + QFile::symLinkTarget(path).toStdString();
      } else if (S_ISDIR(st.st_mode)) {
        what += "folder";
        walk(path);
      } else {
        QFile file(path);
        what += "file " + (file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("?"));
      }
      out[key] = what;
    }
  };
  walk(folder);
  return out;
}

// Gives `path` and everything under it to `owner`, links themselves included.
void giveTo(const QString& path, uid_t owner) {
  ASSERT_EQ(::lchown(nameOf(path).constData(), owner, owner), 0) << path.toStdString();
  struct stat st {};
  ASSERT_EQ(::lstat(nameOf(path).constData(), &st), 0);
  if (!S_ISDIR(st.st_mode)) return;
  for (const QString& entry : QDir(path).entryList(kEveryEntry)) giveTo(path + u'/' + entry, owner);
}

// Runs the deletion of `folder` in a forked child, as nobody when this test runs as root. The child
// keeps only the standard descriptors. True when it ended normally.
bool deleteAsUser(const QString& folder) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close_range(3, ~0u, 0);
    if (!qv::test::becomeNobodyWhenRoot()) ::_exit(2);
    qv::flow::deleteFolderTree(folder);
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Case {
  const char* what;
  const char* folderSuffix;  // appended to the download folder's path
  bool folderIsLink;         // the download folder is a link to the user's folder
  bool readOnlyInside;       // a read-only folder inside holds links to the user's read-only things
  // The download folder is named "<program>/lnk/../TandorTemp" with lnk a link to "elsewhere/inner": the
  // system means "elsewhere/TandorTemp", and "<program>/TandorTemp" is another folder that stays.
  bool namedThroughLinkAndDotDot = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class DeleteFolderTree : public ::testing::TestWithParam<Case> {};

TEST_P(DeleteFolderTree, RemovesLinksAsLinksAndNeverChangesWhatTheyLeadTo) {
  const Case& c = GetParam();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString users = root.filePath(QStringLiteral("users-folder"));
  const QString programTemp = root.filePath(QStringLiteral("program/TandorTemp"));
  const QString temp = c.namedThroughLinkAndDotDot ? root.filePath(QStringLiteral("elsewhere/TandorTemp")) : programTemp;
  QString named = temp;

  // The user's things: a read-only file and a read-only folder with a file in it.
  ASSERT_TRUE(QDir().mkpath(users + QStringLiteral("/ro-folder")));
  ASSERT_TRUE(writeFile(users + QStringLiteral("/notes.txt"), "the user's notes\n"));
  ASSERT_TRUE(writeFile(users + QStringLiteral("/ro-folder/inside.txt"), "kept inside\n"));
  ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("program"))));
  if (c.namedThroughLinkAndDotDot) {
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("elsewhere/inner"))));
    ASSERT_EQ(::symlink(nameOf(root.filePath(QStringLiteral("elsewhere/inner"))).constData(),
                        nameOf(root.filePath(QStringLiteral("program/lnk"))).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(programTemp));
    ASSERT_TRUE(writeFile(programTemp + QStringLiteral("/other.7z"), "another folder's archive"));
    named = root.filePath(QStringLiteral("program/lnk/../TandorTemp"));
  }

  if (c.folderIsLink) {
    ASSERT_EQ(::symlink(nameOf(users).constData(), nameOf(temp).constData()), 0);
  } else {
    ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("/sub")));
    ASSERT_TRUE(writeFile(temp + QStringLiteral("/quorval_client.7z"), "the archive"));
    ASSERT_TRUE(writeFile(temp + QStringLiteral("/sub/part"), "a part"));
    ASSERT_EQ(::symlink(nameOf(users + QStringLiteral("/notes.txt")).constData(),
                        nameOf(temp + QStringLiteral("/file-link")).constData()), 0);
    ASSERT_EQ(::symlink(nameOf(users + QStringLiteral("/ro-folder")).constData(),
                        nameOf(temp + QStringLiteral("/sub/folder-link")).constData()), 0);
    ASSERT_EQ(::symlink("not-there", nameOf(temp + QStringLiteral("/dangling")).constData()), 0);
  }
  if (c.readOnlyInside) {
    const QString keep = temp + QStringLiteral("/keep");
    ASSERT_TRUE(QDir().mkpath(keep));
    ASSERT_EQ(::symlink(nameOf(users + QStringLiteral("/notes.txt")).constData(),
                        nameOf(keep + QStringLiteral("/notes-link")).constData()), 0);
    ASSERT_EQ(::symlink(nameOf(users + QStringLiteral("/ro-folder")).constData(),
                        nameOf(keep + QStringLiteral("/folder-link")).constData()), 0);
    ASSERT_EQ(::chmod(nameOf(keep).constData(), 0555), 0);
  }
  ASSERT_EQ(::chmod(nameOf(users + QStringLiteral("/notes.txt")).constData(), 0444), 0);
  ASSERT_EQ(::chmod(nameOf(users + QStringLiteral("/ro-folder/inside.txt")).constData(), 0444), 0);
  ASSERT_EQ(::chmod(nameOf(users + QStringLiteral("/ro-folder")).constData(), 0555), 0);
  if (::geteuid() == 0) giveTo(root.path(), kNobody);
  const auto usersBefore = snapshot(users);
  const auto programBefore = snapshot(root.filePath(QStringLiteral("program")));

  ASSERT_TRUE(deleteAsUser(named + QString::fromLatin1(c.folderSuffix)));

  EXPECT_EQ(snapshot(users), usersBefore) << c.what;
  if (c.namedThroughLinkAndDotDot) {
    EXPECT_EQ(snapshot(root.filePath(QStringLiteral("program"))), programBefore) << c.what;
  }
  if (c.folderIsLink) {
    EXPECT_FALSE(QFileInfo::exists(temp) || QFileInfo(temp).isSymLink()) << c.what << ": the link stays";
  } else if (c.readOnlyInside) {
    // The links in the read-only folder cannot go, so it and the download folder stay; the rest goes.
    const auto left = snapshot(temp);
    EXPECT_EQ(left.size(), 3u) << c.what;
    EXPECT_EQ(left.count("keep/notes-link"), 1u) << c.what;
    EXPECT_EQ(left.count("keep/folder-link"), 1u) << c.what;
  } else {
    EXPECT_FALSE(QFileInfo::exists(temp)) << c.what << ": the download folder stays";
  }

  // Let the temporary folder go whoever runs this.
  ::chmod(nameOf(temp + QStringLiteral("/keep")).constData(), 0755);
  ::chmod(nameOf(users + QStringLiteral("/ro-folder")).constData(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    DownloadFolder, DeleteFolderTree,
    ::testing::Values(Case{"a link in the folder's place", "", true, false},
                      Case{"a link in the folder's place, named with a trailing /", "/", true, false},
                      Case{"a link in the folder's place, named with /.", "/.", true, false},
                      Case{"links inside to a file, to a folder and to nothing", "", false, false},
                      Case{"a read-only folder inside holding links to read-only things", "", false, true},
                      Case{"named through a link and then ..", "", false, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
