#pragma once
// The few symmetric-cipher operations of Windows CNG that the request token uses, over
// nettle. Only the RC4 stream cipher is provided; any other algorithm is "not supported".
// Handles are opaque and released with destroyKey / closeAlgorithmProvider.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qv::cng {

using Status = uint32_t;
constexpr Status kSuccess = 0;
constexpr Status kInvalidHandle = 0xC0000008;
constexpr Status kInvalidParameter = 0xC000000D;
constexpr Status kBufferTooSmall = 0xC0000023;
constexpr Status kNotSupported = 0xC00000BB;

constexpr uint32_t kBlockPadding = 0x00000001;  // BCRYPT_BLOCK_PADDING

struct AlgorithmHandle;
struct KeyHandle;

// algorithmId: a CNG algorithm identifier ("RC4"); implementation: must be empty (default).
Status openAlgorithmProvider(AlgorithmHandle** out, const QString& algorithmId,
                             const QString& implementation, uint32_t flags);
// property "ChainingMode": value is the UTF-16LE mode text with its terminating NUL.
Status setProperty(AlgorithmHandle* alg, const QString& property, const QByteArray& value,
                   uint32_t flags);
// property "BlockLength": a 4-byte little-endian count.
Status getProperty(AlgorithmHandle* alg, const QString& property, unsigned char* out,
                   uint32_t outSize, uint32_t* resultSize, uint32_t flags);
// keyObject must be null (the layer allocates it); secret holds the key bytes.
Status generateSymmetricKey(AlgorithmHandle* alg, KeyHandle** out, unsigned char* keyObject,
                            uint32_t keyObjectSize, const unsigned char* secret,
                            uint32_t secretSize, uint32_t flags);
// With out == null only the needed size is reported. A stream cipher needs no padding, so
// kBlockPadding changes nothing. The key's cipher state advances with every real call.
Status encrypt(KeyHandle* key, const unsigned char* in, uint32_t inSize, void* paddingInfo,
               unsigned char* iv, uint32_t ivSize, unsigned char* out, uint32_t outSize,
               uint32_t* resultSize, uint32_t flags);
Status destroyKey(KeyHandle* key);
Status closeAlgorithmProvider(AlgorithmHandle* alg, uint32_t flags);

}  // namespace qv::cng
