/*
 * Tests the qv::cng cipher layer, the cngSymmetricCipher wrapper over it, and request tokens whose
 * plain form is a prefix, a "|" and a time in seconds. layerRc4 calls the layer with whatever key
 * length it is given, so the wrapper's key handling can be compared against it.
 * decodeTokenWithService turns a token back into that plain text.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "build_settings.h"
#include "cng.h"
#include "link_service_fixture.h"
#include "request_token.h"

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Through the platform layer directly, with the key length the caller gives.
QByteArray layerRc4(const QByteArray& key, const QByteArray& data) {
  namespace cng = qv::cng;
  cng::AlgorithmHandle* alg = nullptr;
  // Gives an empty result if the RC4 provider will not open.
  if (cng::openAlgorithmProvider(&alg, QStringLiteral("RC4"), QString(), 0) != cng::kSuccess)
    return {};
  cng::KeyHandle* key16 = nullptr;
  cng::generateSymmetricKey(alg, &key16, nullptr, 0,
                            reinterpret_cast<const unsigned char*>(key.constData()),
                            static_cast<uint32_t>(key.size()), 0);
  QByteArray out(data.size(), '\0');
  uint32_t written = 0;
  cng::encrypt(key16, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<uint32_t>(data.size()), nullptr, nullptr, 0,
               reinterpret_cast<unsigned char*>(out.data()), static_cast<uint32_t>(out.size()),
               &written, cng::kBlockPadding);
  cng::destroyKey(key16);
  cng::closeAlgorithmProvider(alg, 0);
  // The output buffer has the input's size and is cut to the byte count the layer reports as
  // written.
  return out.left(written);
}

}  // namespace

// The layer itself is checked against known outputs first, because the wrapper tests below compare
// against it.
TEST(CipherLayer, MatchesPublishedRc4Vectors) {
  // Classic vectors: key "Key" / "Plaintext", key "Wiki" / "pedia".
  EXPECT_EQ(layerRc4("Key", "Plaintext").toHex(), QByteArray("bbf316e8d940af0ad3"));
  EXPECT_EQ(layerRc4("Wiki", "pedia").toHex(), QByteArray("1021bf0420"));
}

TEST(CipherLayer, RefusesWhatItDoesNotProvide) {
  namespace cng = qv::cng;
  cng::AlgorithmHandle* alg = nullptr;
  // An unsupported algorithm is refused with kNotSupported and leaves the handle null.
  EXPECT_EQ(cng::openAlgorithmProvider(&alg, QStringLiteral("AES"), QString(), 0),
            cng::kNotSupported);
  EXPECT_EQ(alg, nullptr);
  ASSERT_EQ(cng::openAlgorithmProvider(&alg, QStringLiteral("RC4"), QString(), 0), cng::kSuccess);
  QByteArray cbc = QStringLiteral("ChainingModeCBC").toUtf8();  // not NUL-terminated UTF-16
  // The RC4 provider does not accept a chaining mode, and closing it still succeeds afterwards.
  EXPECT_NE(cng::setProperty(alg, QStringLiteral("ChainingMode"), cbc, 0), cng::kSuccess);
  EXPECT_EQ(cng::closeAlgorithmProvider(alg, 0), cng::kSuccess);
}

TEST(CngSymmetricCipher, SixteenByteKeyMatchesRfc6229) {
  // RFC 6229, 128-bit key 0x0102...10: the key stream at offset 0 (enciphering zero bytes).
  const QByteArray key = hex("0102030405060708090a0b0c0d0e0f10");
  EXPECT_EQ(cngSymmetricCipher(QByteArray(16, '\0'), key).toHex(),
            QByteArray("9ac7cc9a609d1ef7b2932899cde41b97"));
}

TEST(CngSymmetricCipher, KeyIsCutOrZeroExtendedToSixteenBytes) {
  const QByteArray data = "QV|1700000000";
  const QByteArray key20 = "0123456789abcdefWXYZ";
  // A key longer than 16 bytes is cut to 16, and a shorter one is padded with zero bytes. The
  // padded 10-byte key differs from the raw one because the RC4 key schedule repeats a short key
  // rather than padding it.
  EXPECT_EQ(cngSymmetricCipher(data, key20), layerRc4(key20.left(16), data));
  const QByteArray key10 = "0123456789";
  EXPECT_EQ(cngSymmetricCipher(data, key10), layerRc4(key10 + QByteArray(6, '\0'), data));
  EXPECT_NE(cngSymmetricCipher(data, key10), layerRc4(key10, data));
  // Empty data gives empty output whatever the key.
  EXPECT_EQ(cngSymmetricCipher(QByteArray(), key10), QByteArray());
}

TEST(RequestToken, DecipheredIndependentlyToPrefixSeparatorAndTime) {
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  const QString token = makeRequestToken();
  const qint64 after = QDateTime::currentSecsSinceEpoch();
  ASSERT_FALSE(token.isEmpty());
  // The token is a single line of text. Its plain form must hold the decimal seconds taken between
  // the two clock reads.
  EXPECT_FALSE(token.contains(QLatin1Char('\n')));
  const QString plain = decodeTokenWithService(token);
  const QString head = QString::fromUtf8(QV_TOKEN_PREFIX) + QStringLiteral("|");
  ASSERT_TRUE(plain.startsWith(head)) << "plaintext does not start with the prefix";
  const qint64 when = plain.mid(head.size()).toLongLong();
  EXPECT_GE(when, before);
  EXPECT_LE(when, after);
  EXPECT_EQ(plain.mid(head.size()), QString::number(when));  // plain decimal, no padding
}

TEST(RequestToken, SameSecondSameTokenOtherSecondOtherToken) {
  // The token depends only on the second, with nothing random added.
  EXPECT_EQ(makeRequestTokenAt(1700000000), makeRequestTokenAt(1700000000));
  EXPECT_NE(makeRequestTokenAt(1700000000), makeRequestTokenAt(1700000001));
}

TEST(RequestToken, TimeFieldIsLow32BitsAsSigned) {
  const QString head = QString::fromUtf8(QV_TOKEN_PREFIX) + QStringLiteral("|");
  struct Case {
    qint64 seconds;
    const char* field;
  };
  // Only the low 32 bits of the seconds are kept and read as signed, so 4294967296 + 5 becomes 5
  // and 2147483648 becomes -2147483648.
  const Case cases[] = {
      {2147483647, "2147483647"},   // 2038-01-19 03:14:07 UTC
      {2147483648, "-2147483648"},  // one second later: the most negative value
      {2147483649, "-2147483647"},
      {4294967296 + 5, "5"},
      {0, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeTokenWithService(makeRequestTokenAt(c.seconds)), head + QLatin1String(c.field))
        << c.seconds;
  }
}
