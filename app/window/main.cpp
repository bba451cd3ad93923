// The program's entry: the application, the application object, start-up, the event loop.
#include <memory>

#include <QApplication>

#include "startup.h"
#include "translations.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qv::ui::installQtTranslations(app);  // standard buttons in the user's language

  auto program = std::make_unique<rg_startup_class>();
  if (program->startUp() == 0) return -1;
  if (!program->hasMainWindow()) return 0;  // nothing to run a loop for
  return app.exec();  // ends when the main window goes (the program usually ends itself earlier)
}
