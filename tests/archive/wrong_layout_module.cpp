// A module with every export of the 7-Zip library that reports another object layout
// (interface type 1). No such library is at hand, so the test builds this stand-in.
#include <cstdint>

extern "C" {
struct Variant {
  uint16_t vt;
  uint16_t reserved[3];
  uint64_t value;
};
__attribute__((visibility("default"))) int32_t GetModuleProp(uint32_t prop, Variant* v) {
  v->vt = 19;  // unsigned 32-bit
  v->value = prop == 0 ? 1 : 0x1A0002;
  return 0;
}
__attribute__((visibility("default"))) int32_t CreateObject(const void*, const void*, void**) { return 1; }
__attribute__((visibility("default"))) int32_t GetNumberOfFormats(uint32_t* n) {
  *n = 0;
  return 0;
}
__attribute__((visibility("default"))) int32_t GetHandlerProperty2(uint32_t, uint32_t, Variant*) { return 1; }
__attribute__((visibility("default"))) wchar_t* SysAllocString(const wchar_t*) { return nullptr; }
__attribute__((visibility("default"))) void SysFreeString(wchar_t*) {}
__attribute__((visibility("default"))) uint32_t SysStringLen(wchar_t*) { return 0; }
__attribute__((visibility("default"))) uint32_t SysStringByteLen(wchar_t*) { return 0; }
__attribute__((visibility("default"))) int32_t VariantClear(Variant*) { return 0; }
}
