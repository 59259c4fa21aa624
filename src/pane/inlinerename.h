#pragma once

#include "platform/result.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class FilePaneViewController;
#include <QLineEdit>

// Editing the name of the first selected item in its row of the pane's list view; Return
// or leaving the field renames the item in its folder, never over an existing item; Esc
// cancels. One per pane; main thread.
class InlineRename : public QObject
{
    Q_OBJECT
public:
    explicit InlineRename(FilePaneViewController *pane);
    ~InlineRename() override;

    // F2 and the Rename command: switches to the list view when needed.
    void start();
    void commit();
    void cancel();

    bool isRenaming() const { return m_row.has_value(); }
    std::optional<int> renamingRow() const { return m_row; }
    QUrl renamingItemURL() const { return m_url; }
    // The field being edited, while a rename is in progress.
    QLineEdit *editor() const { return m_editor; }

    // How many characters of the shown name the field preselects: all of it for a plain
    // folder or a name without extension, else the part before the dot of the extension.
    static int preselectionLength(const QString &shownName, const QString &fileName,
                                  bool isPlainFolder);
    // The typed name without blanks and tabs at its ends; nothing where the rename applies
    // nothing: the field left as the name was, blanks only, the current name once trimmed,
    // or a "/".
    static std::optional<QString> acceptedName(const QString &typed, const QString &currentName);
    // Renames the item at from to to in one step; fails, and leaves both, when something
    // is at to already (other than the item itself under another case).
    static Status renameNoReplace(const QString &from, const QString &to);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeEditor();
    void placeEditor(int row);
    // After the rows were read again: the field moves with its item, or the editing ends.
    void followRows();
    void apply(const QUrl &url, const QString &typed);

    FilePaneViewController *m_pane;
    QPointer<QLineEdit> m_editor;
    std::optional<int> m_row;
    QUrl m_url;
};
