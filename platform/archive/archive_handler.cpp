/*
 * Opens an archive from a file or from memory through the 7-Zip library, choosing candidate
 * formats by their signatures, and extracts it into a folder through ExtractTarget. Extraction
 * first reads and checks every entry's path and kind, then runs the library's Extract on a worker
 * thread. Meanwhile the calling thread delivers progress through ProgressRelay. The library
 * callbacks share an ExtractSession guarded by its mutex. The first refusal, cancellation, missing
 * password, entry error or library failure, in that precedence, becomes lastError_. A close()
 * during extraction only flags the archive, and ExtractingScope releases it afterwards.
 */
#include "archive_handler.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "archive_streams.h"
#include "extract_target.h"
#include "seven_zip_library.h"

using namespace qv;

namespace {

constexpr uint32_t kAttribUnixExtension = 0x8000;  // high 16 bits of the attributes hold st_mode
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns since 1601
// Only the first 64 KiB are read for signature matching; a signature lying beyond that window
// never matches.
constexpr qsizetype kSignatureWindow = 1 << 16;

const QString kOk = QStringLiteral("OK");
const QString kNotOpen = QStringLiteral("未打开压缩文件.");
const QString kCancelled = QStringLiteral("Operation cancelled");
const QString kPasswordNeeded = QStringLiteral("A password is required for this archive");

// Other codes are shown as eight hex digits, e.g. 0x80004005 gives "Extraction failed (error
// 80004005)".
QString hresultText(sz::HRESULT hr) {
  if (hr == sz::kAbort) return kCancelled;
  if (hr == sz::kOutOfMemory) return QStringLiteral("Not enough memory");
  return QStringLiteral("Extraction failed (error 0x%1)").arg(static_cast<uint32_t>(hr), 8, 16, QLatin1Char('0'));
}

// In an encrypted entry, a data or CRC error is worded as a possible wrong password, because the
// library reports both the same way.
QString operationResultText(int32_t result, bool encrypted, const QString& name) {
  switch (result) {
    case sz::kResWrongPassword: return QStringLiteral("Wrong password: ") + name;
    case sz::kResUnsupportedMethod: return QStringLiteral("Unsupported compression method: ") + name;
    case sz::kResDataError:
    case sz::kResCrcError:
      if (encrypted) return QStringLiteral("Wrong password or damaged data in encrypted entry: ") + name;
      return (result == sz::kResCrcError ? QStringLiteral("CRC error: ") : QStringLiteral("Data error: ")) + name;
    case sz::kResUnavailable: return QStringLiteral("Data unavailable: ") + name;
    case sz::kResUnexpectedEnd: return QStringLiteral("Unexpected end of archive data: ") + name;
    case sz::kResDataAfterEnd: return QStringLiteral("There is data after the end of the payload: ") + name;
    case sz::kResIsNotArc: return QStringLiteral("The data is not an archive: ") + name;
    case sz::kResHeadersError: return QStringLiteral("Archive headers error: ") + name;
    default: return QStringLiteral("Extraction error %1: ").arg(result) + name;
  }
}

// Carries progress reports from the library's threads to the thread that waits in serve(),
// in order. The library's threads never wait for a handler (that would stall the decoder on
// every report); once a handler answers non-zero, later reports are dropped and post()
// returns that answer, which stops the extraction at the library's next report.
class ProgressRelay {
 public:
  struct Report {
    QString file;
    int32_t percent;
    int64_t total;
    int64_t done;
    int32_t ratio;
  };
  using Deliver = std::function<int32_t(const Report&)>;

  // Called on library threads and holds the mutex only briefly; returns 0 while no handler has
  // answered non-zero, afterwards that stored answer.
  int32_t post(Report report) {
    std::lock_guard lock(mutex_);
    if (stop_ != 0) return stop_;
    queue_.push_back(std::move(report));
    changed_.notify_one();
    return 0;
  }

