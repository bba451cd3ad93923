// The program's entry: the application, the application object, start-up, the event loop.
#include <cstdlib>
#include <memory>

#include <QApplication>

#include <fontconfig/fontconfig.h>

#include "application_start.h"
#include "exe_tail.h"
#include "failure_log.h"
#include "globals.h"
#include "pictures_ahead.h"
#include "resources.h"
#include "standard_descriptors.h"
#include "startup.h"
#include "translations.h"

// Before any library's own start-up code runs (the dynamic linker calls these first): a
// descriptor that library opens must never take the number of a closed standard one.
static void standardDescriptorsFirst(int, char**, char**) { qv::openClosedStandardDescriptors(); }
[[gnu::used, gnu::section(".preinit_array")]] static void (*preinitStandardDescriptors)(int, char**, char**) =
    &standardDescriptorsFirst;

namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display Qt would abort with advice to reinstall; say what is missing instead,
  // before anything is written beside the program.
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
    qCWarning(qvFailure).noquote()
        << "this launcher needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return 1;
  }

  // Reading the tail and the pictures' bytes needs no application object: it runs while Qt
  // connects to the display, and the decoding follows once the application exists.
  qv::ui::PicturesAhead picturesAhead([] {
    FcInit();  // the font configuration Qt's first text would otherwise load on the UI thread
    rg_EXEZiYuan().readOwnTail();
    QList<QByteArray> pictures = qv::ui::pictureResources();
    pictures.prepend(gExeTailImage);
    return pictures;
  });
  const std::unique_ptr<QApplication> app = qv::app::startApplication(argc, argv);
  picturesAhead.applicationReady();
  qv::ui::installQtTranslations(*app);  // standard buttons in the user's language

  // The application object needs no picture yet: its making overlaps with the decoding.
  auto program = std::make_unique<rg_startup_class>();
  picturesAhead.publish();
  program->tailWasReadAhead();
  if (program->startUp() == 0) return -1;
  if (!program->hasMainWindow()) return 0;  // nothing to run a loop for
  return app->exec();  // ends when the main window goes (the program usually ends itself earlier)
}
