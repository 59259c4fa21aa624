/*
 * Shows the facts of one file or folder in a small window of fixed size. show() makes a
 * controller, whose constructor reads the facts and fills the window, and puts it in the list that
 * owns every open controller. A folder's size row is written again whenever FolderSizeCache
 * announces an update. Closing the window reaches eventFilter, which stops those updates and
 * queues the controller's removal from the list, and that destroys it together with its window.
 * All of this works on widgets, so it belongs to the main thread.
 */
#include "tools/windows/infowindowcontroller.h"

#include "model/bytecountformatter.h"
#include "model/foldersizecache.h"
#include "model/l10n.h"
#include "platform/dispatch.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"

#include <QApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

QMimeType mimeTypeOf(const FileItem &item)
{
    QMimeDatabase db;
    // A folder gets its type by name, since matching by extension would take a folder called
    // "a.png" for a picture.
    if (item.isDirectory)
        return db.mimeTypeForName(QStringLiteral("inode/directory"));
    // By name only: the main thread never reads the file itself.
    return db.mimeTypeForFile(PathCodec::displayName(item.name), QMimeDatabase::MatchExtension);
}

// The type's description in the interface language, read from the shared MIME database's
// own file for the type. QMimeType::comment() picks its translation by the process-wide
// default locale, which follows the system rather than the language chosen here, and
// that default must never change while other threads build locales (sort keys).
QString localizedComment(const QMimeType &mime)
{
    const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                QStringLiteral("mime/") + mime.name()
                                                    + QStringLiteral(".xml"));
    QFile xml(file);
    if (file.isEmpty() || !xml.open(QIODevice::ReadOnly))
        return mime.comment();
    const bool spanish = L10n::isSpanish();
    QString untranslated, translated;
    QXmlStreamReader reader(&xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement
            || reader.name() != QLatin1String("comment"))
            continue;
        QString language;
        // The qualified name keeps the prefix; the reader splits namespaces, so the plain name
        // would be just "lang".
        for (const QXmlStreamAttribute &attribute : reader.attributes()) {
            if (attribute.qualifiedName() == QLatin1String("xml:lang"))
                language = attribute.value().toString();
        }
        // This moves the reader on to the closing tag, so the attributes have to be read before
        // it.
        const QString text = reader.readElementText();
        // The first description without a language is kept. For Spanish, plain "es" wins in either
        // order: it replaces an earlier "es_MX", while an "es_MX" that comes after it is ignored.
        if (language.isEmpty() && untranslated.isEmpty())
            untranslated = text;
        else if (spanish && (language == QLatin1String("es") || language.startsWith(u"es_"))
                 && (translated.isEmpty() || language == QLatin1String("es")))
            translated = text;
    }
    // The untranslated description is the English one.
    if (spanish && !translated.isEmpty())
        return translated;
    return !untranslated.isEmpty() ? untranslated : mime.comment();
}

QString kindText(const FileItem &item, const QMimeType &mime)
{
    // The default type stands for unrecognised data, and a comment equal to the type's name
    // describes nothing; both fall back to the plain words below.
    if (mime.isValid() && !mime.isDefault()) {
        const QString comment = localizedComment(mime);
        if (!comment.isEmpty() && comment != mime.name())
            return comment;
    }
    return item.isDirectory ? L10n::tr(QStringLiteral("Carpeta"), QStringLiteral("Folder"))
                            : L10n::tr(QStringLiteral("Documento"), QStringLiteral("Document"));
}

QIcon iconOf(const FileItem &item, const QMimeType &mime)
{
    // The type's own theme icon is tried first, then its generic one, and the icon provider only
    // when the theme has neither.
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(item.isDirectory ? QFileIconProvider::Folder
                                                         : QFileIconProvider::File);
    return icon;
}

QString dateText(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

// The list lives on the heap and is emptied when the application quits: windows must go
// while the application object still exists, never among the static destructors after it.
static std::vector<std::unique_ptr<InfoWindowController>> &openWindows()
{
    // The initialiser runs once, at the first call, so the quit signal is connected a single time.
    // The vector is never deleted, which keeps it out of static destruction.
    static auto *list = [] {
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             &InfoWindowController::closeAll);
        return new std::vector<std::unique_ptr<InfoWindowController>>;
    }();
    return *list;
}

void InfoWindowController::closeAll()
{
    // The controllers are moved out first, so the shared list is already empty while the windows
    // close. They die with this local vector; a removal queued by eventFilter then finds its
    // QPointer null and does nothing.
    auto closing = std::move(openWindows());
    openWindows().clear();
    for (const auto &controller : closing)
        controller->m_window->close();
}