  // Delivers reports until finish() was called and the queue is empty.
  void serve(const Deliver& deliver) {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty() || done_; });
      while (!queue_.empty()) {
        const Report report = std::move(queue_.front());
        queue_.pop_front();
        // The lock is released while the handler runs, so library threads can keep posting reports
        // without waiting for it.
        lock.unlock();
        int32_t result = 1;  // a handler that throws stops the extraction
        try {
          result = deliver(report);
        } catch (...) {
        }
        lock.lock();
        // Once a report is refused, the pending ones are dropped and post() refuses every later
        // one.
        if (result != 0) {
          stop_ = result;
          queue_.clear();
        }
      }
      // done_ is checked only after draining, so reports posted before finish() are still
      // delivered.
      if (done_) return;
    }
  }

  void finish() {
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  bool stopped() {
    std::lock_guard lock(mutex_);
    return stop_ != 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Report> queue_;
  bool done_ = false;
  int32_t stop_ = 0;
};

// Any type other than a boolean counts as false.
bool variantBool(const sz::PropVariant& v) { return v.vt == sz::kVtBool && v.boolVal != 0; }

// Widens the smaller unsigned types; signed or 64-bit values give no value.
std::optional<uint32_t> variantU32(const sz::PropVariant& v) {
  if (v.vt == sz::kVtUi4) return v.ui4;
  if (v.vt == sz::kVtUi2) return v.ui2;
  if (v.vt == sz::kVtUi1) return v.ui1;
  return std::nullopt;
}

std::optional<timespec> variantTime(const sz::PropVariant& v) {
  if (v.vt != sz::kVtFileTime) return std::nullopt;
  const uint64_t ticks = (static_cast<uint64_t>(v.fileTime.high) << 32) | v.fileTime.low;
  // A zero FILETIME means no time was stored.
  if (ticks == 0) return std::nullopt;
  const int64_t sinceEpoch = static_cast<int64_t>(ticks - kFileTimeUnixEpoch);
  int64_t seconds = sinceEpoch / 10000000;
  int64_t rest = sinceEpoch % 10000000;
  // Floor division for times before 1970: sinceEpoch -5 first gives 0 s and -5, then becomes -1 s
  // plus 9999995 ticks, i.e. 999999500 ns.
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

struct ItemInfo {
  QString name;  // stored path, as reported in progress and messages
  // Path components produced by ExtractTarget::cleanEntryPath; empty only for a directory entry.
  QStringList parts;
  bool isDir = false;
  bool isLink = false;
  bool encrypted = false;
  QString linkTarget;  // from the archive's link property (tar-like formats)
  EntryMeta meta;
};

// What one extractTo call shares with the library's callbacks.
struct ExtractSession {
  ArchiveHandler* handler = nullptr;
  const SevenZipLibrary* lib = nullptr;
  QString password;
  ExtractTarget target;
  std::vector<ItemInfo> items;

  std::mutex mutex;
  // Set by refuse() or refuseLocked(); only the first reason is kept.
  QString refusal;    // unsafe entry or a write error: stops the extraction
  QString itemError;  // first entry the library could not decode
  bool cancelled = false;
  bool passwordMissing = false;
  // Entry whose result SetOperationResult receives next; sink is its open output, if any.
  const ItemInfo* current = nullptr;
  std::shared_ptr<ItemSink> sink;

  void refuse(const QString& why) {
    std::lock_guard lock(mutex);
    if (refusal.isEmpty()) refusal = why;
  }
};

// Supplies the password while a format tries to open the archive and records whether one was asked
// for. openUnguarded uses that record to stop trying other formats.
class OpenCallback final
    : public RefCounted<OpenCallback, sz::IArchiveOpenCallback, sz::ICryptoGetTextPassword> {
 public:
  OpenCallback(const SevenZipLibrary& lib, QString password) : lib_(lib), password_(std::move(password)) {}
  // Unknown and open-callback requests both get the IArchiveOpenCallback pointer; a successful
  // query adds a reference for the caller.
  sz::HRESULT QueryInterface(const sz::Guid& iid, void** out) override {
    if (!out) return sz::kInvalidArg;
    *out = nullptr;
    if (iid == sz::kIidUnknown || iid == sz::kIidArchiveOpenCallback)
      *out = static_cast<sz::IArchiveOpenCallback*>(this);
    else if (iid == sz::kIidCryptoGetTextPassword)
      *out = static_cast<sz::ICryptoGetTextPassword*>(this);
    else
      return sz::kNoInterface;
    AddRef();
    return sz::kOk;
  }
  sz::HRESULT SetTotal(const uint64_t*, const uint64_t*) override { return sz::kOk; }
  sz::HRESULT SetCompleted(const uint64_t*, const uint64_t*) override { return sz::kOk; }
  sz::HRESULT CryptoGetTextPassword(sz::BSTR* password) override {
    asked_ = true;
    if (!password) return sz::kInvalidArg;
    *password = nullptr;
    // Without a password the open is aborted; passwordAsked() then tells the caller why.
    if (password_.isEmpty()) return sz::kAbort;
    *password = lib_.allocString(password_);
    return *password ? sz::kOk : sz::kOutOfMemory;
  }
  bool passwordAsked() const { return asked_; }

 private:
  friend class RefCounted<OpenCallback, sz::IArchiveOpenCallback, sz::ICryptoGetTextPassword>;
  // Private destructor: only the reference count's release deletes the object.
  ~OpenCallback() = default;
  const SevenZipLibrary& lib_;
  QString password_;
  std::atomic<bool> asked_{false};
};

using ExtractCallbackBase = RefCounted<class ExtractCallback, sz::IArchiveExtractCallback,
                                       sz::ICryptoGetTextPassword, sz::ICompressProgressInfo>;

// Library-side callback of one extraction: creates directories, links and files through the
// session's target and hands out output streams. It forwards progress to the handler and records
// per-entry results.
class ExtractCallback final : public ExtractCallbackBase {
 public:
  explicit ExtractCallback(ExtractSession& session) : s_(session) {}
  sz::HRESULT QueryInterface(const sz::Guid& iid, void** out) override {
    if (!out) return sz::kInvalidArg;
    *out = nullptr;
    // Progress requests are answered with the IArchiveExtractCallback pointer.
    if (iid == sz::kIidUnknown || iid == sz::kIidArchiveExtractCallback || iid == sz::kIidProgress)
      *out = static_cast<sz::IArchiveExtractCallback*>(this);
    else if (iid == sz::kIidCryptoGetTextPassword)
      *out = static_cast<sz::ICryptoGetTextPassword*>(this);
    else if (iid == sz::kIidCompressProgressInfo)
      *out = static_cast<sz::ICompressProgressInfo*>(this);
    else
      return sz::kNoInterface;
    AddRef();
    return sz::kOk;
  }

  sz::HRESULT SetTotal(uint64_t total) override {
    s_.handler->reportTotal(total);
    return sz::kOk;
  }
  sz::HRESULT SetCompleted(const uint64_t* completed) override {
    if (!completed) return sz::kOk;
    // A non-zero answer from the handler marks the session cancelled and aborts the library.
    if (s_.handler->reportProgress(*completed) != 0) {
      std::lock_guard lock(s_.mutex);
      s_.cancelled = true;
      return sz::kAbort;
    }
    return sz::kOk;
  }
  sz::HRESULT SetRatioInfo(const uint64_t* inSize, const uint64_t* outSize) override {
    if (inSize && outSize) s_.handler->reportRatio(*inSize, *outSize);
    return sz::kOk;
  }

  sz::HRESULT GetStream(uint32_t index, sz::ISequentialOutStream** out, int32_t askMode) override {
    if (!out) return sz::kInvalidArg;
    *out = nullptr;
    // An index outside the listed entries gets no stream.
    if (index >= s_.items.size()) return sz::kOk;
    const ItemInfo& item = s_.items[index];
    std::unique_lock lock(s_.mutex);
    // After a refusal, every later entry aborts the extraction.
    if (!s_.refusal.isEmpty()) return sz::kAbort;
    // Entries the library cannot decode are announced in test mode; their result still counts.
    s_.current = &item;
    s_.sink.reset();
    // In test or skip mode only the current entry is recorded, so SetOperationResult can still
    // report its failure; no stream is given.
    if (askMode != sz::kAskExtract) return sz::kOk;
    // The session mutex is released while reportFile takes the handler's own file mutex, so the
    // two locks are never held together.
    lock.unlock();
    s_.handler->reportFile(item.name);
    lock.lock();
    QString error;
    if (item.isDir) {
      if (!s_.target.makeDirectory(item.parts, item.meta, &error)) return refuseLocked(error);
      return sz::kOk;
    }
    // A link whose target is known from the property is created at once and needs no stream.
    if (item.isLink && !item.linkTarget.isEmpty()) {
      if (!s_.target.addSymlink(item.parts, item.linkTarget, &error)) return refuseLocked(error);
      return sz::kOk;
    }
    // A link without a target property carries its target as content, which the sink collects in
    // memory; SetOperationResult then creates the link.
    if (item.isLink) {
      s_.sink = std::make_shared<ItemSink>(item.name);
    } else {
      UniqueFd fd = s_.target.createFile(item.parts, &error);
      if (!fd.valid()) return refuseLocked(error);
      s_.sink = std::make_shared<ItemSink>(std::move(fd), item.name, item.meta);
    }
    // The stream reports write errors through refuse(), which takes the session mutex itself,
    // because writes happen outside this lock.
    auto* stream = new ItemOutStream(s_.sink, [session = &s_](const QString& why) { session->refuse(why); });
    stream->AddRef();
    *out = stream;
    return sz::kOk;
  }

  sz::HRESULT PrepareOperation(int32_t) override { return sz::kOk; }

  sz::HRESULT SetOperationResult(int32_t result) override {
    std::lock_guard lock(s_.mutex);
    const ItemInfo* item = s_.current;
    // The sink is taken out of the session so it is finished once, whatever the result.
    std::shared_ptr<ItemSink> sink = std::move(s_.sink);
    s_.current = nullptr;
    if (sink) sink->finish();
    if (!item) return sz::kOk;
    // Only the first failing entry is recorded; returning OK lets the library continue, and
    // extractUnguarded reports the error when it ends.
    if (result != sz::kResOk) {
      if (s_.itemError.isEmpty()) s_.itemError = operationResultText(result, item->encrypted, item->name);
      return sz::kOk;
    }
    if (item->isLink && sink) {
      QString error;
      // The collected content is read as the UTF-8 link target.
      if (!s_.target.addSymlink(item->parts, QString::fromUtf8(sink->memory()), &error)) return refuseLocked(error);
    }
    return sz::kOk;
  }

  sz::HRESULT CryptoGetTextPassword(sz::BSTR* password) override {
    if (!password) return sz::kInvalidArg;
    *password = nullptr;
    // An encrypted entry without a password aborts and is reported as a missing password.
    if (s_.password.isEmpty()) {
      std::lock_guard lock(s_.mutex);
      s_.passwordMissing = true;
      return sz::kAbort;
    }
    *password = s_.lib->allocString(s_.password);
    return *password ? sz::kOk : sz::kOutOfMemory;
  }

 private:
  friend ExtractCallbackBase;
  ~ExtractCallback() = default;
  // Caller must already hold s_.mutex.
  sz::HRESULT refuseLocked(const QString& why) {
    if (s_.refusal.isEmpty()) s_.refusal = why;
    return sz::kAbort;
  }
  ExtractSession& s_;
};

struct Format {
  QString name;
  sz::Guid classId{};
  QList<QByteArray> signatures;
  uint32_t signatureOffset = 0;
};

// Formats whose class id is missing or not 16 bytes are skipped; name, signatures and offset are
// optional.
std::vector<Format> listFormats(const SevenZipLibrary& lib) {
  std::vector<Format> formats;
  uint32_t count = 0;
  if (lib.getNumberOfFormats(&count) != sz::kOk) return formats;
  for (uint32_t i = 0; i < count; ++i) {
    Format f;
    {
      LibraryVariant v(lib);
      if (lib.getHandlerProperty2(i, sz::kHandlerClassId, &v.value) != sz::kOk || v.value.vt != sz::kVtBstr) continue;
      const QByteArray id = lib.bstrBytes(v.value.bstr);
      if (id.size() != sizeof(sz::Guid)) continue;
      std::memcpy(&f.classId, id.constData(), sizeof(sz::Guid));
    }
    {
      LibraryVariant v(lib);
      if (lib.getHandlerProperty2(i, sz::kHandlerName, &v.value) == sz::kOk && v.value.vt == sz::kVtBstr)
        f.name = lib.bstrText(v.value.bstr);
    }
    {
      LibraryVariant v(lib);
      if (lib.getHandlerProperty2(i, sz::kHandlerSignature, &v.value) == sz::kOk && v.value.vt == sz::kVtBstr) {
        const QByteArray sig = lib.bstrBytes(v.value.bstr);
        if (!sig.isEmpty()) f.signatures.append(sig);
      }
    }
    {
      // A run of (length byte, signature bytes).
      LibraryVariant v(lib);
      if (lib.getHandlerProperty2(i, sz::kHandlerMultiSignature, &v.value) == sz::kOk && v.value.vt == sz::kVtBstr) {
        const QByteArray all = lib.bstrBytes(v.value.bstr);
        // Example: bytes 02 'P' 'K' 03 'a' 'b' 'c' give "PK" and "abc"; a zero length or a length
        // running past the end stops the parse.
        for (qsizetype pos = 0; pos < all.size();) {
          const auto len = static_cast<uint8_t>(all[pos]);
          if (len == 0 || pos + 1 + len > all.size()) break;
          f.signatures.append(all.mid(pos + 1, len));
          pos += 1 + len;
        }
      }
    }
    {
      LibraryVariant v(lib);
      if (lib.getHandlerProperty2(i, sz::kHandlerSignatureOffset, &v.value) == sz::kOk)
        f.signatureOffset = variantU32(v.value).value_or(0);
    }
    formats.push_back(std::move(f));
  }
  return formats;
}

// The head must reach offset plus signature length: with offset 4 and a 3-byte signature, a head
// under 7 bytes never matches.
bool signatureMatches(const Format& f, const QByteArray& head) {
  for (const QByteArray& sig : f.signatures)
    if (head.size() >= f.signatureOffset + sig.size() &&
        QByteArrayView(head).sliced(f.signatureOffset, sig.size()) == sig)
      return true;
  return false;
}

// Reads from the start until the window is full, a read fails or returns nothing; for small files
// the result is shorter than the window.
QByteArray readHead(sz::IInStream* stream) {
  QByteArray head(kSignatureWindow, '\0');
  qsizetype filled = 0;
  stream->Seek(0, sz::kSeekSet, nullptr);
  while (filled < head.size()) {
    uint32_t n = 0;
    if (stream->Read(head.data() + filled, static_cast<uint32_t>(head.size() - filled), &n) != sz::kOk || n == 0)
      break;
    filled += n;
  }
  head.truncate(filled);
  return head;
}

// Best effort: a handler that lacks the setting or refuses the value decodes with its default.
void applyDecoderThreads(sz::IInArchive* archive, uint32_t threads) {
  // Zero keeps the decoder's own thread setting.
  if (threads == 0) return;
  ComPtr<sz::ISetProperties> settings;
  if (archive->QueryInterface(sz::kIidSetProperties, settings.out()) != sz::kOk ||
      !settings)
    return;
  const wchar_t* names[] = {L"mt"};
  sz::PropVariant value;
  value.vt = sz::kVtUi4;
  value.ui4 = threads;
  settings->SetProperties(names, &value, 1);
}

}  // namespace

struct ArchiveHandler::State {
  std::shared_ptr<SevenZipLibrary> lib;
  ComPtr<sz::IInArchive> archive;
  // Kept so in-memory bytes live as long as the archive opened on them.
  std::shared_ptr<const QByteArray> memory;
  QString password;
  QString defaultName;

  // Atomic because library threads write them while reportProgress reads them.
  std::atomic<uint64_t> total{0};
  std::atomic<uint64_t> ratio{0};
  std::mutex fileMutex;
  QString currentFile;
  // Set only while extractUnguarded runs; progress then goes through the relay.
  ProgressRelay* relay = nullptr;

  // close() may come from another thread while an extraction runs (the window's close
  // button): the archive is then only flagged, the extraction stops at its next report and
  // its own thread closes the archive when the library has returned.
  std::mutex closeMutex;
  bool extracting = false;
  std::atomic<bool> closeRequested{false};

  // The archive is closed and dropped before the library holder whose code it runs.
  void release() {
    if (archive) archive->Close();
    archive.reset();
    memory.reset();
    lib.reset();
    password.clear();
  }
};

namespace {

class ExtractingScope {
 public:
  // Clears a stale close request left from an earlier run.
  explicit ExtractingScope(ArchiveHandler::State& s) : s_(s) {
    std::lock_guard lock(s_.closeMutex);
    s_.extracting = true;
    s_.closeRequested = false;
  }
  // Performs a close that was requested while the extraction ran.
  ~ExtractingScope() {
    std::lock_guard lock(s_.closeMutex);
    s_.extracting = false;
    if (s_.closeRequested) s_.release();
  }
  ExtractingScope(const ExtractingScope&) = delete;
  ExtractingScope& operator=(const ExtractingScope&) = delete;

 private:
  ArchiveHandler::State& s_;
};

}  // namespace

ArchiveHandler::ArchiveHandler() : d_(std::make_unique<State>()) {}

ArchiveHandler::~ArchiveHandler() { close(); }

bool ArchiveHandler::isOpen() const { return static_cast<bool>(d_->archive); }

// Takes closeMutex so the check of extracting cannot race ExtractingScope.
void ArchiveHandler::close() {
  std::lock_guard lock(d_->closeMutex);
  if (d_->extracting) {
    d_->closeRequested = true;
    return;
  }
  d_->release();
}

void ArchiveHandler::reportTotal(uint64_t total) { d_->total = total; }

void ArchiveHandler::reportFile(const QString& name) {
  std::lock_guard lock(d_->fileMutex);
  d_->currentFile = name;
}

// Packed size as a percentage of unpacked: 30 over 120 gives 25; zero unpacked leaves the previous
// ratio.
void ArchiveHandler::reportRatio(uint64_t packed, uint64_t unpacked) {
  if (unpacked != 0) d_->ratio = packed * 100 / unpacked;
}

int32_t ArchiveHandler::reportProgress(uint64_t done) {
  // Answering 1 makes SetCompleted return kAbort, so a pending close stops the library at its next
  // report.
  if (d_->closeRequested) return 1;
  const uint64_t total = d_->total;
  // No report before any progress, without a total (it would divide by zero) or without a handler.
  if (done == 0 || total == 0 || !progress_) return 0;
  // Example: done 50 of total 200 gives 25 percent.
  const auto percent = static_cast<int32_t>(done * 100 / total);
  const auto ratio = static_cast<int32_t>(d_->ratio.load());
  QString file;
  {
    std::lock_guard lock(d_->fileMutex);
    file = d_->currentFile;
  }
  if (d_->relay)
    return d_->relay->post({file, percent, static_cast<int64_t>(total), static_cast<int64_t>(done), ratio});
  // Without a relay the handler is called directly on the reporting thread.
  return progress_(file, percent, static_cast<int64_t>(total), static_cast<int64_t>(done), ratio);
}

bool ArchiveHandler::openUnguarded(const QString& path, const QByteArray* bytes, const QString& password) {
  // Any previously open archive is released first.
  close();
  QString error;
  auto lib = sevenZipLibraryHolder(&error);
  if (!lib) {
    lastError_ = error;
    return false;
  }

  ComPtr<sz::IInStream> stream;
  uint64_t size = 0;
  if (bytes) {
    // The stream reads from a QByteArray held by this object rather than from the caller's buffer.
    d_->memory = std::make_shared<const QByteArray>(*bytes);
    size = static_cast<uint64_t>(d_->memory->size());
    stream = ComPtr<sz::IInStream>(new MemoryInStream(d_->memory));
    d_->defaultName = QStringLiteral("data");
  } else {
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    int why = fd.valid() ? 0 : errno;
    if (!why && ::fstat(fd.get(), &st) != 0) why = errno;
    // Opening a directory read-only can succeed, so it is refused explicitly with EISDIR.
    if (!why && S_ISDIR(st.st_mode)) why = EISDIR;
    if (why) {
      lastError_ = QStringLiteral("Cannot open the archive file ") + path + QStringLiteral(": ") +
                   QString::fromLocal8Bit(std::strerror(why));
      return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    stream = ComPtr<sz::IInStream>(new FileInStream(std::move(fd), size));
    d_->defaultName = QFileInfo(path).completeBaseName();
  }
  stream->AddRef();
  // An empty input is refused before any format is tried.
  if (size == 0) {
    d_->memory.reset();
    lastError_ = QStringLiteral("Cannot open the archive: it is empty");
    return false;
  }

  // The format is told by the signatures in the data. Formats without one (raw streams,
  // text encodings, disk images) would take almost any bytes, so they are not guessed.
  const QByteArray head = readHead(stream.get());
  const std::vector<Format> formats = listFormats(*lib);
  std::vector<const Format*> candidates;
  for (const Format& f : formats)
    if (signatureMatches(f, head)) candidates.push_back(&f);

  bool passwordAsked = false;
  // Candidates are tried in the library's order; the first successful open wins.
  for (const Format* f : candidates) {
    ComPtr<sz::IInArchive> archive;
    if (lib->createObject(&f->classId, &sz::kIidInArchive, archive.out()) != sz::kOk || !archive) continue;
    applyDecoderThreads(archive.get(), decoderThreads_);
    auto* callback = new OpenCallback(*lib, password);
    ComPtr<sz::IArchiveOpenCallback> callbackRef(callback);
    callback->AddRef();
    // Rewinds because reading the head and earlier attempts moved the stream position.
    stream->Seek(0, sz::kSeekSet, nullptr);
    const sz::HRESULT hr = archive->Open(stream.get(), nullptr, callback);
    if (hr == sz::kOk) {
      d_->lib = std::move(lib);
      d_->archive = std::move(archive);
      d_->password = password;
      lastError_ = kOk;
      return true;
    }
    archive->Close();
    // A format that asked for a password recognised the data, so no other format is tried.
    if (callback->passwordAsked()) {
      passwordAsked = true;
      break;
    }
  }
  // On failure the in-memory bytes are dropped.
  d_->memory.reset();
  if (passwordAsked)
    lastError_ = password.isEmpty() ? kPasswordNeeded : QStringLiteral("Cannot open the archive: wrong password");
  else if (!candidates.empty())
    lastError_ = QStringLiteral("Cannot open the archive: it is damaged or incomplete");
  else
    lastError_ = QStringLiteral("Cannot open the file as an archive: unknown format");
  return false;
}

bool ArchiveHandler::extractUnguarded(const QString& targetFolder) {
  if (!d_->archive) {
    lastError_ = kNotOpen;
    return false;
  }
  // Starts before any early return, so a close from another thread is only flagged from here on.
  ExtractingScope extracting(*d_);
  sz::IInArchive* archive = d_->archive.get();
  const SevenZipLibrary& lib = *d_->lib;

  ExtractSession session;
  session.handler = this;
  session.lib = &lib;
  session.password = d_->password;

  // Every stored path is checked before anything is written.
  uint32_t count = 0;
  if (archive->GetNumberOfItems(&count) != sz::kOk) {
    lastError_ = QStringLiteral("Cannot read the archive's entries");
    return false;
  }
  session.items.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    ItemInfo& item = session.items[i];
    // Each property value is freed by its LibraryVariant when the lambda ends.
    auto prop = [&](sz::PROPID id, auto&& use) {
      LibraryVariant v(lib);
      if (archive->GetProperty(i, id, &v.value) == sz::kOk) use(v.value);
    };
    prop(sz::kpidPath, [&](const sz::PropVariant& v) {
      if (v.vt == sz::kVtBstr) item.name = lib.bstrText(v.bstr);
    });
    // An entry without a stored path takes the file's base name, or "data" for memory input.
    if (item.name.isEmpty()) item.name = d_->defaultName;
    prop(sz::kpidIsDir, [&](const sz::PropVariant& v) { item.isDir = variantBool(v); });
    prop(sz::kpidEncrypted, [&](const sz::PropVariant& v) { item.encrypted = variantBool(v); });
    prop(sz::kpidMTime, [&](const sz::PropVariant& v) { item.meta.modified = variantTime(v); });
    std::optional<uint32_t> mode;
    prop(sz::kpidPosixAttrib, [&](const sz::PropVariant& v) { mode = variantU32(v); });
    // Without a POSIX mode, Windows attributes with the unix extension bit give st_mode from their
    // high 16 bits: 0x81A48000 gives 0100644, a regular file with mode 0644.
    if (!mode) {
      prop(sz::kpidAttrib, [&](const sz::PropVariant& v) {
        const auto attrib = variantU32(v);
        if (attrib && (*attrib & kAttribUnixExtension)) mode = *attrib >> 16;
      });
    }
    prop(sz::kpidSymLink, [&](const sz::PropVariant& v) {
      if (v.vt == sz::kVtBstr) item.linkTarget = lib.bstrText(v.bstr);
    });
    if (mode) {
      // Only permission, setuid, setgid and sticky bits are kept for the entry.
      item.meta.mode = *mode & 07777;
      if (S_ISDIR(*mode)) item.isDir = true;
      if (S_ISLNK(*mode)) item.isLink = true;
    }
    if (!item.linkTarget.isEmpty()) item.isLink = true;
    QString error;
    // One unclean path refuses the whole extraction before anything is written.
    if (!ExtractTarget::cleanEntryPath(item.name, &item.parts, &error)) {
      lastError_ = error;
      return false;
    }
    // A non-directory entry whose path cleans to nothing has no place to be written.
    if (item.parts.isEmpty() && !item.isDir) {
      lastError_ = QStringLiteral("Unsafe path in archive, extraction refused: ") + item.name;
      return false;
    }
  }
  // The target is prepared only after every entry has passed its checks.
  if (!session.target.prepare(targetFolder, &lastError_)) return false;

  // Resets the counters and current file so values from an earlier extraction are not reported.
  d_->total = 0;
  d_->ratio = 0;
  reportFile(QString());

  // The library calls back on its own threads; progress reports are carried to this one.
  ProgressRelay relay;
  d_->relay = &relay;
  auto* callback = new ExtractCallback(session);
  ComPtr<sz::IArchiveExtractCallback> callbackRef(callback);
  callback->AddRef();
  sz::HRESULT hr = sz::kFail;
  // hr is written on the worker and read only after join(); finish() lets serve() return once the
  // library is done.
  std::thread worker([&] {
    hr = archive->Extract(nullptr, static_cast<uint32_t>(-1), 0, callback);
    relay.finish();
  });
  // Blocks this thread delivering reports, so progress_ runs only on the caller's thread during
  // extraction.
  relay.serve([this](const ProgressRelay::Report& r) { return progress_(r.file, r.percent, r.total, r.done, r.ratio); });
  worker.join();
  // Cleared before the relay on this stack goes out of scope.
  d_->relay = nullptr;
  callbackRef.reset();
  if (relay.stopped()) session.cancelled = true;  // also when the library had already finished

  // Precedence: refusal, cancellation, missing password, first entry error, library failure; the
  // target's finish runs only when everything else succeeded.
  if (!session.refusal.isEmpty())
    lastError_ = session.refusal;
  else if (session.cancelled)
    lastError_ = kCancelled;
  else if (session.passwordMissing)
    lastError_ = kPasswordNeeded;
  else if (!session.itemError.isEmpty())
    lastError_ = session.itemError;
  else if (hr != sz::kOk)
    lastError_ = hresultText(hr);
  else if (session.target.finish(&lastError_))
    lastError_ = kOk;
  return lastError_ == kOk;
}

// Nothing may escape the adapter as an exception (out of memory copying a buffer, say).
template <class Work>
static bool guarded(QString& lastError, Work&& work) {
  // Turns any exception into lastError_ text and a false result.
  try {
    return work();
  } catch (const std::exception& e) {
    lastError = QString::fromLocal8Bit(e.what());
  } catch (...) {
    lastError = QStringLiteral("Unknown exception");
  }
  return false;
}

bool ArchiveHandler::openArchive(const QString& path, const QByteArray* bytes, const QString& password) {
  return guarded(lastError_, [&] { return openUnguarded(path, bytes, password); });
}

bool ArchiveHandler::extractTo(const QString& targetFolder) {
  return guarded(lastError_, [&] { return extractUnguarded(targetFolder); });
}

bool ArchiveReader::openFromFile(const QString& path, const QString& password) {
  return openArchive(path, nullptr, password);
}

bool ArchiveReader::openFromMemory(const QByteArray& bytes, const QString& password) {
  // An empty path makes openUnguarded read the given bytes, with "data" as the default entry name.
  return openArchive(QString(), &bytes, password);
}
