// Standard buttons speak the user's language once Qt's translations are loaded.
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "translations.h"

// Sets the default locale to Chinese (China) before installing Qt's translations, then checks that
// a message box's standard buttons are translated: Cancel must read exactly 取消, while OK need only
// differ from its English text.
TEST(Translations, ChineseLocaleGivesChineseStandardButtons) {
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  ASSERT_TRUE(qv::ui::installQtTranslations(*QCoreApplication::instance()));
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
  EXPECT_NE(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
}
