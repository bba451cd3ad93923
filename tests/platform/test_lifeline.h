#pragma once
// A program a test starts must end with the test however the test ends (a failed check, an abort,
// a crash, a kill), or it stays blocked for ever and, holding the test's output, keeps the test
// runner reading until its time limit. The test holds a FIFO open for reading and writing for its
// whole life, and the program waits on the FIFO for a line: while the test lives, until the test
// hands one over; once the test process is gone no writer is left, the program reads the end of
// the file and ends at once. Such a program also lets go of the test's output first thing
// (`exec >/dev/null 2>&1`).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "complete_file.h"

class Lifeline {
 public:
  // Makes the FIFO at `path`, in a folder of the test's own. Opening a FIFO for reading and
  // writing never blocks; close-on-exec keeps it out of every program the test starts.
  explicit Lifeline(const QString& path) : path_(path) {
    const QByteArray name = QFile::encodeName(path);
    if (mkfifo(name.constData(), 0600) == 0) fd_ = open(name.constData(), O_RDWR | O_CLOEXEC);
  }
  ~Lifeline() {
    if (fd_ >= 0) close(fd_);
  }
  Lifeline(const Lifeline&) = delete;
  Lifeline& operator=(const Lifeline&) = delete;

  bool ok() const { return fd_ >= 0; }
  const QString& path() const { return path_; }

  // Hands `line` to the waiting program, once, and waits until it says it took it: the write alone
  // succeeds whether or not anyone reads. False when the program did not take it in time.
  bool release(const QByteArray& line, int timeoutMs = 20000) {
    const QByteArray bytes = line + '\n';
    if (fd_ < 0 || write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()) return false;
    return readCompleteFile(path_ + QStringLiteral(".took"), timeoutMs) == bytes;
  }

  // Shell lines for the program's side: wait for the line into variable `var`, ending at once (code
  // 1) when the test is gone. `path` is a quoted shell word giving the FIFO's path, e.g. "\"$2\"".
  // The read end is opened through a read-write one of its own, dropped right after, so the open
  // does not block even when the test is already gone.
  static QByteArray awaitLines(const QByteArray& path, const QByteArray& var) {
    return "exec 3<>" + path + " 4<" + path + " 3>&-\n" + "read " + var + " <&4 || exit 1\n" +
           "printf '%s\\n' \"$" + var + "\" > " + path + ".took.part\n" +
           "mv " + path + ".took.part " + path + ".took\n";
  }

 private:
  QString path_;
  int fd_ = -1;
};
