/*
 * Declares the binary interface of the 7-Zip plug-in library for C++ callers: 32-bit result codes,
 * 16-byte interface ids, the tagged variant the library fills, property and mode numbers, abstract
 * interfaces whose virtual slots follow the library's table order, and the signatures of its C
 * exports. Objects come from CreateObjectFn given a class id and an interface id, and are then
 * used only through these interfaces. Strings and variants the library hands out go back to its
 * own export functions. Nothing here holds state, and static_asserts pin the sizes the layout
 * depends on.
 */
#pragma once
// Our declarations of the binary interface that the 7-Zip plug-in library (7z.so) speaks.
// Written for this build of the library: IUnknown has no virtual destructor (module
// interface type 0), HRESULT is 32-bit, OLECHAR is wchar_t (4 bytes, so strings are UTF-32),
// and the object calling convention is the platform's ordinary C++ one.
#include <cstdint>
#include <cstring>

namespace qv::sz {

using HRESULT = int32_t;
using PROPID = uint32_t;
using VARTYPE = uint16_t;
using BSTR = wchar_t*;

// kOk and kFalse have the sign bit clear and every other code here has it set, so a negative value
// marks a failure while kFalse still counts as success.
constexpr HRESULT kOk = 0;
constexpr HRESULT kFalse = 1;
constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kAbort = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kNegativeSeek = static_cast<HRESULT>(0x80070083u);

struct Guid {
  uint32_t d1;
  uint16_t d2;
  uint16_t d3;
  uint8_t d4[8];
  // Comparing the raw 16 bytes works only because the members leave no padding (4 + 2 + 2 + 8 =
  // 16, asserted below).
  bool operator==(const Guid& o) const { return std::memcmp(this, &o, sizeof(Guid)) == 0; }
};
static_assert(sizeof(Guid) == 16);

// The library's interface ids: {23170F69-40C1-278A-0000-00gg00ii0000}.
constexpr Guid interfaceId(uint8_t group, uint8_t id) {
  // The group goes into byte 3 of d4 and the id into byte 5, for example interfaceId(0x06, 0x60)
  // gives d4 = {0, 0, 0, 0x06, 0, 0x60, 0, 0}, which is kIidInArchive.
  return Guid{0x23170F69u, 0x40C1, 0x278A, {0, 0, 0, group, 0, id, 0, 0}};
}
// This id does not follow the pattern above, so it is written out byte by byte rather than built
// with interfaceId.
constexpr Guid kIidUnknown{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIidProgress = interfaceId(0x00, 0x05);
constexpr Guid kIidSequentialInStream = interfaceId(0x03, 0x01);
constexpr Guid kIidSequentialOutStream = interfaceId(0x03, 0x02);
constexpr Guid kIidInStream = interfaceId(0x03, 0x03);
constexpr Guid kIidCompressProgressInfo = interfaceId(0x04, 0x04);
constexpr Guid kIidCryptoGetTextPassword = interfaceId(0x05, 0x10);
constexpr Guid kIidArchiveOpenCallback = interfaceId(0x06, 0x10);
constexpr Guid kIidArchiveExtractCallback = interfaceId(0x06, 0x20);
constexpr Guid kIidSetProperties = interfaceId(0x06, 0x03);
constexpr Guid kIidInArchive = interfaceId(0x06, 0x60);

// Variant value as the library fills it (16 bytes on 64-bit).
enum VarType : VARTYPE {
  kVtEmpty = 0,
  kVtI4 = 3,
  kVtBstr = 8,
  kVtBool = 11,
  kVtUi1 = 17,
  kVtUi2 = 18,
  kVtUi4 = 19,
  kVtI8 = 20,
  kVtUi8 = 21,
  kVtFileTime = 64,
};

// The two 32-bit halves of one 64-bit time value, low half first, so the value is (high << 32) |
// low.
struct FileTime {
  uint32_t low;
  uint32_t high;
};

// vt names the union member that holds the value. The three reserved words bring the header to 8
// bytes, so the 8-byte members start at offset 8 and the whole is 16. There is no destructor: a
// value the library filled, such as a bstr, is released through its VariantClearFn export.
struct PropVariant {
  VARTYPE vt = kVtEmpty;
  uint16_t reserved1 = 0;
  uint16_t reserved2 = 0;
  uint16_t reserved3 = 0;
  union {
    int16_t boolVal;  // VARIANT_BOOL: -1 true, 0 false
    uint8_t ui1;
    uint16_t ui2;
    int32_t i4;
    uint32_t ui4;
    int64_t i8;
    uint64_t ui8;
    BSTR bstr;
    FileTime fileTime;
  };
  // Zeroing ui8 clears all 8 bytes of the union, so an unfilled variant reads as empty with no
  // stale pointer.
  PropVariant() : ui8(0) {}
};
static_assert(sizeof(PropVariant) == 16);

// Item properties used here.
enum ItemProp : PROPID {
  // Ids passed as PROPID to IInArchive::GetProperty; the numbers must match the library's own.
  kpidPath = 3,
  kpidIsDir = 6,
  kpidSize = 7,
  kpidAttrib = 9,
  kpidMTime = 12,
  kpidEncrypted = 15,
  kpidPosixAttrib = 53,
  kpidSymLink = 54,
};

// Format (handler) properties.
enum HandlerProp : PROPID {
  // Read per format index through GetHandlerProperty2Fn, not through an archive object.
  kHandlerName = 0,
  kHandlerClassId = 1,
  kHandlerSignature = 6,
  kHandlerMultiSignature = 7,
  kHandlerSignatureOffset = 8,
};

// Module properties.
enum ModuleProp : PROPID { kModuleInterfaceType = 0, kModuleVersion = 1 };

// Passed as the int32 askMode of GetStream and PrepareOperation.
enum AskMode : int32_t { kAskExtract = 0, kAskTest = 1, kAskSkip = 2 };

// Passed to IArchiveExtractCallback::SetOperationResult.
enum OperationResult : int32_t {
  kResOk = 0,
  kResUnsupportedMethod = 1,
  kResDataError = 2,
  kResCrcError = 3,
  kResUnavailable = 4,
  kResUnexpectedEnd = 5,
  kResDataAfterEnd = 6,
  kResIsNotArc = 7,
  kResHeadersError = 8,
  kResWrongPassword = 9,
};

enum SeekOrigin : uint32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

// Interfaces. Slot order matters; the destructors are not part of the interface.
struct IUnknown {
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Protected and non-virtual, so no destructor slot enters the vtable and nothing can delete an
  // object through an interface pointer. Lifetime goes through AddRef and Release.
  ~IUnknown() = default;
};

struct ISequentialInStream : IUnknown {
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;

 protected:
  ~ISequentialInStream() = default;
};

// A derived interface appends its slots after the base's, so Seek comes right after Read and any
// reordering would call the wrong function.
struct IInStream : ISequentialInStream {
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;

 protected:
  ~IInStream() = default;
};

struct ISequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;

 protected:
  ~ISequentialOutStream() = default;
};

struct IProgress : IUnknown {
  virtual HRESULT SetTotal(uint64_t total) = 0;
  virtual HRESULT SetCompleted(const uint64_t* completed) = 0;