const std::vector<std::unique_ptr<InfoWindowController>> &InfoWindowController::windows()
{
    return openWindows();
}

// Each call opens another window, even for an item already shown. The list owns the controller:
// the returned pointer is good only until the window has been closed and the queued removal has
// run.
InfoWindowController *InfoWindowController::show(const FileItem &item)
{
    auto controller = std::unique_ptr<InfoWindowController>(new InfoWindowController(item));
    InfoWindowController *shown = controller.get();
    openWindows().push_back(std::move(controller));
    shown->m_window->show();
    shown->m_window->raise();
    shown->m_window->activateWindow();
    return shown;
}

InfoWindowController::InfoWindowController(const FileItem &item) : m_item(item)
{
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint
                                                      | Qt::WindowCloseButtonHint);
    m_window->setWindowTitle(L10n::tr(QStringLiteral("Información"), QStringLiteral("Info"))
                             + QStringLiteral(": ") + PathCodec::displayName(item.name));
    m_window->setFixedSize(420, 320);
    // Without this filter a closed window would stay in the list until the application quits.
    m_window->installEventFilter(this);
    buildContent();
    // On a 1920 by 1080 area at the origin the centres are (959, 539) and (209, 159), so the
    // window goes to (750, 380).
    if (QScreen *screen = QApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
}

InfoWindowController::~InfoWindowController()
{
    // Also covers a controller destroyed without a close event. Disconnecting twice, or a
    // connection never made because the item is a file, does no harm.
    QObject::disconnect(m_sizeObserver);
}

