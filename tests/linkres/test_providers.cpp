/*
 * Checks the provider tables and the text helpers that line resolution uses: mapping a decimal
 * text to a provider key, the built-in header templates and the global each key selects, referer
 * derivation, JSON string escaping and placeholder filling. Templates are compared by address,
 * because headerTemplateForProvider returns a reference to the very global that resolution fills.
 */
#include <gtest/gtest.h>

#include "build_settings.h"
#include "line_resolution.h"
#include "providers.h"

TEST(ProviderKeyForNumber, ExactWholeTextOnly) {
  struct Case {
    const char16_t* number;
    const char16_t* key;
  };
  // Only the exact decimal text of a table entry maps to a key. A leading zero, a sign, a space, a
  // fullwidth digit, the empty text and numbers outside the table such as 20 or -1 give an empty
  // key.
  const Case cases[] = {
      {u"0", u"CowTransfer"}, {u"1", u"Cloudreve"}, {u"6", u"Quark"}, {u"14", u"固定直链"},
      {u"18", u"百度网盘Alist"}, {u"19", u"aliyundrive"}, {u"06", u""}, {u"+6", u""},
      {u"20", u""}, {u"-1", u""}, {u" 6", u""}, {u"6 ", u""}, {u"", u""}, {u"６", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(providerKeyForNumber(QString::fromUtf16(c.number)), QString::fromUtf16(c.key))
        << QString::fromUtf16(c.number).toStdString();
}

TEST(HeaderTemplates, BuiltInTexts) {
  // Before any resolution the placeholders are still there.
  EXPECT_TRUE(gHeaderTemplateQuark.startsWith(QStringLiteral("Referer:来源请求头\r\nCookie:pus码\r\nUser-Agent:")));
  EXPECT_TRUE(gHeaderTemplateWeiyun.startsWith(QStringLiteral("Cookie:FTN5K码\r\nReferer:微云来源\r\n")));
  EXPECT_EQ(gHeaderTemplateTianyi, QStringLiteral("Referer:天翼来源\r\nuser-agent:Dart/2.19 (dart:io)"));
  EXPECT_EQ(gHeaderTemplateBaiduAlist, QStringLiteral("User-Agent:") + QString::fromUtf8(QV_BAIDU_NETDISK_HOST));
  EXPECT_EQ(gHeaderTemplateAliyundrive, QStringLiteral("Referer:") + QString::fromUtf8(QV_ALIYUNDRIVE_ORIGIN));
  // The Quark template has no trailing CRLF after its last line.
  EXPECT_FALSE(gHeaderTemplateQuark.endsWith(QStringLiteral("\r\n")));
  EXPECT_EQ(gHeaderTemplateCloudreve.count(QStringLiteral("\r\n")), 1);
}

TEST(HeaderTemplates, ChoiceByProvider) {
  EXPECT_EQ(&headerTemplateForProvider(QStringLiteral("Quark")), &gHeaderTemplateQuark);
  EXPECT_EQ(&headerTemplateForProvider(QStringLiteral("固定直链")), &gHeaderTemplateFixedLink);
  EXPECT_EQ(&headerTemplateForProvider(QStringLiteral("aliyundrive")), &gHeaderTemplateAliyundrive);
  EXPECT_EQ(&headerTemplateForProvider(QStringLiteral("lanzouU")), &gHeaderTemplateCloudreve);
  EXPECT_EQ(&headerTemplateForProvider(QString()), &gHeaderTemplateCloudreve);
  // Matching is case-sensitive: "quark", the empty key and lanzouU all fall back to the Cloudreve
  // template.
  EXPECT_EQ(&headerTemplateForProvider(QStringLiteral("quark")), &gHeaderTemplateCloudreve);
}

TEST(ResolutionHelpers, RefererFromAddress) {
  struct Case {
    const char* address;
    const char* referer;
  };
  const Case cases[] = {
      {"https://host.example/a/b?c=/d", "https://host.example/"},
      {"http://h/x", "http://h/"},
      {"https://host.example", "/"},  // nothing after the host
      {"http://a", "/"},
      {"", "/"},
      {"ftp://x.y/z", "ftp://x.y/"},
      {"abcdefgh/", "abcdefgh/"},     // "/" exactly at position 8
  };
  for (const Case& c : cases)
    EXPECT_EQ(linkres::refererFromAddress(QString::fromUtf8(c.address)), QString::fromUtf8(c.referer))
        << c.address;
}

TEST(ResolutionHelpers, JsonEscaping) {
  EXPECT_EQ(linkres::jsonEscaped(QStringLiteral("a\"b\\c")), QStringLiteral("a\\\"b\\\\c"));
  EXPECT_EQ(linkres::jsonEscaped(QStringLiteral("\n\t\r\b\f")), QStringLiteral("\\n\\t\\r\\b\\f"));
  EXPECT_EQ(linkres::jsonEscaped(QString(QChar(0x01))), QStringLiteral("\\u0001"));
  EXPECT_EQ(linkres::jsonEscaped(QStringLiteral("提取码/é")), QStringLiteral("提取码/é"));
}

TEST(ResolutionHelpers, PlaceholdersFilledOnceInOnePass) {
  // Every occurrence is replaced in a single pass, so the extract-code word inside the first value
  // is not filled again. An empty value simply removes its placeholder.
  const QList<QPair<QString, QString>> fills{{QStringLiteral("分享链接"), QStringLiteral("https://x/s 提取码: ab")},
                                             {QStringLiteral("提取码"), QStringLiteral("ab")}};
  // A value that itself holds a placeholder word stays as given.
  EXPECT_EQ(linkres::fillPlaceholders(QStringLiteral("L=分享链接;C=提取码;C2=提取码"), fills),
            QStringLiteral("L=https://x/s 提取码: ab;C=ab;C2=ab"));
  EXPECT_EQ(linkres::fillPlaceholders(QStringLiteral("none"), fills), QStringLiteral("none"));
  EXPECT_EQ(linkres::fillPlaceholders(QStringLiteral("Referer:来源请求头"),
                                      {{QStringLiteral("来源请求头"), QString()}}),
            QStringLiteral("Referer:"));
}
