#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

bool OutputFile::open(const QString& path, bool keepContent) {
  close();
  const QByteArray native = QFile::encodeName(path);
  // Never through a link: the download writes only the file it names.
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (keepContent ? 0 : O_TRUNC);
  fd_ = ::open(native.constData(), flags, 0644);
  owns_ = true;
  lastError_ = fd_ < 0 ? errno : 0;
  return fd_ >= 0;
}

bool OutputFile::seekToEnd() { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_END) >= 0; }

int64_t OutputFile::write(const char* data, int64_t size) {
  if (fd_ < 0 || size <= 0) return 0;
  // A write that reaches a size limit or a full disk stores what fits and reports the
  // reason only on the next call: go on until all is written or a call fails.
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      lastError_ = n < 0 ? errno : EIO;
      break;
    }
    done += n;
  }
  return done;
}

bool OutputFile::truncateToStart() {
  return fd_ >= 0 && ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

int64_t OutputFile::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

void OutputFile::close() {
  if (fd_ >= 0 && owns_) ::close(fd_);
  fd_ = -1;
}
