/*
 * Builds a strip of command buttons from the stored commands and keeps it laid out. sections()
 * sorts the commands into titled groups, rebuild() turns the groups into header labels and
 * buttons, and layoutGrid() passes the items to CommandBarLayout and applies the rectangles it
 * returns. m_gridItems ties these steps together: its order is the order of the computed cells,
 * and its flag tells a header from a button. Changes arrive as notifications, so the static
 * setters only store a value and post, and a bar reads the stored value again when it hears of it.
 */
#include "commands/commandbarview.h"

#include "commands/commandbarlayout.h"
#include "commands/commandbutton.h"
#include "commands/commandcolors.h"
#include "commands/commandstore.h"
#include "commands/seednames.h"
#include "model/l10n.h"
#include "platform/notificationcenter.h"
#include "platform/userdefaults.h"

#include <QHash>
#include <QLabel>
#include <QToolButton>

namespace {

struct FixedSection {
    QString title;
    QString colorKey;
    QStringList members; // stored seed names in their Spanish form
};

// The titles follow the interface language, while the members stay in Spanish because sections()
// compares them with the Spanish form of each command's name. The order here is the order on the
// bar, both of the sections and of the buttons inside them.
QList<FixedSection> fixedSections()
{
    const bool es = L10n::isSpanish();
    return {
        {es ? "IMAGEN" : "IMAGE",
         "green",
         {"HEIC → JPG", "Redimensionar 1600px", "Comprimir JPEG 60%", "Rotar 90°",
          "Escala de grises", "Sepia", "Marca de agua", "Quitar fondo", "Imagen → icono",
          "Hoja de contactos"}},
        {es ? "DOCUMENTOS" : "DOCUMENTS",
         "blue",
         {"Convertir a PDF", "Unir PDFs", "PDF → PNG", "OCR extraer texto", "JSON legible",
          "Contar palabras", "Imprimir"}},
        {es ? "AUDIO Y VÍDEO" : "AUDIO & VIDEO",
         "yellow",
         {"Vídeo → MP4", "Audio → M4A", "Transcribir audio", "Texto → audio"}},
        {es ? "IA" : "AI",
         "red",
         {"Resumir (IA)", "Describir imagen (IA)", "Renombrar por contenido (IA)",
          "Corregir texto (IA)", "Extraer tabla (IA)", "Traducir (IA)"}},
        {es ? "ORGANIZAR" : "ORGANIZE",
         "orange",
         {"Organizar por tipo", "Organizar por fecha", "Renombrar limpio", "Aplanar carpeta",
          "Buscar duplicados", "Cambiar fecha"}},
        {es ? "ARCHIVOS" : "ARCHIVES",
         "purple",
         {"ZIP individual", "ZIP con contraseña", "Base64 ⇄", "Checksum SHA-256"}},
        {es ? "UTILIDADES" : "UTILITIES",
         "gray",
         {"Copiar nombres", "Nota rápida", "Pegar como archivo"}},
    };
}

} // namespace

bool CommandBarView::isBarVisible()
{
    return UserDefaults::standard().boolValue(QLatin1String(showKey)).value_or(true);
}

// The value must be stored before the post, because applyVisibility() reads it back through
// isBarVisible() instead of receiving it with the notification.
void CommandBarView::setBarVisible(bool visible)
{
    UserDefaults::standard().setValue(QLatin1String(showKey), visible);
    NotificationCenter::shared().post(QLatin1String(visibilityChanged));
}

bool CommandBarView::usesColors()
{
    return UserDefaults::standard().integerValue(QLatin1String(styleKey)) == 1;
}

// A button receives its style when it is constructed, so a change of style needs new buttons.
// Posting the store's own change notification makes rebuild() run, although the commands are the
// same.
void CommandBarView::setUsesColors(bool colorful)
{
    UserDefaults::standard().setValue(QLatin1String(styleKey), colorful ? 1 : 0);
    NotificationCenter::shared().post(QLatin1String(CommandStore::changed));
}

