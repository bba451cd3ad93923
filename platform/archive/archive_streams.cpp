/*
 * Implements the stream callbacks the library calls: seekable reads over an in-memory copy of the
 * archive or over an open file descriptor, and per-item output that forwards bytes to an ItemSink.
 * Each input stream guards its position with its own mutex, so reads and seeks from different
 * library threads run one at a time. Both input streams share seekTo for position arithmetic, and
 * all three stream types share queryStream for interface lookup. A failed write reports its text
 * through the stream's error callback before the library receives kFail.
 */
#include "archive_streams.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// Answers the unknown interface and any listed id with `self`, adding a reference the caller must
// release. Any other id leaves *out null and returns kNoInterface.
template <class Self, class... Iids>
sz::HRESULT queryStream(Self* self, const sz::Guid& iid, void** out, Iids... accepted) {
  if (!out) return sz::kInvalidArg;
  *out = nullptr;
  if (iid == sz::kIidUnknown || ((iid == accepted) || ...)) {
    *out = self;
    self->AddRef();
    return sz::kOk;
  }
  return sz::kNoInterface;
}

// The target is the origin's base plus the offset. A position past the end is accepted, and reads
// there return 0 bytes. Only a negative target is refused, and it leaves the position unchanged.
// Example: size 100, kSeekEnd, offset -10 gives 90.
sz::HRESULT seekTo(uint64_t& position, uint64_t size, int64_t offset, uint32_t origin, uint64_t* newPosition) {
  int64_t base = 0;
  switch (origin) {
    case sz::kSeekSet: base = 0; break;
    case sz::kSeekCur: base = static_cast<int64_t>(position); break;
    case sz::kSeekEnd: base = static_cast<int64_t>(size); break;
    default: return sz::kInvalidArg;
  }
  const int64_t target = base + offset;
  if (target < 0) return sz::kNegativeSeek;
  position = static_cast<uint64_t>(target);
  if (newPosition) *newPosition = position;
  return sz::kOk;
}

}  // namespace

sz::HRESULT MemoryInStream::QueryInterface(const sz::Guid& iid, void** out) {
  return queryStream(static_cast<sz::IInStream*>(this), iid, out, sz::kIidSequentialInStream, sz::kIidInStream);
}

sz::HRESULT MemoryInStream::Read(void* data, uint32_t size, uint32_t* processed) {
  std::lock_guard lock(mutex_);
  const uint64_t length = static_cast<uint64_t>(data_->size());
  uint32_t n = 0;
  // Clamps the read to the bytes left. With length 10, position 8 and size 5, n is 2. At or past
  // the end n stays 0 and the call still succeeds, which signals end of data.
  if (position_ < length) n = static_cast<uint32_t>(std::min<uint64_t>(size, length - position_));
  if (n) std::memcpy(data, data_->constData() + position_, n);
  position_ += n;
  if (processed) *processed = n;
  return sz::kOk;
}

sz::HRESULT MemoryInStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  std::lock_guard lock(mutex_);
  return seekTo(position_, static_cast<uint64_t>(data_->size()), offset, origin, newPosition);
}

sz::HRESULT FileInStream::QueryInterface(const sz::Guid& iid, void** out) {
  return queryStream(static_cast<sz::IInStream*>(this), iid, out, sz::kIidSequentialInStream, sz::kIidInStream);
}

sz::HRESULT FileInStream::Read(void* data, uint32_t size, uint32_t* processed) {
  std::lock_guard lock(mutex_);
  if (processed) *processed = 0;
  ssize_t n;
  do {
    // pread reads at position_ without moving the descriptor's own offset, and an interrupted call
    // is retried.
    n = ::pread(fd_.get(), data, size, static_cast<off_t>(position_));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return sz::kFail;
  position_ += static_cast<uint64_t>(n);
  if (processed) *processed = static_cast<uint32_t>(n);
  return sz::kOk;
}

sz::HRESULT FileInStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  std::lock_guard lock(mutex_);
  return seekTo(position_, size_, offset, origin, newPosition);
}

bool ItemSink::write(const void* data, uint32_t size, QString* error) {
  std::lock_guard lock(mutex_);
  // A sink built by the name-only constructor has no descriptor, so its bytes collect in memory_
  // for later reading through memory().
  if (!fd_.valid()) {
    // A link's target is a path; anything longer is not one.
    constexpr qsizetype kMaxLinkTarget = 4096;
    if (memory_.size() + static_cast<qsizetype>(size) > kMaxLinkTarget) {
      *error = QStringLiteral("Unsafe symbolic link in archive, extraction refused: ") + name_;
      return false;
    }
    memory_.append(static_cast<const char*>(data), size);
    return true;
  }
  const char* p = static_cast<const char*>(data);
  // Loops because write may accept fewer bytes than asked for. A zero return sets no errno, so it
  // is reported as ENOSPC.
  while (size > 0) {
    const ssize_t n = ::write(fd_.get(), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = QStringLiteral("Cannot write ") + name_ + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
      return false;
    }
    p += n;
    size -= static_cast<uint32_t>(n);
  }
  return true;
}

void ItemSink::finish() {
  std::lock_guard lock(mutex_);
  // A memory sink has nothing to close. A second call does nothing because fd_ has been reset.
  if (!fd_.valid()) return;
  ExtractTarget::applyFileMeta(fd_.get(), meta_);
  fd_.reset();
}

sz::HRESULT ItemOutStream::QueryInterface(const sz::Guid& iid, void** out) {
  return queryStream(static_cast<sz::ISequentialOutStream*>(this), iid, out, sz::kIidSequentialOutStream);
}

sz::HRESULT ItemOutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  QString error;
  // processed stays 0 on failure, and the message goes to onError_ because the library itself only
  // sees kFail.
  if (!sink_->write(data, size, &error)) {
    onError_(error);
    return sz::kFail;
  }
  if (processed) *processed = size;
  return sz::kOk;
}

}  // namespace qv
