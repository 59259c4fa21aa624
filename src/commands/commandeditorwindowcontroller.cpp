/*
 * Runs the window in which the user edits the command list. showWindow() copies the stored
 * commands into m_commands and reloadTable() builds one row of cell widgets per command; each edit
 * then changes m_commands and writes the whole list back through save(). Row i of the table stands
 * for m_commands[i], and every method that adds, removes or moves a command rebuilds the table to
 * keep it so. m_reloading is set during a rebuild, so signals from the cells and the row header
 * are not taken for edits.
 */
#include "commands/commandeditorwindowcontroller.h"

#include "commands/commandcolors.h"
#include "commands/commandstore.h"
#include "commands/seedcommands.h"
#include "model/l10n.h"
#include "platform/userdefaults.h"
#include "widgets/escapablewindow.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The values serve as table columns and as indices into designColumnWidths and the texts in
// fillRow(), which also expects the three text columns to come first and in a row.
enum Column { nameColumn, scriptColumn, categoryColumn, colorColumn };

// The window's and the columns' widths in the proportions of their design, for a font that
// draws the design's texts at their design widths.
constexpr int designWidth = 600;
constexpr int designHeight = 320;
// These add up to 662, more than the design width of 600, so buildContent() widens the window to
// fit them.
constexpr int designColumnWidths[] = {140, 330, 100, 92};
constexpr int designRowHeight = 22;

// The language is a parameter because designScale() measures the titles in both languages,
// whichever one is in use.
QString columnTitle(int column, bool spanish)
{
    switch (column) {
    case nameColumn:
        return spanish ? QStringLiteral("Nombre") : QStringLiteral("Name");
    case scriptColumn:
        return spanish ? QStringLiteral("Comando de shell") : QStringLiteral("Shell command");
    case categoryColumn:
        return spanish ? QStringLiteral("Categoría") : QStringLiteral("Category");
    default:
        return QStringLiteral("Color");
    }
}

QString pickColorTitle(bool spanish)
{
    return spanish ? QStringLiteral("Elegir color…") : QStringLiteral("Pick color…");
}

// The cells' type sizes (12 for names and categories, 11 for scripts and colours) stand
// beside an interface font of 13; here they keep that ratio to the interface font in use.
QFont cellFont(int column, const QFont &interfaceFont)
{
    QFont f = column == scriptColumn ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                     : interfaceFont;
    const double size = column == nameColumn || column == categoryColumn ? 12 : 11;
    // An interface font of 10 points gives about 9.2 points for names and categories and 8.5 for
    // scripts and colours.
    f.setPointSizeF(interfaceFont.pointSizeF() * size / 13);
    return f;
}

// Resizing the table's view resizes its columns in proportion to their widths, so all of
// them stay in view.
class ProportionalColumns : public QObject
{
public:
    // The table is the parent, so the filter lives as long as the table. It watches the viewport
    // because that width already excludes the row numbers and the scroll bar.
    explicit ProportionalColumns(QTableWidget *table) : QObject(table), m_table(table)
    {
        table->viewport()->installEventFilter(this);
    }

protected:
    // Returning false lets the table handle the resize as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_table->viewport() && event->type() == QEvent::Resize)
            fit();
        return false;
    }

private:
    // Scales the current widths, so proportions the user has set by dragging a column are kept.
    // With nothing to divide by or no room, the widths stay as they are.
    void fit()
    {
        const int available = m_table->viewport()->width();
        const int columns = m_table->columnCount();
        double total = 0;
        for (int c = 0; c < columns; ++c)
            total += m_table->columnWidth(c);
        if (total <= 0 || available <= 0)
            return;
        // Whole pixels that add up to the view's width: each edge is rounded, not each width.
        double edge = 0;
        int left = 0;
        // Three columns of 100 fitted into 100 pixels get their edges at 33, 67 and 100, hence
        // widths of 33, 34 and 33. Each old width is read before it is replaced, and the last edge
        // is the full width, whatever the rounding did.
        for (int c = 0; c < columns; ++c) {
            edge += m_table->columnWidth(c) * available / total;
            const int right = c + 1 == columns ? available : int(std::lround(edge));
            m_table->setColumnWidth(c, right - left);
            left = right;
        }
    }

    QTableWidget *m_table;
};

