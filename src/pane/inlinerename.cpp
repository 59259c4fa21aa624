#include "pane/inlinerename.h"

#include "model/directorymodel.h"
#include "model/fileoperations.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/paneactions.h"
#include "pane/paneitemmodel.h"
#include "pane/panetableview.h"
#include "platform/alert.h"
#include "platform/copyengine.h"
#include "platform/pathcodec.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int renameat2NoReplace(const char *from, const char *to)
{
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

bool sameFile(const char *a, const char *b)
{
    struct stat sa, sb;
    return lstat(a, &sa) == 0 && lstat(b, &sb) == 0 && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
}

} // namespace

InlineRename::InlineRename(FilePaneViewController *pane) : QObject(pane), m_pane(pane) {}

InlineRename::~InlineRename() = default;

int InlineRename::preselectionLength(const QString &shownName, const QString &fileName,
                                     bool isPlainFolder)
{
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype extension = dot > 0 ? fileName.size() - dot - 1 : 0;
    qsizetype length = shownName.size();
    if (!isPlainFolder && extension > 0)
        length = shownName.size() - extension - 1;
    return int(qMax<qsizetype>(length, 0));
}

std::optional<QString> InlineRename::acceptedName(const QString &typed, const QString &currentName)
{
    auto same = [](const QString &a, const QString &b) {
        return a.normalized(QString::NormalizationForm_C)
               == b.normalized(QString::NormalizationForm_C);
    };
    // A field left as it was renames nothing, also where the name has blanks at an end
    // that the trimming would take off.
    if (same(typed, currentName))
        return std::nullopt;
    // Blanks (any space separator) and tabs at either end go; line breaks stay.
    auto blank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype begin = 0, end = typed.size();
    while (begin < end && blank(typed.at(begin)))
        ++begin;
    while (end > begin && blank(typed.at(end - 1)))
        --end;
    const QString name = typed.mid(begin, end - begin);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || same(name, currentName))
        return std::nullopt;
    return name;
}

Status InlineRename::renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = PathCodec::encode(from);
    const QByteArray target = PathCodec::encode(to);
    if (renameat2NoReplace(source.constData(), target.constData()) == 0)
        return {};
    int error = errno;
    if (error == EEXIST && sameFile(source.constData(), target.constData())) {
        // Only the case differs on a file system that ignores case: the name is the item's.
        if (::rename(source.constData(), target.constData()) == 0)
            return {};
        error = errno;
    } else if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        // A file system without the no-replace flag: the copy engine's way never replaces
        // an item another program makes meanwhile either.
        if ((error = CopyEngine::shared().renameNoReplace(from, to)) == 0)
            return {};
    }
    return Status::failure(errnoDescription(error));
}

void InlineRename::start()
{
    const QList<FileItem> items = m_pane->selectedItems();
    if (items.isEmpty())
        return;
    const FileItem item = items.first();
    if (m_pane->viewMode() != FilePaneViewController::PaneViewMode::list)
        m_pane->setViewMode(FilePaneViewController::PaneViewMode::list);
    const int row = PaneActions::rowOf(m_pane, item.url());
    if (row < 0)
        return;
    PaneActions::selectListRow(m_pane, row);

    // A rename still open from before is dropped without renaming.
    m_row.reset();
    m_url.clear();
    closeEditor();

    PaneTableView *table = m_pane->tableView();
    // Rows read again (a file action, the folder changing on disk, another tab) must never
    // leave the field over another item than the one it edits.
    QAbstractItemModel *rows = table->model();
    connect(rows, &QAbstractItemModel::modelReset, this, &InlineRename::followRows,
            Qt::UniqueConnection);
    connect(rows, &QAbstractItemModel::layoutChanged, this, &InlineRename::followRows,
            Qt::UniqueConnection);

    m_row = row;
    m_url = item.url();
    auto *editor = new QLineEdit(table->viewport());
    editor->setFrame(true);
    editor->setText(item.displayName());
    editor->installEventFilter(this);
    m_editor = editor;
    placeEditor(row);
    editor->show();
    // The typed name belongs to the field even while another window of the program (the
    // preview window) is in front.
    if (QWidget *window = table->window(); window != QApplication::activeWindow()) {
        window->raise();
        window->activateWindow();
    }
    editor->setFocus(Qt::OtherFocusReason);
    const bool plainFolder = item.isDirectory && !item.isPackage;
    editor->setSelection(0, preselectionLength(editor->text(), item.name, plainFolder));
}

