#pragma once
// Stream objects handed to the 7-Zip library. Reference counts are atomic: the library
// calls in from several of its threads.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "extract_target.h"
#include "seven_zip_abi.h"

namespace qv {

// Owning pointer to a library interface (Release on reset).
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}  // takes over a reference
  ~ComPtr() { reset(); }
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void** out() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }

 private:
  T* p_ = nullptr;
};

// Atomic reference counting shared by every object handed to the library; the last
// Release deletes the most derived object (whose destructor stays private).
template <class Derived, class... Interfaces>
class RefCounted : public Interfaces... {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ~RefCounted() = default;

 private:
  std::atomic<uint32_t> refs_{0};
};

// Seekable input over the adapter's own copy of archive bytes.
class MemoryInStream final : public RefCounted<MemoryInStream, sz::IInStream> {
 public:
  explicit MemoryInStream(std::shared_ptr<const QByteArray> data) : data_(std::move(data)) {}
  sz::HRESULT QueryInterface(const sz::Guid& iid, void** out) override;
  sz::HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  sz::HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;

 private:
  friend class RefCounted<MemoryInStream, sz::IInStream>;
  ~MemoryInStream() = default;
  std::mutex mutex_;
  std::shared_ptr<const QByteArray> data_;
  uint64_t position_ = 0;
};

// Seekable input over an open archive file.
class FileInStream final : public RefCounted<FileInStream, sz::IInStream> {
 public:
  explicit FileInStream(UniqueFd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}
  sz::HRESULT QueryInterface(const sz::Guid& iid, void** out) override;
  sz::HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  sz::HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;

 private:
  friend class RefCounted<FileInStream, sz::IInStream>;
  ~FileInStream() = default;
  std::mutex mutex_;
  UniqueFd fd_;
  uint64_t size_;
  uint64_t position_ = 0;
};

// Where one extracted item goes: a file being written, or memory (a link's target text).
class ItemSink {
 public:
  ItemSink(UniqueFd fd, QString name, EntryMeta meta)
      : fd_(std::move(fd)), name_(std::move(name)), meta_(std::move(meta)) {}
  explicit ItemSink(QString name) : name_(std::move(name)) {}

  // False with `error` set when the disk refuses the bytes.
  bool write(const void* data, uint32_t size, QString* error);
  // Closes the file after giving it the recorded bits and time.
  void finish();
  QByteArray memory() const {
    std::lock_guard lock(mutex_);
    return memory_;
  }

 private:
  mutable std::mutex mutex_;
  UniqueFd fd_;
  QString name_;
  EntryMeta meta_;
  QByteArray memory_;
};

// Output stream of one item; write failures are reported to `onError`.
class ItemOutStream final : public RefCounted<ItemOutStream, sz::ISequentialOutStream> {
 public:
  using ErrorSink = std::function<void(const QString&)>;
  ItemOutStream(std::shared_ptr<ItemSink> sink, ErrorSink onError)
      : sink_(std::move(sink)), onError_(std::move(onError)) {}
  sz::HRESULT QueryInterface(const sz::Guid& iid, void** out) override;
  sz::HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;

 private:
  friend class RefCounted<ItemOutStream, sz::ISequentialOutStream>;
  ~ItemOutStream() = default;
  std::shared_ptr<ItemSink> sink_;
  ErrorSink onError_;
};

}  // namespace qv