QIcon circle(const QColor &color)
{
    QPixmap pixmap(10, 10);
    // A new pixmap holds undefined pixels, so it has to be cleared before the circle is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
    return QIcon(pixmap);
}

} // namespace

// The instance is created on first use and held by a plain pointer, so static destruction at exit
// does not tear down its widgets after the application object is gone.
CommandEditorWindowController &CommandEditorWindowController::shared()
{
    static CommandEditorWindowController *instance = new CommandEditorWindowController;
    return *instance;
}

CommandEditorWindowController::CommandEditorWindowController()
{
    m_window = new EscapableWindow(nullptr, Qt::Window);
    // Closing only hides the window. showWindow() uses the same window and table again, so they
    // must outlive a close.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle(
        L10n::tr(QStringLiteral("Botonera de comandos"), QStringLiteral("Command Bar")));
    m_table = new QTableWidget(m_window);
    // Must come before the move below, which centres the window by the size set in here.
    buildContent();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
}

// Fills the window once. The columns get their scaled widths first, since the window's size is
// worked out from them further down.
void CommandEditorWindowController::buildContent()
{
    m_table->setColumnCount(4);
    QStringList titles;
    for (int c = 0; c < 4; ++c)
        titles.append(columnTitle(c, L10n::isSpanish()));
    m_table->setHorizontalHeaderLabels(titles);
    const double scale = designScale();
    for (int c = 0; c < 4; ++c)
        m_table->setColumnWidth(c, int(std::lround(designColumnWidths[c] * scale)));
    // Rows are at least 22 pixels high and grow with a larger font, so the text is not clipped.
    m_table->verticalHeader()->setDefaultSectionSize(
        std::max(designRowHeight,
                 QFontMetrics(cellFont(nameColumn, m_table->font())).height() + 6));
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->verticalHeader()->setSectionsMovable(true);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A bar that is always there keeps the viewport's width the same for short and long lists, and
    // its width can be counted in the window's size below.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The signal's first argument is the logical index; the other two are the old and new visual
    // positions. Those match indices in m_commands because reloadTable() resets the header after a
    // move.
    connect(m_table->verticalHeader(), &QHeaderView::sectionMoved, this,
            [this](int, int from, int to) { rowMoved(from, to); });

    m_add = new QPushButton(QStringLiteral("+"));
    m_remove = new QPushButton(QStringLiteral("\u2212"));
    for (QPushButton *b : {m_add, m_remove})
        b->setFixedWidth(26);
    auto *manual = new QPushButton(QStringLiteral("Manual…"));
    connect(m_add, &QPushButton::clicked, this, &CommandEditorWindowController::addCommand);
    connect(m_remove, &QPushButton::clicked, this, &CommandEditorWindowController::removeCommand);
    connect(manual, &QPushButton::clicked, this, &CommandEditorWindowController::openManual);

    auto *help = new QLabel(
        L10n::tr(QStringLiteral(
                     "El comando se ejecuta con zsh en la carpeta del panel activo. Variables: "
                     "$TX_DIR (carpeta activa), $TX_OTHER_DIR (el otro panel), $TX_FILES (rutas "
                     "seleccionadas, una por línea)."),
                 QStringLiteral(
                     "The command runs with zsh in the active pane folder. Variables: $TX_DIR "
                     "(active folder), $TX_OTHER_DIR (the other pane), $TX_FILES (selected paths, "
                     "one per line).")));
    help->setWordWrap(true);
    QFont helpFont = help->font();
    helpFont.setPointSizeF(helpFont.pointSizeF() * 11 / 13);
    help->setFont(helpFont);
    help->setForegroundRole(QPalette::PlaceholderText);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addSpacing(8);
    buttons->addWidget(manual);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    layout->addWidget(help);
    // Wide enough for every column at its width, in the window's proportions.
    int columns = 0;
    for (int c = 0; c < 4; ++c)
        columns += m_table->columnWidth(c);
    // The row numbers beside the table take the room of three digits.
    QHeaderView *rows = m_table->verticalHeader();
    QStyleOptionHeader numbers;
    numbers.initFrom(rows);
    numbers.text = QStringLiteral("999");
    const int rowNumbers =
        rows->style()->sizeFromContents(QStyle::CT_HeaderSection, &numbers, QSize(), rows).width();
    // Everything in the window's width that is not a column: the layout's margins, the table's
    // frame, the row numbers and the scroll bar.
    const int chrome = layout->contentsMargins().left() + layout->contentsMargins().right()
                       + 2 * m_table->frameWidth() + rowNumbers
                       + m_table->verticalScrollBar()->sizeHint().width();
    // The height follows from the final width: if the columns and their surroundings need 742
    // pixels, the height is 742 * 320 / 600, rounded to 396.
    const int width = std::max(int(std::lround(designWidth * scale)), columns + chrome);
    m_window->resize(width, int(std::lround(double(width) * designHeight / designWidth)));
    // Installed after the columns have their widths, because it preserves the proportions it
    // finds. The table owns it.
    new ProportionalColumns(m_table);
}

