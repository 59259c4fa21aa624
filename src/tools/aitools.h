#pragma once

#include "tools/aiservice.h"
#include "tools/toolerror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// `--ai <task> <paths…>`: for each file, its text (or, for "describe" and "table" on a
// picture, a JPEG of it) goes to the chosen language-model service with the task's
// instruction; the answer is written next to the file, or for "rename" becomes the
// file's new name. Main thread of the command-line mode, one file after another.
namespace AITools {

using Provider = AIService::Provider;

inline constexpr char providerKey[] = "aiProvider";
inline constexpr int maxCharacters = 150000; // user-perceived characters of a document
inline constexpr int maxPictureSide = 2000;
inline constexpr int maxNameLength = 70;

struct TaskPrompt {
    QString instruction;
    QString suffix; // appended to the input's base name; empty for "rename"
};

// The exit status: 0 when every file succeeded, 1 otherwise (or when no key is stored).
int run(const QString &task, const QStringList &arguments);

Provider currentProvider();
QString displayName(Provider provider);
QString account(Provider provider);

// The provider's stored key with every blank and line break removed; nothing when no
// key is stored or the secret store cannot be asked (`storeError` then says why).
std::optional<QString> apiKey(Provider provider, QString *storeError = nullptr);

TaskPrompt prompt(const QString &task, const QString &language);

// The document text of a file, trimmed; `cut` tells whether it was longer than
// maxCharacters and was cut there.
struct Text {
    QString text;
    bool cut = false;
};
ToolResult<Text> extractText(const QString &path);

// A JPEG of the picture, scaled to at most maxPictureSide on its longer side.
ToolResult<QByteArray> jpegData(const QString &path);

// The service's proposal made into a file name: only valid text without format characters,
// controls or letters that draw as blanks (Hangul fillers, the blank Braille cell), first
// line, "/" and ":" as "-", no double quotes, NULs or leading dots,
// one final "." dropped, at most 70 user-perceived characters. A proposal with nothing
// visible left, "." and ".." come back empty.
QString sanitizeFilename(const QString &proposal);

} // namespace AITools