InfoWindowController::Facts InfoWindowController::readFacts(const QString &path)
{
    Facts facts;
    struct statx stx;
    // A symbolic link is described itself, not its target. On failure the facts stay empty: no
    // creation row, and a dash for the permissions.
    if (::statx(AT_FDCWD, PathCodec::encode(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_MODE | STATX_UID | STATX_BTIME, &stx)
        != 0)
        return facts;
    // The mask tells which fields the file system really filled in; the others must not be read as
    // values.
    if (stx.stx_mask & STATX_BTIME)
        facts.created = QDateTime::fromMSecsSinceEpoch(qint64(stx.stx_btime.tv_sec) * 1000
                                                       + stx.stx_btime.tv_nsec / 1000000);
    // Drops the file type and keeps setuid, setgid and sticky: 0100644 becomes 0644.
    if (stx.stx_mask & STATX_MODE)
        facts.permissions = stx.stx_mode & 07777;
    if (stx.stx_mask & STATX_UID) {
        struct passwd entry;
        struct passwd *found = nullptr;
        std::vector<char> buffer(16384);
        // A user id without an entry returns 0 with found left null, so both are tested. The name
        // points into buffer and is copied before that goes; with no name, the row shows "?".
        if (::getpwuid_r(stx.stx_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            facts.owner = QString::fromLocal8Bit(found->pw_name);
    }
    return facts;
}

QString InfoWindowController::permissionsText(const Facts &facts)
{
    if (!facts.permissions)
        return QStringLiteral("—");
    const uint p = *facts.permissions;
    QString letters;
    // Only the low three bits of each shifted value are tested, so no masking is needed: 0755
    // gives "rwxr-xr-x (755)". Setuid, setgid and sticky show only in the octal number, as in
    // 4755.
    for (int shift : {6, 3, 0}) {
        const uint triplet = p >> shift;
        letters += QLatin1Char(triplet & 4 ? 'r' : '-');
        letters += QLatin1Char(triplet & 2 ? 'w' : '-');
        letters += QLatin1Char(triplet & 1 ? 'x' : '-');
    }
    return QStringLiteral("%1 (%2) · %3")
        .arg(letters, QString::number(p, 8),
             facts.owner.isEmpty() ? QStringLiteral("?") : facts.owner);
}

QString InfoWindowController::sizeText(const FileItem &item)
{
    if (!item.isDirectory && item.size)
        return ByteCountFormatter::string(*item.size);
    // A folder's total comes from the cache. While there is none the placeholder stands, and the
    // observer set in buildContent calls this again after an update.
    if (const std::optional<qint64> total = FolderSizeCache::shared().size(item.url()))
        return ByteCountFormatter::string(*total);
    return L10n::tr(QStringLiteral("Calculando…"), QStringLiteral("Calculating…"));
}

void InfoWindowController::buildContent()
{
    const QString path = m_item.path();
    const Facts facts = readFacts(path);
    const QMimeType mime = mimeTypeOf(m_item);

    auto *icon = new QLabel;
    icon->setPixmap(iconOf(m_item, mime).pixmap(48, 48));
    icon->setFixedSize(48, 48);
    auto *name = new QLabel(PathCodec::displayName(m_item.name));
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 15.0 / 13.0);
    name->setFont(bold);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An explicit minimum overrides the label's size hint, so a long name is cut off instead of
    // demanding more than the window's fixed width.
    name->setMinimumWidth(1);

    m_grid = new QGridLayout;
    m_grid->setVerticalSpacing(6);
    m_grid->setHorizontalSpacing(10);
    addRow(L10n::tr(QStringLiteral("Tipo:"), QStringLiteral("Kind:")), kindText(m_item, mime));
    addRow(L10n::tr(QStringLiteral("Tamaño:"), QStringLiteral("Size:")), sizeText(m_item));
    // A file system that keeps no birth time gives no row at all.
    if (facts.created)
        addRow(L10n::tr(QStringLiteral("Creado:"), QStringLiteral("Created:")),
               dateText(*facts.created));
    if (m_item.dateModified())
        addRow(L10n::tr(QStringLiteral("Modificado:"), QStringLiteral("Modified:")),
               dateText(*m_item.dateModified()));
    addRow(L10n::tr(QStringLiteral("Permisos:"), QStringLiteral("Permissions:")),
           permissionsText(facts));
    addRow(L10n::tr(QStringLiteral("Ruta:"), QStringLiteral("Path:")), PathCodec::displayName(path),
           true);
    m_grid->setColumnStretch(1, 1);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(icon);
    header->addWidget(name, 1);
    // The labels were made without a parent; the window becomes their parent, and so their owner,
    // when header and m_grid join this layout.
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addLayout(m_grid);
    layout->addStretch(1);

    if (m_item.isDirectory) {
        // Any walk's end may be this folder's; the text is simply computed again.
        m_sizeObserver = NotificationCenter::shared().observe(
            QString::fromLatin1(FolderSizeCache::updated), this, [this] {
                if (m_sizeLabel)
                    m_sizeLabel->setText(sizeText(m_item));
            });
    }
}

void InfoWindowController::addRow(const QString &caption, const QString &value, bool wraps)
{
    const int row = m_rowCount++;
    auto *label = new QLabel(caption);
    QFont medium = label->font();
    medium.setWeight(QFont::Medium);
    label->setFont(medium);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto *field = new QLabel(value);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    field->setWordWrap(wraps);
    // Of the 420 pixels, 32 go to margins, 10 to spacing and up to 270 to the value, which leaves
    // 108 for the caption.
    field->setMaximumWidth(270);
    field->setMinimumWidth(1);
    m_grid->addWidget(label, row, 0);
    m_grid->addWidget(field, row, 1);
    // The size row is recognised by its caption, so these two strings must match those in
    // buildContent; otherwise m_sizeLabel is not set here and a folder's size would not be
    // refreshed.
    if (caption == L10n::tr(QStringLiteral("Tamaño:"), QStringLiteral("Size:")))
        m_sizeLabel = field;
}

QStringList InfoWindowController::captions() const
{
    QStringList out;
    for (int row = 0; row < m_rowCount; ++row) {
        // The cast holds because addRow puts nothing but QLabels into the grid.
        if (QLayoutItem *item = m_grid->itemAtPosition(row, 0))
            out << static_cast<QLabel *>(item->widget())->text();
    }
    return out;
}

QString InfoWindowController::value(const QString &caption) const
{
    // The caption must match exactly, in the language the window was built in. An unknown one
    // gives an empty string, just as an empty value would.
    for (int row = 0; row < m_rowCount; ++row) {
        QLayoutItem *label = m_grid->itemAtPosition(row, 0);
        QLayoutItem *field = m_grid->itemAtPosition(row, 1);
        if (label && field && static_cast<QLabel *>(label->widget())->text() == caption)
            return static_cast<QLabel *>(field->widget())->text();
    }
    return {};
}

bool InfoWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        // Cut at once, so that an update arriving between the close and the queued removal no
        // longer touches the label.
        QObject::disconnect(m_sizeObserver);
        // Released once the close event is over, never from inside it.
        Dispatch::onMain([self = QPointer<InfoWindowController>(this)] {
            // closeAll may have destroyed the controller before this runs.
            if (!self)
                return;
            std::erase_if(openWindows(), [&](const auto &w) { return w.get() == self.data(); });
        });
    }
    // The event is passed on, not swallowed, so the window really closes.
    return QObject::eventFilter(watched, event);
}