// Returns the largest ratio of needed to designed width over all columns, and at least 1. One
// factor for everything keeps the design's proportions.
double CommandEditorWindowController::designScale() const
{
    // What must be read whole, in either interface language: the column titles, the
    // names of the first ready-made commands, the category placeholder and every entry
    // of the colour pop-up but the custom one.
    double scale = 1;
    // A text that needs 175 pixels in the 140 pixel name column raises the scale to 1.25, and with
    // it all the other columns and the window.
    auto need = [&scale](int column, int width) {
        scale = std::max(scale, double(width) / designColumnWidths[column]);
    };
    QHeaderView *header = m_table->horizontalHeader();
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Room for the sort indicator the style may draw beside a title.
    const int indicator = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    const int fieldMargins = 2 * 2 + 2 * 2 + 2; // the inset, the field's own margins, the cursor
    for (bool spanish : {true, false}) {
        for (int c = 0; c < 4; ++c)
            need(c, header->fontMetrics().horizontalAdvance(columnTitle(c, spanish))
                        + 4 * headerMargin + indicator);
        const QFontMetrics text(cellFont(nameColumn, m_table->font()));
        for (int seed = 1; seed <= SeedCommands::firstSeedCount; ++seed)
            need(nameColumn,
                 text.horizontalAdvance(SeedCommands::nameIn(seed, spanish)) + fieldMargins);
        need(categoryColumn, text.horizontalAdvance(spanish ? QStringLiteral("automática")
                                                            : QStringLiteral("automatic"))
                                 + fieldMargins);
    }
    // This combo box is never shown. It is filled like the real pop-ups so that its size hint
    // includes the icons, the arrow and the style's frame.
    QComboBox probe;
    probe.setFont(cellFont(colorColumn, probe.font()));
    probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const CommandColors::Row &row : CommandColors::all())
        probe.addItem(row.color ? circle(*row.color) : QIcon(), row.name);
    for (bool spanish : {true, false})
        probe.addItem(pickColorTitle(spanish));
    need(colorColumn, probe.sizeHint().width());
    return scale;
}

// The store is read again at each opening, so changes made to it while the window was closed
// appear.
void CommandEditorWindowController::showWindow()
{
    m_commands = CommandStore::commands();
    reloadTable();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void CommandEditorWindowController::reloadTable()
{
    // Removing the rows can take the focus from a field that is being edited, whose signal would
    // then reach fieldEdited() in the middle of the rebuild. The flag covers that and any movement
    // reported by the header.
    m_reloading = true;
    // Rows moved by their header come back to their visual order as the list's order.
    QHeaderView *header = m_table->verticalHeader();
    m_table->setRowCount(0);
    header->reset();
    m_table->setRowCount(int(m_commands.size()));
    for (int row = 0; row < m_commands.size(); ++row)
        fillRow(row);
    m_reloading = false;
}

// Looks the row up when a signal arrives, so the handlers do not depend on a row number captured
// when the cell was made. A widget no longer in the table gives -1, which fieldEdited() and
// colorChanged() reject.
int CommandEditorWindowController::rowOf(const QWidget *cell, int column) const
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->cellWidget(row, column) == cell)
            return row;
    }
    return -1;
}

