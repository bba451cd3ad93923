#include "process_control.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <QFile>
#include <QProcess>

#include "child_spawn.h"
#include "text_util.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

QString fileNamePart(const QByteArray& path) {
  return QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
}

// The executable's file name: from the exe link when it can be read, else (another user's
// process) from the first word of its command line. Kernel threads and zombies have neither.
QString processExeName(const char* pidDir) {
  const QByteArray base = QByteArray("/proc/") + pidDir;
  char buf[4096];
  const ssize_t n = readlink((base + "/exe").constData(), buf, sizeof buf);
  if (n > 0) {
    QByteArray target(buf, n);
    if (target.endsWith(" (deleted)")) target.chop(10);
    return fileNamePart(target);
  }
  QFile cmdline(QString::fromLatin1(base + "/cmdline"));
  if (cmdline.open(QIODevice::ReadOnly)) {
    const QByteArray argv0 = cmdline.read(4096).split('\0').value(0);
    if (!argv0.isEmpty()) return fileNamePart(argv0);
  }
  return {};
}

bool isPidName(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

}  // namespace

void endProgram() {
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips the leak check an address-sanitized program runs at exit, and the program
  // usually ends here: check now (what the stacks and globals still reach is no leak).
  __lsan_do_leak_check();
#endif
  _exit(0);
}

int32_t launchProgram(const QString& programPath, const QString& commandLine, const QString& workingFolder) {
  qv::SpawnRequest request;
  request.program = programPath;
  request.arguments = QProcess::splitCommand(commandLine);
  request.workingFolder =
      workingFolder.isEmpty() ? programPath.left(programPath.lastIndexOf(u'/') + 1) : workingFolder;
  const pid_t pid = qv::spawnChild(request);
  if (pid <= 0) return 0;
  if (!qv::waitChildFor(pid, 1000)) qv::reapInBackground(pid);
  return static_cast<int32_t>(pid);
}

int32_t findProcessIdByName(const QString& exeName) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return -1;
  int32_t found = 0;
  long lowest = 0;
  // /proc lists in no promised order; the lowest id is the stable choice among equals.
  while (dirent* entry = readdir(proc.get())) {
    if (!isPidName(entry->d_name)) continue;
    const long pid = strtol(entry->d_name, nullptr, 10);
    if (found != 0 && pid >= lowest) continue;
    const QString name = processExeName(entry->d_name);
    if (name.isEmpty() || !qv::equalsNoCase(name, exeName)) continue;
    found = static_cast<int32_t>(pid);
    lowest = pid;
  }
  return found;
}

int32_t killProcessByName(const QString& exeName) {
  const int32_t pid = findProcessIdByName(exeName);
  if (pid <= 0) return 0;
  return kill(static_cast<pid_t>(pid), SIGKILL) == 0 ? 1 : 0;
}