// Works in two passes over the same list. The first fills the fixed sections with uncategorised
// commands whose names match a member; the second groups what is left by category, with the
// remaining uncategorised commands in a last section. Commands keep their relative order within
// the groups of the second pass. No section in the result is empty.
QList<CommandBarView::Section> CommandBarView::sections(QList<CustomCommand> rest)
{
    // Each name is put in its comparable form once, and each member finds its commands
    // through a table, so a list of thousands is sorted in one pass.
    QHash<QString, QList<qsizetype>> uncategorisedByName;
    // Only a command without a category can join a fixed section. Names are brought to Unicode
    // form C, so an "í" stored as a letter plus a combining accent still matches the single
    // character in the member list.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (!rest[i].category)
            uncategorisedByName[SeedNames::spanishForm(rest[i].name)
                                    .normalized(QString::NormalizationForm_C)]
                .append(i);
    }
    // Marks by index the commands that a fixed section has claimed, so the second pass does not
    // show them again.
    std::vector<bool> taken(size_t(rest.size()), false);

    QList<Section> result;
    QHash<QString, QColor> fixedColors;
    for (const FixedSection &fixed : fixedSections()) {
        // The colour is recorded even if the section turns out empty and is left out, because a
        // category with the same title takes its accent from here.
        fixedColors.insert(fixed.title, CommandColors::systemColor(fixed.colorKey));
        Section section{fixed.title, CommandColors::systemColor(fixed.colorKey), {}};
        for (const QString &member : fixed.members) {
            const auto it = uncategorisedByName.constFind(
                member.normalized(QString::NormalizationForm_C));
            if (it == uncategorisedByName.cend())
                continue;
            // Each member claims at most one command. With two uncategorised commands both named
            // "Sepia", the first goes to the image section and the second falls through to "MY
            // BUTTONS".
            for (qsizetype i : *it) {
                if (!taken[size_t(i)]) {
                    taken[size_t(i)] = true;
                    section.commands.append(rest[i]);
                    break;
                }
            }
        }
        if (!section.commands.isEmpty())
            result.append(section);
    }

    QList<Section> byCategory;
    QHash<QString, qsizetype> categoryIndex;
    QList<CustomCommand> uncategorised;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (taken[size_t(i)])
            continue;
        const CustomCommand &c = rest[i];
        if (!c.category) {
            uncategorised.append(c);
            continue;
        }
        // Upper case makes the grouping ignore case: "Work" and "WORK" share the section "WORK".
        // Sections appear in the order in which their first command is met.
        const QString key = c.category->toUpper();
        const auto it = categoryIndex.constFind(key);
        if (it == categoryIndex.cend()) {
            // The size before the append is the position the new section is about to take, so the
            // insert has to come first.
            categoryIndex.insert(key, byCategory.size());
            byCategory.append(Section{key, std::nullopt, {c}});
        } else {
            byCategory[*it].commands.append(c);
        }
    }
    if (!uncategorised.isEmpty())
        byCategory.append(
            Section{L10n::tr(QStringLiteral("MIS BOTONES"), QStringLiteral("MY BUTTONS")),
                    std::nullopt, uncategorised});
    for (Section &s : byCategory) {
        // A category titled like a fixed section takes that section's colour: "image" becomes
        // "IMAGE" and turns green in the English interface. Any other section takes the first of
        // its commands' colours that can be resolved, or stays without an accent, which rebuild()
        // draws in gray.
        if (fixedColors.contains(s.title)) {
            s.accent = fixedColors.value(s.title);
        } else {
            for (const CustomCommand &c : s.commands) {
                if (const std::optional<QColor> color = CommandColors::color(c.color)) {
                    s.accent = color;
                    break;
                }
            }
        }
        result.append(s);
    }
    return result;
}