// Expects the row to exist in both the table and m_commands. A missing category becomes an empty
// field, in which the placeholder shows.
void CommandEditorWindowController::fillRow(int row)
{
    const CustomCommand &c = m_commands.at(row);
    // The name exactly as stored: the bar shows a seed's name in the interface language,
    // the editor what will be saved.
    const QString texts[] = {c.name, c.script, c.category.value_or(QString())};
    for (int column = nameColumn; column <= categoryColumn; ++column) {
        auto *field = new QLineEdit(texts[column]);
        field->setFrame(false);
        field->setTextMargins(2, 0, 2, 0);
        field->setObjectName(column == nameColumn     ? QStringLiteral("name-field")
                             : column == scriptColumn ? QStringLiteral("script-field")
                                                      : QStringLiteral("category-field"));
        field->setFont(cellFont(column, field->font()));
        if (column == categoryColumn)
            field->setPlaceholderText(
                L10n::tr(QStringLiteral("automática"), QStringLiteral("automatic")));
        // Shows the beginning of a long script instead of its end.
        field->setCursorPosition(0);
        // editingFinished comes on Return and again when the focus leaves, even if nothing was
        // typed. Only a modified field is passed on, and clearing the flag first makes the second
        // signal do nothing, so one edit is saved once.
        connect(field, &QLineEdit::editingFinished, this, [this, field, column] {
            if (!field->isModified())
                return;
            field->setModified(false);
            fieldEdited(rowOf(field, column), column, field->text());
        });
        m_table->setCellWidget(row, column, field);
    }
    m_table->setCellWidget(row, colorColumn, makeColorPopUp(row));
}

// The order of the entries is what colorChanged() relies on: the palette rows at their own indices
// 0 to 12, a separator at 13, a custom colour if there is one, and the entry that opens the colour
// panel last.
QComboBox *CommandEditorWindowController::makeColorPopUp(int row)
{
    auto *popUp = new QComboBox;
    popUp->setFont(cellFont(colorColumn, popUp->font()));
    const std::optional<QString> stored = m_commands.at(row).color;
    // Stays at the automatic row when no colour is stored, or when the stored text is neither a
    // known key nor a readable "#" value.
    int selected = 0;
    const auto &palette = CommandColors::all();
    for (int i = 0; i < palette.size(); ++i) {
        if (palette[i].color)
            popUp->addItem(circle(*palette[i].color), palette[i].name);
        else
            popUp->addItem(palette[i].name);
        if (stored && palette[i].key == stored)
            selected = i;
    }
    popUp->insertSeparator(popUp->count());
    if (stored && stored->startsWith(QLatin1Char('#'))) {
        if (const std::optional<QColor> custom = CommandColors::colorFromHex(*stored)) {
            popUp->addItem(circle(*custom), L10n::tr(QStringLiteral("Personalizado (%1)"),
                                                     QStringLiteral("Custom (%1)"))
                                                .arg(*stored));
            selected = popUp->count() - 1;
        }
    }
    popUp->addItem(pickColorTitle(L10n::isSpanish()));
    popUp->setCurrentIndex(selected);
    // activated is emitted only for a choice by the user, so setting the index in code does not
    // count as an edit.
    connect(popUp, &QComboBox::activated, this,
            [this, popUp](int index) { colorChanged(rowOf(popUp, colorColumn), index); });
    return popUp;
}

void CommandEditorWindowController::save()
{
    CommandStore::setCommands(m_commands);
}