 protected:
  ~IProgress() = default;
};

struct ICompressProgressInfo : IUnknown {
  virtual HRESULT SetRatioInfo(const uint64_t* inSize, const uint64_t* outSize) = 0;

 protected:
  ~ICompressProgressInfo() = default;
};

struct ICryptoGetTextPassword : IUnknown {
  virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;

 protected:
  ~ICryptoGetTextPassword() = default;
};

struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;

 protected:
  ~IArchiveOpenCallback() = default;
};

// Built on IProgress, so its table starts with SetTotal and SetCompleted and then GetStream.
struct IArchiveExtractCallback : IProgress {
  virtual HRESULT GetStream(uint32_t index, ISequentialOutStream** out, int32_t askMode) = 0;
  virtual HRESULT PrepareOperation(int32_t askMode) = 0;
  virtual HRESULT SetOperationResult(int32_t result) = 0;

 protected:
  ~IArchiveExtractCallback() = default;
};

struct IInArchive : IUnknown {
  virtual HRESULT Open(IInStream* stream, const uint64_t* maxCheckStart, IArchiveOpenCallback* callback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
  virtual HRESULT GetProperty(uint32_t index, PROPID prop, PropVariant* value) = 0;
  virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                          IArchiveExtractCallback* callback) = 0;
  virtual HRESULT GetArchiveProperty(PROPID prop, PropVariant* value) = 0;
  virtual HRESULT GetNumberOfProperties(uint32_t* count) = 0;
  virtual HRESULT GetPropertyInfo(uint32_t index, BSTR* name, PROPID* prop, VARTYPE* type) = 0;
  virtual HRESULT GetNumberOfArchiveProperties(uint32_t* count) = 0;
  virtual HRESULT GetArchivePropertyInfo(uint32_t index, BSTR* name, PROPID* prop, VARTYPE* type) = 0;

 protected:
  ~IInArchive() = default;
};

// Handler settings by name ("mt": number of coder threads), given before Open.
struct ISetProperties : IUnknown {
  // names and values are parallel arrays of count entries each.
  virtual HRESULT SetProperties(const wchar_t* const* names, const PropVariant* values, uint32_t count) = 0;

 protected:
  ~ISetProperties() = default;
};

// Exports of the library.
using CreateObjectFn = HRESULT (*)(const Guid* classId, const Guid* iid, void** out);
using GetNumberOfFormatsFn = HRESULT (*)(uint32_t* count);
using GetHandlerProperty2Fn = HRESULT (*)(uint32_t format, PROPID prop, PropVariant* value);
using GetModulePropFn = HRESULT (*)(PROPID prop, PropVariant* value);
using SysAllocStringFn = BSTR (*)(const wchar_t* text);
using SysFreeStringFn = void (*)(BSTR text);
using SysStringLenFn = uint32_t (*)(BSTR text);
using SysStringByteLenFn = uint32_t (*)(BSTR text);
using VariantClearFn = HRESULT (*)(PropVariant* value);

}  // namespace qv::sz
