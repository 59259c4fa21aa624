#pragma once

// Shows the alerts of windowless code (Alerts::show) as modal message boxes over the
// active window. Installed once by the windowed start; main thread.
namespace AlertPresenter {
void install();
}