// The contents are built and shown or hidden once by hand, since the two observers registered at
// the end only react to later changes.
CommandBarView::CommandBarView() : m_gear(new QToolButton(this)), m_handle(new QToolButton(this))
{
    for (QToolButton *b : {m_gear, m_handle}) {
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    m_gear->setIcon(QIcon::fromTheme(QStringLiteral("configure"),
                                     QIcon::fromTheme(QStringLiteral("preferences-system"))));
    // An icon theme may offer neither name; the button then shows a character instead of staying
    // blank.
    if (m_gear->icon().isNull())
        m_gear->setText(QStringLiteral("⚙"));
    m_gear->setAccessibleName(
        L10n::tr(QStringLiteral("Editar botonera"), QStringLiteral("Edit command bar")));
    m_gear->setToolTip(L10n::tr(QStringLiteral("Editar botonera de comandos"),
                                QStringLiteral("Edit command bar")));
    connect(m_gear, &QToolButton::clicked, this, [this] {
        if (onEdit)
            onEdit();
    });
    // The click only flips the stored setting. This bar folds when the resulting notification
    // reaches applyVisibility(), the same path a change made elsewhere takes.
    connect(m_handle, &QToolButton::clicked, this, [] { setBarVisible(!isBarVisible()); });
    setFixedHeight(CommandBarLayout::hintHeight);
    rebuild();
    applyVisibility();
    NotificationCenter::shared().observe(QLatin1String(CommandStore::changed), this,
                                         [this] { rebuild(); });
    NotificationCenter::shared().observe(QLatin1String(visibilityChanged), this,
                                         [this] { applyVisibility(); });
}

// The cast holds because rebuild() sets the flag only for the QLabel items it creates, and
// makeButton() clears it for buttons.
QList<QLabel *> CommandBarView::headers() const
{
    QList<QLabel *> list;
    for (const auto &item : m_gridItems) {
        if (item.second)
            list.append(static_cast<QLabel *>(item.first));
    }
    return list;
}

// Replaces all items instead of updating them. The lists are emptied together, as they refer to
// the same widgets.
void CommandBarView::rebuild()
{
    for (const auto &item : m_gridItems)
        delete item.first;
    m_gridItems.clear();
    m_buttons.clear();
    m_buttonCommands.clear();
    // m_hintLabel is a QPointer, so it becomes null here by itself; the null tests below and in
    // layoutGrid() rely on that when there are commands and no new hint is made.
    delete m_hintLabel;

    const QList<CustomCommand> commands = CommandStore::commands();
    if (commands.isEmpty()) {
        m_hintLabel = new QLabel(L10n::tr(QStringLiteral("Botonera de comandos: configúrala con ⚙"),
                                          QStringLiteral("Command bar: set it up with ⚙")),
                                 this);
        QFont f = m_hintLabel->font();
        f.setPointSizeF(11);
        m_hintLabel->setFont(f);
        m_hintLabel->setForegroundRole(QPalette::PlaceholderText);
    } else {
        const bool colorful = usesColors();
        for (const Section &section : sections(commands)) {
            auto *header = new QLabel(section.title, this);
            // The whole title stays readable; the label shows it cut at its end.
            header->setAccessibleName(section.title);
            QFont f = header->font();
            f.setPointSizeF(f.pointSizeF() * 0.85);
            f.setBold(true);
            header->setFont(f);
            header->setForegroundRole(QPalette::PlaceholderText);
            header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            header->setTextFormat(Qt::PlainText);
            m_gridItems.append({header, true});
            const QColor accent = section.accent.value_or(
                CommandColors::systemColor(QStringLiteral("gray")));
            for (const CustomCommand &c : section.commands)
                makeButton(c, colorful, accent);
        }
    }
    // Widgets added to a parent that is already on screen stay hidden until they are shown
    // explicitly, so new items need this even when the bar is open.
    const bool collapsed = !isBarVisible();
    for (const auto &item : m_gridItems)
        item.first->setVisible(!collapsed);
    if (m_hintLabel)
        m_hintLabel->setVisible(!collapsed);
    layoutGrid();
}

// Appends to m_buttons and m_buttonCommands in step, so that a button and its command share an
// index. The label is the display form of the name, while the stored command is kept unchanged for
// onRun.
QAbstractButton *CommandBarView::makeButton(const CustomCommand &command, bool colorful,
                                            const QColor &accent)
{
    auto *button = new CommandButton(SeedNames::display(command.name), accent, colorful, this);
    button->setToolTip(command.script);
    connect(button, &QAbstractButton::clicked, this, [this, button] { runClicked(button); });
    m_buttons.append(button);
    m_buttonCommands.append(command);
    m_gridItems.append({button, false});
    return button;
}

// Finds the command by the button's position in m_buttons. An unknown button or an unset onRun
// makes the click do nothing.
void CommandBarView::runClicked(QAbstractButton *sender)
{
    const qsizetype index = m_buttons.indexOf(sender);
    if (index < 0 || index >= m_buttonCommands.size() || !onRun)
        return;
    onRun(m_buttonCommands.at(index));
}

// Hides or shows the existing items without rebuilding them. The handle stays visible in both
// states, as it is what unfolds a collapsed bar.
void CommandBarView::applyVisibility()
{
    const bool visible = isBarVisible();
    for (const auto &item : m_gridItems)
        item.first->setVisible(visible);
    if (m_hintLabel)
        m_hintLabel->setVisible(visible);
    m_gear->setVisible(visible);
    m_handle->setVisible(true);
    m_handle->setArrowType(visible ? Qt::DownArrow : Qt::UpArrow);
    m_handle->setAccessibleName(L10n::tr(QStringLiteral("Plegar/desplegar botonera"),
                                         QStringLiteral("Collapse/expand command bar")));
    m_handle->setToolTip(visible ? L10n::tr(QStringLiteral("Plegar la botonera (⌥⌘B)"),
                                            QStringLiteral("Collapse the command bar (⌥⌘B)"))
                                 : L10n::tr(QStringLiteral("Desplegar la botonera (⌥⌘B)"),
                                            QStringLiteral("Expand the command bar (⌥⌘B)")));
    layoutGrid();
}

// Needs m_gridItems in its final order, because cell i is given to item i. It runs after each
// rebuild, visibility change and resize.
void CommandBarView::layoutGrid()
{
    CommandBarLayout::Input input;
    input.width = width();
    input.collapsed = !isBarVisible();
    input.hint = m_hintLabel != nullptr;
    if (m_hintLabel)
        input.hintSize = m_hintLabel->sizeHint();
    for (const auto &item : m_gridItems)
        input.isHeader.append(item.second);
    const CommandBarLayout::Result r = CommandBarLayout::compute(input);
    // With no applicable result, the height and all positions stay as they were.
    if (!r.applies)
        return;
    setFixedHeight(r.height);
    m_handle->setGeometry(r.handle);
    // Everything but the handle is hidden while collapsed, so there is nothing more to place.
    if (input.collapsed)
        return;
    m_gear->setGeometry(r.gear);
    if (m_hintLabel)
        m_hintLabel->setGeometry(r.hint);
    for (qsizetype i = 0; i < m_gridItems.size() && i < r.cells.size(); ++i) {
        QWidget *item = m_gridItems[i].first;
        item->setGeometry(r.cells[i]);
        if (m_gridItems[i].second) {
            auto *header = static_cast<QLabel *>(item);
            // The cut is made from the accessible name, which holds the whole title. Starting from
            // the shown text would lose letters for good once the bar had been narrow.
            header->setText(header->fontMetrics().elidedText(header->accessibleName(),
                                                             Qt::ElideRight, r.cells[i].width()));
        }
    }
}

void CommandBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutGrid();
}