void InlineRename::placeEditor(int row)
{
    PaneTableView *table = m_pane->tableView();
    const QModelIndex index = table->model()->index(row, PaneItemModel::nameColumn);
    table->scrollTo(index);
    QRect rect = table->visualRect(index);
    // The field covers the name, not the icon before it.
    const int iconSpace = table->iconSize().width() + 6;
    rect.setLeft(rect.left() + iconSpace);
    m_editor->setGeometry(rect.adjusted(0, -1, 0, 1));
}

void InlineRename::followRows()
{
    if (!m_row || !m_editor)
        return;
    const int row = m_pane->viewMode() == FilePaneViewController::PaneViewMode::list
                        ? PaneActions::rowOf(m_pane, m_url)
                        : -1;
    if (row >= 0) {
        m_row = row;
        placeEditor(row);
        return;
    }
    // The item is no longer among the rows shown: the editing ends as when the field is
    // left, once the views are done with the new rows.
    const QUrl url = m_url;
    const QString typed = m_editor->text();
    m_row.reset();
    m_url.clear();
    closeEditor();
    QMetaObject::invokeMethod(
        this, [this, url, typed] { apply(url, typed); }, Qt::QueuedConnection);
}

void InlineRename::closeEditor()
{
    if (!m_editor)
        return;
    QLineEdit *editor = m_editor;
    m_editor = nullptr;
    editor->removeEventFilter(this);
    editor->hide();
    editor->deleteLater();
}

void InlineRename::commit()
{
    if (!m_row || m_url.isEmpty() || !m_editor)
        return;
    // Cleared before any file-system work, so a second end of editing does nothing.
    const QUrl url = m_url;
    const QString typed = m_editor->text();
    m_row.reset();
    m_url.clear();
    closeEditor();
    apply(url, typed);
}

void InlineRename::apply(const QUrl &url, const QString &typed)
{
    DirectoryModel *model = m_pane->activeModel();
    const QString path = QDir::cleanPath(PathCodec::fromUrl(url));
    const QString currentName = path.section(QLatin1Char('/'), -1);
    // The field shows raw bytes of the name as U+FFFD; those the user left alone are
    // given back, so an unchanged name stays the same item's name.
    const std::optional<QString> name = acceptedName(PathCodec::restoreEscapes(typed, currentName),
                                                     currentName);
    if (!FileOperations::itemExists(path) || !name) {
        model->reload();
        return;
    }
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    const QString target = (folder.isEmpty() ? QString() : folder) + QLatin1Char('/') + *name;
    const Status renamed = renameNoReplace(path, target);
    if (renamed) {
        model->reload();
        const int row = PaneActions::rowOf(m_pane, PathCodec::toUrl(target));
        if (row >= 0)
            PaneActions::selectListRow(m_pane, row);
    } else {
        AlertRequest request;
        request.style = AlertRequest::Style::warning;
        request.message = itemError(currentName, renamed.error());
        Alerts::show(request);
        model->reload();
    }
    if (m_pane->isVisible())
        m_pane->tableView()->setFocus(Qt::OtherFocusReason);
}

void InlineRename::cancel()
{
    if (!m_row)
        return;
    m_row.reset();
    m_url.clear();
    closeEditor();
    m_pane->activeModel()->reload();
    if (m_pane->isVisible())
        m_pane->tableView()->setFocus(Qt::OtherFocusReason);
}

bool InlineRename::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the open field alone and taken off as it closes, so watched is the
    // field. It is not compared with m_editor: the field may be in its destructor here
    // (its pane going, with the field open), and reading it as a QLineEdit then is
    // undefined.
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            cancel();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            commit();
            return true;
        }
        break;
    }
    case QEvent::ShortcutOverride:
        // Esc and Return belong to the field while it edits, not to window shortcuts.
        if (const int key = static_cast<QKeyEvent *>(event)->key();
            key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
        break;
    case QEvent::FocusOut:
        // Leaving the field ends the editing as Return does; a popup (the field's own
        // menu) does not. Queued, so a field that loses focus because its pane is being
        // destroyed renames nothing.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(this, &InlineRename::commit, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
