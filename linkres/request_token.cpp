/*
 * Builds the token sent to the link-parsing service. The plaintext, prefix "|" time, is converted
 * to the local code page. It is then encrypted with RC4 through the CNG wrapper under the built-in
 * key and encoded as Base64. cngSymmetricCipher keeps the algorithm and key handles in unique_ptrs
 * with custom deleters, so every early failure return releases them. Any failure yields an empty
 * token.
 */
#include "request_token.h"

#include <QDateTime>
#include <memory>

#include "build_settings.h"
#include "cng.h"
#include "cng_identifiers.h"
#include "text_util.h"

const QString gTokenPrefix = QString::fromUtf8(QV_TOKEN_PREFIX);
const QString gFieldSeparator = QStringLiteral("|");

namespace {

struct AlgorithmCloser {
  void operator()(qv::cng::AlgorithmHandle* h) const { qv::cng::closeAlgorithmProvider(h, 0); }
};
struct KeyDestroyer {
  void operator()(qv::cng::KeyHandle* h) const { qv::cng::destroyKey(h); }
};

// The key text is a secret: it only ever exists here, decoded, for the time of one call.
QByteArray tokenKeyBytes() {
  // The decoded key bytes end at the first NUL byte, if one is present; the text is then converted
  // from UTF-8 to the local code page.
  QByteArray decoded = QByteArray::fromBase64(QByteArrayLiteral(QV_TOKEN_KEY));
  const qsizetype zero = decoded.indexOf('\0');
  if (zero >= 0) decoded.truncate(zero);
  return qv::toLocalCodePage(qv::fromUtf8(decoded));
}

}  // namespace

QByteArray cngSymmetricCipher(const QByteArray& data, const QByteArray& key) {
  namespace cng = qv::cng;
  cng::AlgorithmHandle* rawAlg = nullptr;
  if (cng::openAlgorithmProvider(&rawAlg, gCngAlgRc4, QString(), 0) != cng::kSuccess)
    return QByteArray();
  std::unique_ptr<cng::AlgorithmHandle, AlgorithmCloser> alg(rawAlg);

  // The property value is UTF-16LE text; the two appended zero bytes form its terminator.
  QByteArray mode = qv::utf16leBytes(gCngChainModeNa);
  mode.append('\0').append('\0');
  if (cng::setProperty(alg.get(), QStringLiteral("ChainingMode"), mode, 0) != cng::kSuccess)
    return QByteArray();

  unsigned char blockLength[4] = {};
  uint32_t got = 0;
  if (cng::getProperty(alg.get(), QStringLiteral("BlockLength"), blockLength, 4, &got, 0) !=
      cng::kSuccess)
    return QByteArray();

  // The key is cut or zero-padded to 16 bytes: a 10-byte key gets 6 zero bytes appended.
  QByteArray keyBytes = key.left(16);
  keyBytes.append(16 - keyBytes.size(), '\0');

  cng::KeyHandle* rawKey = nullptr;
  if (cng::generateSymmetricKey(alg.get(), &rawKey, nullptr, 0,
                                reinterpret_cast<const unsigned char*>(keyBytes.constData()), 16,
                                0) != cng::kSuccess)
    return QByteArray();
  std::unique_ptr<cng::KeyHandle, KeyDestroyer> keyHandle(rawKey);

  const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
  const auto inSize = static_cast<uint32_t>(data.size());
  uint32_t needed = 0;
  // The first call passes no output buffer and only learns the needed size; the second call
  // encrypts into a buffer of that size.
  if (cng::encrypt(keyHandle.get(), in, inSize, nullptr, nullptr, 0, nullptr, 0, &needed,
                   cng::kBlockPadding) != cng::kSuccess)
    return QByteArray();

  QByteArray out(static_cast<qsizetype>(needed), '\0');
  uint32_t written = 0;
  if (cng::encrypt(keyHandle.get(), in, inSize, nullptr, nullptr, 0,
                   reinterpret_cast<unsigned char*>(out.data()), needed, &written,
                   cng::kBlockPadding) != cng::kSuccess)
    return QByteArray();
  // Only the bytes the cipher reports as written are kept.
  out.truncate(written);
  return out;
}

QString makeRequestTokenAt(int64_t unixSeconds) {
  const QByteArray key = tokenKeyBytes();
  // Keeps the low 32 bits read as signed: 4294967301 becomes 5, and 2147483648 becomes
  // -2147483648.
  const auto time32 = static_cast<int32_t>(static_cast<uint32_t>(unixSeconds & 0xFFFFFFFF));
  const QString plain = gTokenPrefix + gFieldSeparator + QString::number(time32);
  const QByteArray cipher = cngSymmetricCipher(qv::toLocalCodePage(plain), key);
  // A cipher failure gives an empty token rather than Base64 of nothing.
  if (cipher.isEmpty()) return QString();
  return QString::fromLatin1(cipher.toBase64());
}

QString makeRequestToken() { return makeRequestTokenAt(QDateTime::currentSecsSinceEpoch()); }
