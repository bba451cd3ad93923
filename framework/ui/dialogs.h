#pragma once
// Message box and folder picker owned by a form and modal. Callable from any thread:
// a call from another thread waits until the user has answered on the UI thread.
#include <QString>

class rg_form;

namespace qv::ui {

// Button sets and answers, numbered as the platform numbers them.
constexpr int kMbOk = 0;
constexpr int kMbOkCancel = 1;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Shows text with the caption; returns kIdOk or kIdCancel (closing the box counts as
// Cancel in an OK/Cancel box and as OK in an OK box). Returns kIdCancel at once when the
// owner is being destroyed. "\r\n" in the text breaks lines.
int messageBox(rg_form* owner, const QString& text, const QString& caption, int buttons = kMbOk);

// Lets the user choose a folder (with an edit box for the path); empty when cancelled.
QString pickFolder(rg_form* owner, const QString& title);

}  // namespace qv::ui
