/*
 * Modal message box and folder picker that run their work through call. Each dialog is parented to
 * the owner's widget when there is one. Both return a neutral answer (Cancel or an empty path)
 * without showing anything when the owning form is being destroyed.
 */
#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include "form.h"
#include "ui_thread.h"

namespace qv::ui {

int messageBox(rg_form* owner, const QString& text, const QString& caption, int buttons) {
  return call([&]() -> int {
    // A form in its destructor gets no dialog, and the answer is Cancel.
    if (owner && owner->isBeingDestroyed()) return kIdCancel;
    QString shown = text;
    // Windows line ends become single newlines, so each "\r\n" gives exactly one line break in the
    // plain text.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(owner ? owner->widget() : nullptr);
    box.setWindowTitle(caption);
    box.setText(shown);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowModality(Qt::ApplicationModal);
    if (buttons == kMbOkCancel) {
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Cancel);
    } else {
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
    }
    // QPointer turns null if the focused widget is deleted while the box runs, so focus goes back
    // only to a widget that still exists.
    QPointer<QWidget> focus = QApplication::focusWidget();
    const int answer = box.exec();
    if (focus) focus->setFocus();
    if (buttons == kMbOkCancel) return answer == QMessageBox::Ok ? kIdOk : kIdCancel;
    return kIdOk;
  });
}

QString pickFolder(rg_form* owner, const QString& title) {
  return call([&]() -> QString {
    if (owner && owner->isBeingDestroyed()) return {};
    QFileDialog dialog(owner ? owner->widget() : nullptr, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own dialog: the same everywhere, with an edit box for the path.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
  });
}

}  // namespace qv::ui
