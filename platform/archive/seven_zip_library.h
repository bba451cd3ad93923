#pragma once
// The process-wide holder of the loaded 7-Zip plug-in library. Open archives keep the
// library they were opened with alive, so freeing the holder never pulls code from under them.
#include <QByteArray>
#include <QString>
#include <memory>

#include "seven_zip_abi.h"

namespace qv {

// One loaded library and the exports the adapter calls.
class SevenZipLibrary {
 public:
  ~SevenZipLibrary();
  SevenZipLibrary(const SevenZipLibrary&) = delete;
  SevenZipLibrary& operator=(const SevenZipLibrary&) = delete;

  // Loads `file` (a path, or a plain name for the normal library search). Returns nullptr
  // and sets `error` when the file cannot be loaded or is not a usable 7-Zip library.
  static std::shared_ptr<SevenZipLibrary> load(const QString& file, QString* error);

  uint32_t version() const { return version_; }

  sz::CreateObjectFn createObject = nullptr;
  sz::GetNumberOfFormatsFn getNumberOfFormats = nullptr;
  sz::GetHandlerProperty2Fn getHandlerProperty2 = nullptr;
  sz::SysAllocStringFn sysAllocString = nullptr;
  sz::SysFreeStringFn sysFreeString = nullptr;
  sz::SysStringLenFn sysStringLen = nullptr;
  sz::SysStringByteLenFn sysStringByteLen = nullptr;
  sz::VariantClearFn variantClear = nullptr;

  // Text of a BSTR handed out by this library (UTF-32 code units).
  QString bstrText(sz::BSTR text) const;
  // Raw bytes of a BSTR used as a byte container (class ids, signatures).
  QByteArray bstrBytes(sz::BSTR text) const;
  // A password string the library may free itself.
  sz::BSTR allocString(const QString& text) const;

 private:
  SevenZipLibrary() = default;
  void* handle_ = nullptr;
  uint32_t version_ = 0;
};

// A variant filled by the library and cleared through it.
class LibraryVariant {
 public:
  explicit LibraryVariant(const SevenZipLibrary& lib) : lib_(lib) {}
  ~LibraryVariant() { lib_.variantClear(&value); }
  LibraryVariant(const LibraryVariant&) = delete;
  LibraryVariant& operator=(const LibraryVariant&) = delete;
  sz::PropVariant value;

 private:
  const SevenZipLibrary& lib_;
};

// The library that open calls use: the one loaded into the holder, or, when nothing is
// loaded yet, the library found by its plain name through the normal search (kept in the
// holder from then on). nullptr with `error` set when none can be loaded.
std::shared_ptr<SevenZipLibrary> sevenZipLibraryHolder(QString* error);

// Plain name tried when nothing was loaded explicitly.
inline constexpr const char* kSevenZipLibraryPlainName = "7z.so";

}  // namespace qv

// Loads the library file at `path` into the process-wide holder (replacing any library held
// before). True when it was loaded and is a 7-Zip library of the expected interface type.
bool sevenZipLibraryLoad(const QString& path);
// Drops the holder's library; archives still open keep theirs until they are closed.
void sevenZipLibraryFree();
// Why the last sevenZipLibraryLoad failed (empty after a success).
QString sevenZipLibraryLoadError();
