/*
 * Declares, as extern const QStrings, the identifier texts of the platform's cryptography
 * interface: the algorithm names first, then the chaining modes. Being const, none of them can
 * change after initialization, so every user reads the same text for the whole run.
 */
#pragma once
// Identifier texts of the platform's cryptography interface, kept for the whole run.
// The token cipher uses only gCngAlgRc4 and gCngChainModeNa.
#include <QString>

// These are declarations only; the texts are set where the globals are defined, and static
// initialization order across files is not fixed, so another global's initializer cannot count on
// them being ready.
extern const QString gCngAlg3Des;
extern const QString gCngAlg3Des112;
extern const QString gCngAlgAes;
extern const QString gCngAlgDes;
extern const QString gCngAlgDesx;
extern const QString gCngAlgRc2;
extern const QString gCngAlgRc4;
extern const QString gCngAlgMd2;
extern const QString gCngAlgMd4;
extern const QString gCngAlgMd5;
extern const QString gCngAlgSha1;
extern const QString gCngAlgSha256;
extern const QString gCngAlgSha384;
extern const QString gCngAlgSha512;
extern const QString gCngAlgRsa;
extern const QString gCngAlgDh;
extern const QString gCngAlgEcdhP256;
extern const QString gCngAlgEcdhP384;
extern const QString gCngAlgEcdhP521;
extern const QString gCngAlgEcdsaP256;
extern const QString gCngAlgEcdsaP384;
extern const QString gCngAlgEcdsaP521;
extern const QString gCngAlgDsa;
extern const QString gCngAlgRsaSign;
extern const QString gCngAlgDualEcRng;
extern const QString gCngAlgFips186DsaRng;
extern const QString gCngAlgCapiKdf;
extern const QString gCngAlgPbkdf2;
extern const QString gCngAlgSp800108CtrHmac;
extern const QString gCngAlgSp80056aConcat;
extern const QString gCngAlgTls11Kdf;
extern const QString gCngAlgTls12Kdf;

extern const QString gCngChainModeNa;
extern const QString gCngChainModeCbc;
extern const QString gCngChainModeEcb;
extern const QString gCngChainModeCfb;
extern const QString gCngChainModeGcm;
