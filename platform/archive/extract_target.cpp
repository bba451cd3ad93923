/*
 * Carries out one extraction into a target folder that is held open as a descriptor. prepare opens
 * the root, entry paths are cleaned into components, and files and folders are reached by walking
 * down from the root with openat and O_NOFOLLOW, so no symbolic link along the way is followed.
 * Folders and links are only recorded while entries are written. finish must come last: it makes
 * the links, resolves each one through the links on disk, removes every link it made if any check
 * fails, and then applies folder metadata, deepest folders first.
 */
#include "extract_target.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>

namespace qv {

namespace {

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QString unsafePath(const QString& stored) {
  return QStringLiteral("Unsafe path in archive, extraction refused: ") + stored;
}

QString unsafeLink(const QString& path, const QString& target) {
  return QStringLiteral("Unsafe symbolic link in archive, extraction refused: ") + path +
         QStringLiteral(" -> ") + target;
}

QByteArray nameBytes(const QString& part) { return QFile::encodeName(part); }

// Caps how many links are followed while resolving one link, so a cycle of links ends in a refusal
// instead of an endless loop.
constexpr int kMaxLinkHops = 40;

}  // namespace

UniqueFd::~UniqueFd() { reset(); }

// Closes this object's descriptor and takes over o's. A self-move is skipped so the descriptor is
// not closed under itself.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Each call starts fresh: folders and links pending from an earlier extraction are dropped before
// the folder is created and opened as the root that all later operations are relative to.
bool ExtractTarget::prepare(const QString& folder, QString* error) {
  folder_ = folder;
  dirs_.clear();
  links_.clear();
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    *error = QStringLiteral("Cannot create the target folder: ") + folder;
    return false;
  }
  root_.reset(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_.valid()) {
    *error = QStringLiteral("Cannot open the target folder ") + folder + QStringLiteral(": ") + systemError(errno);
    return false;
  }
  return true;
}

bool ExtractTarget::cleanEntryPath(const QString& stored, QStringList* parts, QString* error) {
  parts->clear();
  QString path = stored;
  // Backslashes become separators first, so "a\..\b" is refused just like "a/../b", and "x/./y//z"
  // yields x, y, z.
  path.replace(u'\\', u'/');
  if (path.startsWith(u'/')) {
    *error = unsafePath(stored);
    return false;
  }
  for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
    if (part == u"."_qs) continue;
    if (part == u".."_qs) {
      *error = unsafePath(stored);
      return false;
    }
    parts->append(part);
  }
  return true;
}

// Walks the first `count` components starting from a duplicate of the root, one openat per level.
// Because of O_NOFOLLOW, a symbolic link anywhere in the chain makes the walk fail instead of
// leading elsewhere. A count of 0 returns the duplicated root itself.
UniqueFd ExtractTarget::openFolder(const QStringList& parts, qsizetype count, bool create, QString* error) {
  UniqueFd current(::dup(root_.get()));
  for (qsizetype i = 0; i < count && current.valid(); ++i) {
    const QByteArray name = nameBytes(parts[i]);
    int fd = ::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is accepted and the name is opened again. If the existing name is not a folder, the
      // second openat fails and the failure is reported below.
      if (::mkdirat(current.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
        *error = QStringLiteral("Cannot create folder ") + parts.mid(0, i + 1).join(u'/') + QStringLiteral(": ") +
                 systemError(errno);
        return {};
      }
      fd = ::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      *error = QStringLiteral("Cannot open folder ") + parts.mid(0, i + 1).join(u'/') + QStringLiteral(": ") +
               systemError(errno);
      return {};
    }
    current.reset(fd);
  }
  return current;
}

UniqueFd ExtractTarget::createFile(const QStringList& parts, QString* error) {
  if (parts.isEmpty()) {
    *error = QStringLiteral("Cannot create a file without a name");
    return {};
  }
  UniqueFd dir = openFolder(parts, parts.size() - 1, true, error);
  if (!dir.valid()) return {};
  const QByteArray name = nameBytes(parts.last());
  // A symbolic link already standing at the name is removed first, so the write never goes through
  // it.
  struct stat st;
  if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    ::unlinkat(dir.get(), name.constData(), 0);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd file(::openat(dir.get(), name.constData(), kFlags, 0666));
  // On EACCES the old file is unlinked and created anew, which succeeds when the folder is
  // writable even though the file is not.
  if (!file.valid() && errno == EACCES && ::unlinkat(dir.get(), name.constData(), 0) == 0)
    file.reset(::openat(dir.get(), name.constData(), kFlags, 0666));  // a read-only file of an earlier install
  if (!file.valid())
    *error = QStringLiteral("Cannot create file ") + parts.join(u'/') + QStringLiteral(": ") + systemError(errno);
  return file;
}

void ExtractTarget::applyFileMeta(int fd, const EntryMeta& meta) {
  // Only the 0777 bits are applied, so setuid, setgid and sticky bits from the archive are
  // dropped. UTIME_OMIT leaves the access time as it is.
  if (meta.mode) ::fchmod(fd, *meta.mode & 0777);
  if (meta.modified) {
    timespec times[2] = {{0, UTIME_OMIT}, *meta.modified};
    ::futimens(fd, times);
  }
}

