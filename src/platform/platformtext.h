#pragma once

#include <QString>

// Visible texts made below the model layer: the language rule lives in the model, which
// installs it here when it is linked in; without it the English text is used.
namespace PlatformText {

void setSpanishDecider(bool (*isSpanish)());
QString tr(const QString &spanish, const QString &english);

} // namespace PlatformText
