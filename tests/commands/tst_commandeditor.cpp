/*
 * Drives the command editor's window through its widgets and compares the result with what
 * CommandStore and the user defaults then hold. The window is one shared instance that lives
 * across the tests, so init() stores a known list of three commands and calls showWindow(), which
 * loads the table from the store. The order matters: a list stored later shows up after another
 * showWindow(). Edits go the other way, from a cell, the colour pop-up, the buttons or a dragged
 * row header into the store.
 */
#include "commands/commandbarview.h"
#include "commands/commandcolors.h"
#include "commands/commandeditorwindowcontroller.h"
#include "commands/commandstore.h"
#include "commands/seedcommands.h"
#include "commandstestsupport.h"
#include "platform/notificationcenter.h"
#include "support/testsupport.h"
#include "widgets/escapablewindow.h"
#include "widgets/windowbehaviour.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTableWidget>

namespace {

CustomCommand command(const QString &name, std::optional<QString> color = std::nullopt)
{
    CustomCommand c;
    c.name = name;
    c.script = QStringLiteral("echo ") + name;
    c.color = color;
    return c;
}

// Reads the names back from the store and not from the table, so a change that only reached the
// screen does not pass.
QStringList storedNames()
{
    QStringList n;
    for (const CustomCommand &c : CommandStore::commands())
        n.append(c.name);
    return n;
}

} // namespace

class CommandEditorTest : public QObject
{
    Q_OBJECT