bool ExtractTarget::makeDirectory(const QStringList& parts, const EntryMeta& meta, QString* error) {
  // Empty parts stand for the root itself. The root is opened but not queued, so the target
  // folder's own bits and time are never changed.
  UniqueFd dir = openFolder(parts, parts.size(), true, error);
  if (!dir.valid()) return false;
  // Bits and times of folders are applied last: writing their files would change them.
  if (!parts.isEmpty()) dirs_.push_back({parts, meta});
  return true;
}

bool ExtractTarget::addSymlink(const QStringList& parts, const QString& linkTarget, QString* error) {
  const QString shown = parts.join(u'/');
  if (parts.isEmpty() || linkTarget.isEmpty() || linkTarget.startsWith(u'/')) {
    *error = unsafeLink(shown, linkTarget);
    return false;
  }
  // depth counts levels below the root, starting at the link's folder. For a/b/l -> ../../x, depth
  // goes 2, 1, 0, then 1 for x, so the link is accepted; ../../../x reaches -1 and is refused. The
  // check is textual only, and finish checks again through the real links.
  qsizetype depth = parts.size() - 1;
  for (const QString& part : linkTarget.split(u'/', Qt::SkipEmptyParts)) {
    if (part == u"."_qs) continue;
    depth += part == u".."_qs ? -1 : 1;
    if (depth < 0) {
      *error = unsafeLink(shown, linkTarget);
      return false;
    }
  }
  links_.push_back({parts, linkTarget});
  return true;
}

// Follows the link the way the kernel will, through the links already made, and tells
// whether every step stays below the root. Missing parts are taken as written.
bool ExtractTarget::resolvesInside(const QStringList& linkParts, const QString& linkTarget) const {
  // current is the resolved path from the root, and pending holds the components still to consume,
  // starting with the link's folder and then its target. A component that is a link on disk is
  // replaced by its own target, placed before the remaining components and read relative to the
  // link's folder.
  QStringList pending = linkParts.mid(0, linkParts.size() - 1) + linkTarget.split(u'/', Qt::SkipEmptyParts);
  QStringList current;
  int hops = 0;
  while (!pending.isEmpty()) {
    const QString part = pending.takeFirst();
    if (part == u"."_qs) continue;
    if (part == u".."_qs) {
      if (current.isEmpty()) return false;
      current.removeLast();
      continue;
    }
    current.append(part);
    const QByteArray path = nameBytes(current.join(u'/'));
    struct stat st;
    // Names that are missing or are not links stay as written.
    if (::fstatat(root_.get(), path.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (++hops > kMaxLinkHops) return false;
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlinkat(root_.get(), path.constData(), target.data(), target.size());
    // A result that fills the whole buffer may be truncated, so it is refused.
    if (n <= 0 || n >= target.size()) return false;
    target.truncate(n);
    if (target.startsWith('/')) return false;
    current.removeLast();
    pending = QFile::decodeName(target).split(u'/', Qt::SkipEmptyParts) + pending;
  }
  return true;
}

bool ExtractTarget::finish(QString* error) {
  // Holds pointers into links_, which finish never modifies, so the pointers stay valid.
  std::vector<const PendingLink*> made;
  auto removeMade = [&] {
    for (const PendingLink* link : made) {
      QString ignored;
      UniqueFd dir = openFolder(link->parts, link->parts.size() - 1, false, &ignored);
      if (dir.valid()) ::unlinkat(dir.get(), nameBytes(link->parts.last()).constData(), 0);
    }
  };
  for (const PendingLink& link : links_) {
    UniqueFd dir = openFolder(link.parts, link.parts.size() - 1, true, error);
    if (!dir.valid()) {
      removeMade();
      return false;
    }
    const QByteArray name = nameBytes(link.parts.last());
    struct stat st;
    // Any non-folder at the name, such as a file or an earlier link, is removed. A folder is left
    // in place, and symlinkat then fails.
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      ::unlinkat(dir.get(), name.constData(), 0);
    if (::symlinkat(QFile::encodeName(link.target).constData(), dir.get(), name.constData()) != 0) {
      *error = QStringLiteral("Cannot create symbolic link ") + link.parts.join(u'/') + QStringLiteral(": ") +
               systemError(errno);
      removeMade();
      return false;
    }
    made.push_back(&link);
  }
  // Links can point through one another; only the finished set shows where they lead.
  for (const PendingLink& link : links_) {
    if (!resolvesInside(link.parts, link.target)) {
      *error = unsafeLink(link.parts.join(u'/'), link.target);
      removeMade();
      return false;
    }
  }
  // Deepest folders come first, because applying a parent's bits first could take away the search
  // permission needed to open its children. The stable sort keeps archive order among folders of
  // equal depth.
  std::stable_sort(dirs_.begin(), dirs_.end(),
                   [](const PendingDir& a, const PendingDir& b) { return a.parts.size() > b.parts.size(); });
  for (const PendingDir& d : dirs_) {
    QString ignored;
    // Folders that can no longer be opened are skipped without an error.
    UniqueFd dir = openFolder(d.parts, d.parts.size(), false, &ignored);
    if (dir.valid()) applyFileMeta(dir.get(), d.meta);
  }
  return true;
}

}  // namespace qv
