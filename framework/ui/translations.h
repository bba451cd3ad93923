#pragma once
class QCoreApplication;

namespace qv::ui {
// Loads Qt's own translations for the user's locale, so standard buttons speak it.
// Returns false when none is installed for that locale.
bool installQtTranslations(QCoreApplication& app);
}