// Names and scripts are stored exactly as typed; only the category is trimmed. A row of -1, from a
// cell that has left the table, is ignored.
void CommandEditorWindowController::fieldEdited(int row, int column, const QString &text)
{
    if (m_reloading || row < 0 || row >= m_commands.size())
        return;
    CustomCommand &c = m_commands[row];
    if (column == nameColumn) {
        c.name = text;
    } else if (column == categoryColumn) {
        // Cuts spaces and tabs from both ends: "  Work " is stored as "Work". A field with nothing
        // else in it removes the category, so the command is sorted by its name again.
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t')))
            ++start;
        while (end > start
               && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t')))
            --end;
        const QString trimmed = text.mid(start, end - start);
        if (trimmed.isEmpty())
            c.category.reset();
        else
            c.category = trimmed;
    } else {
        c.script = text;
    }
    save();
}

// The last entry opens the colour panel and saves nothing yet. A palette index stores that row's
// key, for example "green" for 2, and index 0 stores no colour. The entry of the current custom
// colour lies past the palette and changes nothing.
void CommandEditorWindowController::colorChanged(int row, int index)
{
    if (row < 0 || row >= m_commands.size())
        return;
    auto *popUp = qobject_cast<QComboBox *>(m_table->cellWidget(row, colorColumn));
    const int last = popUp ? popUp->count() - 1 : -1;
    if (index == last) {
        // Set before the panel gets its colour, because setCurrentColor() can emit
        // currentColorChanged, and colorPanelChanged() writes to this row.
        m_colorPanelRow = row;
        QColorDialog *panel = colorPanel();
        // Only a custom colour is carried into the panel. A palette key such as "green" does not
        // parse as hex, and the panel then keeps the colour it last had.
        if (const std::optional<QColor> current = CommandColors::colorFromHex(
                m_commands[row].color.value_or(QString())))
            panel->setCurrentColor(*current);
        panel->show();
        panel->raise();
        panel->activateWindow();
        return;
    }
    const auto &palette = CommandColors::all();
    if (index >= 0 && index < palette.size()) {
        m_commands[row].color = palette[index].key;
        save();
    }
}

// Creates the panel on first use and then shares it between the rows; m_colorPanelRow says which
// row it is working for. It has no buttons to confirm with, so each change of colour takes effect
// at once.
QColorDialog *CommandEditorWindowController::colorPanel()
{
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(m_window);
        m_colorPanel->setOption(QColorDialog::NoButtons, true);
        m_colorPanel->setWindowModality(Qt::NonModal);
        connect(m_colorPanel, &QColorDialog::currentColorChanged, this,
                &CommandEditorWindowController::colorPanelChanged);
    }
    return m_colorPanel;
}

// Stores the colour as hex text and builds a new pop-up for the cell, whose custom entry then
// shows it. The range check covers a list that has become shorter while the panel was open.
void CommandEditorWindowController::colorPanelChanged(const QColor &color)
{
    if (m_colorPanelRow < 0 || m_colorPanelRow >= m_commands.size())
        return;
    m_commands[m_colorPanelRow].color = CommandColors::hexString(color);
    save();
    m_table->setCellWidget(m_colorPanelRow, colorColumn, makeColorPopUp(m_colorPanelRow));
}

// The new command has no category or colour. The row is selected after the reload, which would
// otherwise discard the selection.
void CommandEditorWindowController::addCommand()
{
    CustomCommand c;
    c.name = L10n::tr(QStringLiteral("Nuevo comando"), QStringLiteral("New command"));
    c.script = QStringLiteral("echo \"$TX_FILES\"");
    m_commands.append(c);
    save();
    reloadTable();
    m_table->selectRow(int(m_commands.size()) - 1);
}

void CommandEditorWindowController::removeCommand()
{
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    if (row < 0 || row >= m_commands.size())
        return;
    UserDefaults &defaults = UserDefaults::standard();
    // A missing list counts as empty. The command's name is added to it whether or not the command
    // is a seed, and is read before removeAt(), after which the index would mean another command.
    QStringList removed = defaults.stringListValue(QLatin1String(CommandStore::removedSeedsKey))
                              .value_or(QStringList());
    removed.append(m_commands[row].name);
    defaults.setValue(QLatin1String(CommandStore::removedSeedsKey), removed);
    m_commands.removeAt(row);
    save();
    reloadTable();
}

// Applies the header's move to the list: taking row 0 to 2 turns A B C D into B C A D. The reload
// is queued because the header is still emitting its signal here, and reloadTable() resets that
// header.
void CommandEditorWindowController::rowMoved(int from, int to)
{
    if (m_reloading || from == to || from < 0 || to < 0 || from >= m_commands.size()
        || to >= m_commands.size())
        return;
    m_commands.move(from, to);
    save();
    // Rebuilds the rows in the new order, so row i shows the i-th command again.
    QMetaObject::invokeMethod(
        this, [this] { reloadTable(); }, Qt::QueuedConnection);
}

// A stored address takes precedence over the built-in one.
void CommandEditorWindowController::openManual()
{
    const QString url = UserDefaults::standard()
                            .stringValue(QLatin1String(manualURLKey))
                            .value_or(QString::fromLatin1(defaultManualURL));
    QDesktopServices::openUrl(QUrl(url));
}
