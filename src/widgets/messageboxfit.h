#pragma once

class QMessageBox;

// Keeps a message box within its screen, however many lines its informative text has
// (the failures of a large operation, a script's output): past half the screen's height
// the text scrolls in its place, and the box's buttons stay in view. Main thread.
namespace MessageBoxFit {

// Takes effect each time the box is shown, on the informative text it has then; call it
// once, before the box is shown.
void install(QMessageBox &box);

} // namespace MessageBoxFit