    CommandEditorWindowController &editor() { return CommandEditorWindowController::shared(); }
    // Columns 0, 1 and 2 hold the name, the script and the category. The cast gives null for the
    // colour column or a missing row. The widget is looked up on each call, as loading the table
    // again may replace it.
    QLineEdit *field(int row, int column)
    {
        return qobject_cast<QLineEdit *>(editor().tableView()->cellWidget(row, column));
    }
    // The colour pop-up stands in column 3. Item 0 is "—" for no colour, the palette follows, and
    // the last item is "Pick color…".
    QComboBox *popUp(int row)
    {
        return qobject_cast<QComboBox *>(editor().tableView()->cellWidget(row, 3));
    }
    // Opens the pop-up with a click and clicks the item, as a person does.
    [[nodiscard]] bool choose(QComboBox *box, int index)
    {
        QTest::mouseClick(box, Qt::LeftButton);
        QAbstractItemView *view = box->view();
        TX_CHECK_WAIT(view->isVisible(), 5000);
        const QModelIndex item = view->model()->index(index, 0);
        // An item scrolled out of the list has a rectangle outside the viewport, and a click at
        // its centre would miss it. "Pick color…" at the end of the list is the likely case.
        view->scrollTo(item);
        // The list takes no click in the moment after it opened (that would be the opening
        // click's release).
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        TX_CHECK_WAIT(!view->isVisible(), 5000);
        return true;
    }
    // Replaces the whole text: with everything selected, the first key overwrites the old content.
    // Return finishes the edit, so callers can read the store straight afterwards.
    void type(QLineEdit *f, const QString &text)
    {
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase() { WindowBehaviour::install(); }
    void init()
    {
        clearCommandSettings();
        useLanguage(false);
        UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), 9);
        // One row for each kind of colour: row 0 has none, row 1 a free hex value and row 2 a
        // palette key. The tests rely on these positions. The list has to be stored before
        // showWindow(), which reads it.
        CommandStore::setCommands({command("Backup"),
                                   command("Nota rápida", QStringLiteral("#12AB34")),
                                   command("Tealish", QStringLiteral("teal"))});
        editor().showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(editor().window()));
    }

    void showsTheStoredList()
    {
        QTableWidget *table = editor().tableView();
        QCOMPARE(table->rowCount(), 3);
        // Names exactly as stored, in whatever language they were stored.
        QCOMPARE(field(1, 0)->text(), QStringLiteral("Nota rápida"));
        QCOMPARE(field(0, 1)->text(), QStringLiteral("echo Backup"));
        QCOMPARE(field(0, 2)->placeholderText(), QStringLiteral("automatic"));
        // A colour outside the palette gets an item of its own that names the hex value, so the
        // pop-up can show it without changing it.
        QCOMPARE(popUp(1)->currentText(), QStringLiteral("Custom (#12AB34)"));
        QCOMPARE(popUp(2)->currentText(), QStringLiteral("Turquesa"));
        // No stored colour selects item 0, the "—".
        QCOMPARE(popUp(0)->currentIndex(), 0);
        QCOMPARE(popUp(0)->itemText(popUp(0)->count() - 1), QStringLiteral("Pick color…"));
        QCOMPARE(editor().window()->windowTitle(), QStringLiteral("Command Bar"));
        // Esc closes, the next show reloads from the store.
        QTest::keyClick(editor().window(), Qt::Key_Escape);
        QVERIFY(!editor().window()->isVisible());
        CommandStore::setCommands({command("Only")});
        editor().showWindow();
        QCOMPARE(editor().tableView()->rowCount(), 1);
    }

    // The editor shows a stored seed name as stored, while its bar button reads in the
    // interface language; the palette's labels are the same under both languages.
    void namesAndColoursAsStored_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("button");
        QTest::newRow("Spanish name, English interface") << false << "Nota rápida"
                                                         << "Quick note";
        QTest::newRow("English name, Spanish interface") << true << "Quick note"
                                                         << "Nota rápida";
    }
    void namesAndColoursAsStored()
    {
        QFETCH(bool, spanish);
        QFETCH(QString, stored);
        QFETCH(QString, button);
        // init() has already opened the editor in English with three rows. The new language and
        // list take effect through the showWindow() below, which loads again even though the
        // window is open.
        useLanguage(spanish);
        CommandStore::setCommands({command(stored, QStringLiteral("teal"))});
        editor().showWindow();
        CommandBarView bar;
        bar.resize(600, 60);
        bar.show();
        // The same stored name is read in two ways: the editor shows it untouched, the bar
        // translates it. If the editor showed the translation, finishing any edit could write that
        // into the store.
        QCOMPARE(field(0, 0)->text(), stored);
        QCOMPARE(bar.buttons()[0]->text(), button);
        QCOMPARE(popUp(0)->currentText(), QStringLiteral("Turquesa"));
        // The positions matter as well as the labels, since colours() picks items by index: 2 is
        // "Verde" and 7 is "Turquesa".
        const QStringList palette{"—",      "Azul",     "Verde",    "Naranja", "Rojo",
                                  "Morado", "Amarillo", "Turquesa", "Rosa",    "Índigo",
                                  "Marrón", "Menta",    "Cian"};
        for (int i = 0; i < palette.size(); ++i)
            QCOMPARE(popUp(0)->itemText(i), palette[i]);
        // Editing another cell of the row keeps the stored name.
        type(field(0, 1), QStringLiteral("echo changed"));
        QCOMPARE(storedNames(), QStringList{stored});
        QCOMPARE(CommandStore::commands().first().script, QStringLiteral("echo changed"));
    }

    // In either language every column's title, the names of the first ready-made commands
    // and every colour can be read whole in the window as it opens, and all four columns
    // stand in view in their designed proportions.
    void textsFitInTheFontInUse_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::newRow("English") << false;
        QTest::newRow("Spanish") << true;
    }
    void textsFitInTheFontInUse()
    {
        QFETCH(bool, spanish);
        useLanguage(spanish);
        // The ready-made commands come first because their names are measured by row number below;
        // one command for each palette colour follows. The loop starts at 1 because entry 0 stands
        // for no colour.
        QList<CustomCommand> list = SeedCommands::firstSeeds();
        const auto &palette = CommandColors::all();
        for (int i = 1; i < palette.size(); ++i)
            list.append(command(QStringLiteral("c%1").arg(i), palette[i].key));
        CommandStore::setCommands(list);
        editor().showWindow();
        QTableWidget *table = editor().tableView();
        QHeaderView *header = table->horizontalHeader();
        // The view settles its header and margins after the rows arrive.
        QTRY_COMPARE(header->sectionPosition(3) + header->sectionSize(3),
                     table->viewport()->width());
        const int visible = table->viewport()->width();
        QTRY_COMPARE(field(0, 0)->width(), header->sectionSize(0) - 1); // less the grid line
        // The designed widths were 140, 330, 100 and 92.
        const double unit = double(visible) / (140 + 330 + 100 + 92);
        const int design[] = {140, 330, 100, 92};
        for (int c = 0; c < 4; ++c) {
            QVERIFY(qAbs(header->sectionSize(c) - design[c] * unit) <= 1.5);
            const QString title = table->horizontalHeaderItem(c)->text();
            // Asks the style in use how wide a header section must be for this title, margins
            // included. Measuring the text alone would miss the space the style adds around it.
            QStyleOptionHeader option;
            option.initFrom(header);
            option.text = title;
            const QSize needed = header->style()->sizeFromContents(QStyle::CT_HeaderSection,
                                                                   &option, QSize(), header);
            QVERIFY2(header->sectionSize(c) >= needed.width(), qPrintable(title));
        }
        for (int row = 0; row < table->rowCount(); ++row) {
            QLineEdit *name = field(row, 0);
            // Only the names in the first seven rows are measured. They must leave 8 pixels of the
            // field's contents free: a name 100 pixels wide needs 108.
            if (row < 7) {
                const int textRight = name->fontMetrics().horizontalAdvance(name->text());
                QVERIFY2(textRight <= name->contentsRect().width() - 8, qPrintable(name->text()));
            }
            QComboBox *colour = popUp(row);
            // The size hint is the width the pop-up asks for with its contents. A row that shows
            // "—" is exempt.
            QVERIFY2(colour->width() >= colour->sizeHint().width() || colour->currentIndex() == 0,
                     qPrintable(colour->currentText()));
            QStyleOptionComboBox option;
            option.initFrom(colour);
            // The part of the pop-up left for the icon and the text, without frame and arrow. The
            // colour's swatch and 4 more pixels share it with the label, so a label of 50 with an
            // icon of 16 needs 70.
            const QRect text = colour->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField,
                                                               colour);
            QVERIFY2(colour->fontMetrics().horizontalAdvance(colour->currentText())
                             + colour->iconSize().width() + 4
                         <= text.width(),
                     qPrintable(colour->currentText()));
            // right() is the last pixel inside the rectangle, x + width - 1, so a pop-up that ends
            // exactly at the viewport's edge still passes.
            QVERIFY(colour->geometry().right() < visible);
        }
    }

    void addAndEdit()
    {
        // Counts every notification posted, whatever its name. The test therefore asks for at
        // least one and not for an exact number.
        QSignalSpy changed(&NotificationCenter::shared(), &NotificationCenter::posted);
        QTest::mouseClick(editor().addButton(), Qt::LeftButton);
        QCOMPARE(storedNames().last(), QStringLiteral("New command"));
        QCOMPARE(CommandStore::commands().last().script, QStringLiteral("echo \"$TX_FILES\""));
        // The new command goes to the end, row 3 after the three from init(), and is selected,
        // ready to be edited.
        QCOMPARE(editor().tableView()->selectionModel()->selectedRows().first().row(), 3);
        QVERIFY(changed.count() >= 1);

        type(field(3, 0), QStringLiteral(" Spaced "));
        // The three columns treat spaces differently: the name is stored with them, the category
        // is trimmed, and a category of nothing but spaces is stored as none at all, which puts
        // the command back under the automatic choice.
        type(field(3, 2), QStringLiteral("  Photos "));
        type(field(3, 1), QStringLiteral("ls \"$@\""));
        CustomCommand stored = CommandStore::commands().last();
        QCOMPARE(stored.name, QStringLiteral(" Spaced "));
        QCOMPARE(*stored.category, QStringLiteral("Photos"));
        QCOMPARE(stored.script, QStringLiteral("ls \"$@\""));
        type(field(3, 2), QStringLiteral("   "));
        QVERIFY(!CommandStore::commands().last().category);
    }

    void colours()
    {
        // The first palette row stores no colour at all.
        QVERIFY(choose(popUp(2), 0));
        // Looks at the stored JSON itself, because the command's optional colour would not show
        // whether the key is missing or merely holds an empty value.
        const QJsonArray json = QJsonDocument::fromJson(*UserDefaults::standard().dataValue(
                                                            QStringLiteral("customCommands")))
                                    .array();
        QVERIFY(!json[2].toObject().contains(QStringLiteral("color")));

        // The custom item changes nothing; "Pick color…" binds the panel to the row.
        QVERIFY(choose(popUp(1), popUp(1)->currentIndex()));
        QCOMPARE(*CommandStore::commands()[1].color, QStringLiteral("#12AB34"));
        // Opening the panel from a row with a custom colour loads that colour into it, so the
        // person starts from the present value.
        QVERIFY(choose(popUp(1), popUp(1)->count() - 1));
        QCOMPARE(editor().colorPanelRow(), 1);
        QCOMPARE(editor().colorPanel()->currentColor(), QColor(0x12, 0xAB, 0x34));
        // The panel writes to its row while it is still open: the store and the pop-up's label
        // follow the colour without a confirming step. The channels are written as two hex digits
        // each, so 0x80, 0x40, 0x20 becomes "#804020".
        editor().colorPanel()->setCurrentColor(QColor(0x80, 0x40, 0x20));
        QCOMPARE(*CommandStore::commands()[1].color, QStringLiteral("#804020"));
        QCOMPARE(popUp(1)->currentText(), QStringLiteral("Custom (#804020)"));
        editor().colorPanel()->hide();

        QVERIFY(choose(popUp(0), 2)); // "Verde"
        QCOMPARE(*CommandStore::commands()[0].color, QStringLiteral("green"));
        // "teal" selects "Turquesa", and "Pick color…" leaves the panel's colour as it was.
        QCOMPARE(popUp(2)->currentText(), QStringLiteral("—"));
        // Row 2 lost its colour in the first step, so this shows that item 7 stores the key "teal"
        // and not the label "Turquesa".
        QVERIFY(choose(popUp(2), 7));
        QCOMPARE(*CommandStore::commands()[2].color, QStringLiteral("teal"));
        QVERIFY(choose(popUp(2), popUp(2)->count() - 1));
        // The panel now belongs to row 2. Unlike a custom colour, the palette's "teal" is not
        // loaded into it, so it still shows what was last picked for row 1.
        QCOMPARE(editor().colorPanelRow(), 2);
        QCOMPARE(editor().colorPanel()->currentColor(), QColor(0x80, 0x40, 0x20));
        editor().colorPanel()->hide();
    }

    void removeAndReorder()
    {
        QSignalSpy changed(&NotificationCenter::shared(), &NotificationCenter::posted);
        // Needed because the window is shared between the tests and may carry a selection over;
        // the case here is a click on Remove with no row selected.
        editor().tableView()->clearSelection();
        QTest::mouseClick(editor().removeButton(), Qt::LeftButton);
        QCOMPARE(changed.count(), 0); // nothing selected: nothing written
        QVERIFY(!UserDefaults::standard().contains(QStringLiteral("removedSeedCommands")));

        editor().tableView()->selectRow(0);
        QTest::mouseClick(editor().removeButton(), Qt::LeftButton);
        QCOMPARE(storedNames(), (QStringList{"Nota rápida", "Tealish"}));
        // The removed command's name is noted under a key of its own, apart from the list of
        // commands.
        QCOMPARE(*UserDefaults::standard().stringListValue(QStringLiteral("removedSeedCommands")),
                 QStringList{"Backup"});

        QTest::mouseClick(editor().addButton(), Qt::LeftButton);
        QTest::mouseClick(editor().addButton(), Qt::LeftButton);
        // The two additions stand in rows 2 and 3 after the two remaining commands. Removing row 3
        // first keeps row 2 where it is. Equal names are noted once for each removal, which is why
        // "New command" appears twice.
        editor().tableView()->selectRow(3);
        QTest::mouseClick(editor().removeButton(), Qt::LeftButton);
        editor().tableView()->selectRow(2);
        QTest::mouseClick(editor().removeButton(), Qt::LeftButton);
        QCOMPARE(*UserDefaults::standard().stringListValue(QStringLiteral("removedSeedCommands")),
                 (QStringList{"Backup", "New command", "New command"}));

        // Dragging a row by its header moves the command.
        QTest::mouseClick(editor().addButton(), Qt::LeftButton);
        type(field(2, 0), QStringLiteral("Third"));
        // Moves the header section at position 2 to position 0, as a drag to the top would. The
        // other two keep their order and slide down by one.
        editor().tableView()->verticalHeader()->moveSection(2, 0);
        QCOMPARE(storedNames(), (QStringList{"Third", "Nota rápida", "Tealish"}));
        QTRY_COMPARE(field(0, 0)->text(), QStringLiteral("Third"));
        // After the move the table is filled again in the stored order and the header is back in
        // its natural order, so a row number means the same in both. Otherwise the edit of row 1
        // below could change a different command from the one shown there.
        QCOMPARE(editor().tableView()->verticalHeader()->visualIndex(0), 0);
        type(field(1, 0), QStringLiteral("Second"));
        QCOMPARE(storedNames(), (QStringList{"Third", "Second", "Tealish"}));
    }
};

TX_TEST_MAIN(CommandEditorTest)
#include "tst_commandeditor.moc"
