/*
 * Loads the 7-Zip plug-in with dlopen, resolves its exports into a SevenZipLibrary, and keeps one
 * shared instance in a mutex-guarded process-wide holder. load hands an object out only after
 * every export is found and the module reports interface type 0. The destructor closes the handle
 * when the last shared_ptr goes. sevenZipLibraryHolder loads the plain name on first need, while
 * sevenZipLibraryLoad and sevenZipLibraryFree replace or drop the held library and record the last
 * load error.
 */
#include "seven_zip_library.h"

#include <dlfcn.h>

#include <QFile>
#include <mutex>
#include <vector>

namespace qv {

namespace {

// The one mutex guards both library and loadError.
struct Holder {
  std::mutex mutex;
  std::shared_ptr<SevenZipLibrary> library;
  QString loadError;
};

Holder& holder() {
  // A function-local static, built on first use with thread-safe initialisation.
  static Holder h;
  return h;
}

template <class Fn>
bool resolve(void* handle, const char* name, Fn& out) {
  // A null result means the export is missing.
  out = reinterpret_cast<Fn>(dlsym(handle, name));
  return out != nullptr;
}

}  // namespace

SevenZipLibrary::~SevenZipLibrary() {
  if (handle_) dlclose(handle_);
}

std::shared_ptr<SevenZipLibrary> SevenZipLibrary::load(const QString& file, QString* error) {
  auto fail = [&](const QString& why) -> std::shared_ptr<SevenZipLibrary> {
    if (error) *error = why;
    return nullptr;
  };
  if (file.isEmpty()) return fail(QStringLiteral("Cannot load the 7-Zip library: no file name"));
  const QByteArray name = file.contains(u'/') ? QFile::encodeName(file) : file.toUtf8();
  // Clears any earlier error, so the dlerror after a failing dlopen describes this call.
  dlerror();
  // RTLD_NOW resolves every symbol now, so a missing dependency fails here and not at a later
  // call.
  void* handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return fail(QStringLiteral("Cannot load the 7-Zip library: ") +
                QString::fromLocal8Bit(why ? why : "unknown reason"));
  }
  std::shared_ptr<SevenZipLibrary> lib(new SevenZipLibrary);
  // Set before any check, so each failing return below closes the handle through the destructor
  // when lib is dropped.
  lib->handle_ = handle;
  sz::GetModulePropFn getModuleProp = nullptr;
  // && stops at the first missing export. GetModuleProp is needed only for the checks below and is
  // not kept.
  const bool complete =
      resolve(handle, "CreateObject", lib->createObject) &&
      resolve(handle, "GetNumberOfFormats", lib->getNumberOfFormats) &&
      resolve(handle, "GetHandlerProperty2", lib->getHandlerProperty2) &&
      resolve(handle, "GetModuleProp", getModuleProp) &&
      resolve(handle, "SysAllocString", lib->sysAllocString) &&
      resolve(handle, "SysFreeString", lib->sysFreeString) &&
      resolve(handle, "SysStringLen", lib->sysStringLen) &&
      resolve(handle, "SysStringByteLen", lib->sysStringByteLen) &&
      resolve(handle, "VariantClear", lib->variantClear);
  if (!complete) return fail(QStringLiteral("Cannot load the 7-Zip library: the file is not a 7-Zip library"));

  // Interface type 0 is the object layout declared in seven_zip_abi.h; any other layout
  // would make every call through an interface land in the wrong slot.
  sz::PropVariant type;
  if (getModuleProp(sz::kModuleInterfaceType, &type) != sz::kOk || type.vt != sz::kVtUi4 || type.ui4 != 0)
    return fail(QStringLiteral("Cannot load the 7-Zip library: unsupported interface type"));
  sz::PropVariant version;
  // version_ stays 0 when the property is absent or not a UI4.
  if (getModuleProp(sz::kModuleVersion, &version) == sz::kOk && version.vt == sz::kVtUi4)
    lib->version_ = version.ui4;
  return lib;
}

QString SevenZipLibrary::bstrText(sz::BSTR text) const {
  if (!text) return {};
  const uint32_t length = sysStringLen(text);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(text), static_cast<qsizetype>(length));
}

QByteArray SevenZipLibrary::bstrBytes(sz::BSTR text) const {
  if (!text) return {};
  return QByteArray(reinterpret_cast<const char*>(text), static_cast<qsizetype>(sysStringByteLen(text)));
}

sz::BSTR SevenZipLibrary::allocString(const QString& text) const {
  std::vector<wchar_t> units;
  // Each code point becomes one 4-byte unit, and a terminating 0 is appended because
  // SysAllocString takes a NUL-terminated string.
  for (char32_t c : text.toUcs4()) units.push_back(static_cast<wchar_t>(c));
  units.push_back(0);
  return sysAllocString(units.data());
}

std::shared_ptr<SevenZipLibrary> sevenZipLibraryHolder(QString* error) {
  Holder& h = holder();
  std::lock_guard lock(h.mutex);
  // A failed load leaves library null, so the next call tries again. loadError is not changed on
  // this path.
  if (!h.library) {
    QString why;
    h.library = SevenZipLibrary::load(QString::fromLatin1(kSevenZipLibraryPlainName), &why);
    if (!h.library && error) *error = why;
  }
  return h.library;
}

}  // namespace qv

bool sevenZipLibraryLoad(const QString& path) {
  QString why;
  // Loading runs outside the lock, so a slow dlopen does not hold up other holder users. A failure
  // leaves the held library as it was.
  auto lib = qv::SevenZipLibrary::load(path, &why);
  qv::Holder& h = qv::holder();
  std::lock_guard lock(h.mutex);
  // why stays empty on success, so a success also clears an earlier error.
  h.loadError = why;
  if (!lib) return false;
  h.library = std::move(lib);
  return true;
}

void sevenZipLibraryFree() {
  qv::Holder& h = qv::holder();
  // Declared before the lock, so it is destroyed after the lock is released: the destructor, which
  // may dlclose, runs outside the mutex, and only once no open archive still holds a reference.
  std::shared_ptr<qv::SevenZipLibrary> old;
  std::lock_guard lock(h.mutex);
  old.swap(h.library);
}

QString sevenZipLibraryLoadError() {
  qv::Holder& h = qv::holder();
  std::lock_guard lock(h.mutex);
  return h.loadError;
}
