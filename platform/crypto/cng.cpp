/*
 * Provides a small subset of the CNG symmetric-cipher calls over nettle's arcfour, accepting only
 * the "RC4" algorithm and the stream cipher's empty chaining mode. The calls go in order: open a
 * provider, optionally set or query its properties, generate a key from the secret, encrypt any
 * number of times, then destroy the key and close the provider. A KeyHandle holds only the cipher
 * state and no link to its AlgorithmHandle. Every call checks its unused parameters and flags and
 * rejects anything set.
 */
#include "cng.h"

#include <nettle/arcfour.h>

#include <cstring>

namespace qv::cng {

struct AlgorithmHandle {
  // Starts in the only mode setProperty accepts, so leaving the property unset gives the same
  // state.
  QString chainingMode = QStringLiteral("ChainingModeN/A");
};

struct KeyHandle {
  arcfour_ctx ctx;
};

namespace {
// Example: the bytes 'A', 0, 0, 0 make 2 units. Unit 0 is 'A' and is appended, and unit 1 is the
// NUL in last place, so "A" is returned. A NUL earlier, no NUL, or an odd byte count gives an
// empty string.
QString utf16ZText(const QByteArray& value) {
  // UTF-16LE with a terminating NUL unit; anything else is malformed.
  if (value.size() < 2 || value.size() % 2 != 0) return QString();
  const qsizetype units = value.size() / 2;
  QString text;
  for (qsizetype i = 0; i < units; ++i) {
    const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(value[2 * i]) |
                                             (static_cast<unsigned char>(value[2 * i + 1]) << 8));
    if (u == 0) return i == units - 1 ? text : QString();
    text.append(QChar(u));
  }
  return QString();
}
}  // namespace

Status openAlgorithmProvider(AlgorithmHandle** out, const QString& algorithmId,
                             const QString& implementation, uint32_t flags) {
  if (!out) return kInvalidParameter;
  *out = nullptr;
  if (flags != 0 || !implementation.isEmpty()) return kInvalidParameter;
  if (algorithmId != QLatin1String("RC4")) return kNotSupported;
  *out = new AlgorithmHandle;
  return kSuccess;
}

Status setProperty(AlgorithmHandle* alg, const QString& property, const QByteArray& value,
                   uint32_t flags) {
  if (!alg) return kInvalidHandle;
  if (flags != 0) return kInvalidParameter;
  if (property != QLatin1String("ChainingMode")) return kNotSupported;
  // A malformed value decodes to an empty string and so fails the comparison below with
  // kNotSupported.
  const QString mode = utf16ZText(value);
  // A stream cipher has no chaining.
  if (mode != QLatin1String("ChainingModeN/A")) return kNotSupported;
  alg->chainingMode = mode;
  return kSuccess;
}

Status getProperty(AlgorithmHandle* alg, const QString& property, unsigned char* out,
                   uint32_t outSize, uint32_t* resultSize, uint32_t flags) {
  if (!alg) return kInvalidHandle;
  if (flags != 0 || !resultSize) return kInvalidParameter;
  if (property != QLatin1String("BlockLength")) return kNotSupported;
  *resultSize = 4;
  if (!out) return kSuccess;
  if (outSize < 4) return kBufferTooSmall;
  const uint32_t blockLength = 1;
  // Copies the value 1 in host byte order: the stream cipher works byte by byte.
  std::memcpy(out, &blockLength, 4);
  return kSuccess;
}

Status generateSymmetricKey(AlgorithmHandle* alg, KeyHandle** out, unsigned char* keyObject,
                            uint32_t keyObjectSize, const unsigned char* secret,
                            uint32_t secretSize, uint32_t flags) {
  if (!alg) return kInvalidHandle;
  if (!out) return kInvalidParameter;
  *out = nullptr;
  // A caller-supplied key object is refused; the key state is always allocated here and freed by
  // destroyKey.
  if (keyObject || keyObjectSize != 0 || flags != 0) return kInvalidParameter;
  if (!secret || secretSize < ARCFOUR_MIN_KEY_SIZE || secretSize > ARCFOUR_MAX_KEY_SIZE)
    return kInvalidParameter;
  auto* key = new KeyHandle;
  arcfour_set_key(&key->ctx, secretSize, secret);
  *out = key;
  return kSuccess;
}

Status encrypt(KeyHandle* key, const unsigned char* in, uint32_t inSize, void* paddingInfo,
               unsigned char* iv, uint32_t ivSize, unsigned char* out, uint32_t outSize,
               uint32_t* resultSize, uint32_t flags) {
  if (!key) return kInvalidHandle;
  if (!resultSize || paddingInfo || iv || ivSize != 0 || (flags & ~kBlockPadding) != 0)
    return kInvalidParameter;
  // An empty input may come with a null pointer.
  if (inSize > 0 && !in) return kInvalidParameter;
  *resultSize = inSize;
  if (!out) return kSuccess;
  // Checked before crypting, so a too-small buffer leaves the key's state unchanged.
  if (outSize < inSize) return kBufferTooSmall;
  // arcfour XORs with the keystream, so the same call run on a fresh key from the same secret
  // decrypts.
  if (inSize > 0) arcfour_crypt(&key->ctx, inSize, out, in);
  return kSuccess;
}

Status destroyKey(KeyHandle* key) {
  if (!key) return kInvalidHandle;
  delete key;
  return kSuccess;
}

Status closeAlgorithmProvider(AlgorithmHandle* alg, uint32_t flags) {
  if (!alg) return kInvalidHandle;
  if (flags != 0) return kInvalidParameter;
  delete alg;
  return kSuccess;
}

}  // namespace qv::cng
