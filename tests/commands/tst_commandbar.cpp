/*
 * Checks how the command bar sorts commands into titled sections, lays them out in a grid and
 * reacts to clicks and changed settings. The tests store a command list through CommandStore, then
 * build a real CommandBarView, which reads that list and takes its geometry from the width it is
 * given. The stored settings are shared state, so init() resets them before each test and data
 * row. Clicks are answered at once and compared directly, while changes to the store or the style
 * reach an open bar later and are waited for with QTRY macros.
 */
#include "commands/commandbarlayout.h"
#include "commands/commandbarview.h"
#include "commands/commandbutton.h"
#include "commands/commandcolors.h"
#include "commands/commandstore.h"
#include "commandstestsupport.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// The script is derived from the name ("One" gives "echo One"), so a tool tip can be traced back
// to its command. An absent category differs from an empty one: with nullopt the bar picks the
// section from the name, while QString() makes a section with an empty title.
CustomCommand command(const QString &name, std::optional<QString> category = std::nullopt,
                      std::optional<QString> color = std::nullopt)
{
    CustomCommand c;
    c.name = name;
    c.script = QStringLiteral("echo ") + name;
    c.category = category;
    c.color = color;
    return c;
}

// Reduces the sections to their titles in display order, so one comparison covers both which
// sections exist and how they are sorted.
QStringList titles(const QList<CommandBarView::Section> &sections)
{
    QStringList t;
    for (const auto &s : sections)
        t.append(s.title);
    return t;
}

QStringList names(const QList<CustomCommand> &list)
{
    QStringList n;
    for (const CustomCommand &c : list)
        n.append(c.name);
    return n;
}

} // namespace

class CommandBarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row. The seed version has to be written after
    // clearCommandSettings(), which removes that same key. A test that needs Spanish switches the
    // language again itself.
    void init()
    {
        clearCommandSettings();
        useLanguage(false);
        UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), 9);
    }

    // The grid's columns for the available width A (the bar's width less 42), through the
    // real bar: its buttons stand in C columns.
    void gridColumns_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("columns");
        QTest::newRow("A 500") << 500 << 3;
        QTest::newRow("A 600") << 600 << 4;
        QTest::newRow("A 120") << 120 << 3;
        QTest::newRow("A 1000") << 1000 << 7;
    }
    // Ten commands in one section give eleven cells with the header, more than the widest case of
    // seven columns, so the first row is always full. Counting the cells that share the header's y
    // therefore gives the number of columns.
    void gridColumns()
    {
        QFETCH(int, available);
        QFETCH(int, columns);
        QList<CustomCommand> list;
        for (int i = 0; i < 10; ++i)
            list.append(command(QStringLiteral("C%1").arg(i), QStringLiteral("s")));
        CommandStore::setCommands(list);
        CommandBarView bar;
        bar.resize(available + 42, 100);
        bar.show();
        // The header takes the first cell; the buttons follow it in the same row.
        QList<int> lefts{bar.headers()[0]->x()};
        for (QAbstractButton *b : bar.buttons()) {
            if (b->y() == bar.headers()[0]->y())
                lefts.append(b->x());
        }
        QCOMPARE(lefts.size(), columns);
        // The gaps of 4 pixels are taken off before the width is divided: A = 600 with four
        // columns gives (600 - 12) / 4 = 147. The checks allow one pixel of difference, because
        // not every width divides evenly; A = 1000 gives 976 / 7, a little over 139.
        const int cell = (available - 4 * (columns - 1)) / columns;
        QVERIFY(qAbs(bar.headers()[0]->width() - cell) <= 1);
        QCOMPARE(bar.headers()[0]->x(), 8);
        // The first button starts one cell and one gap after the left margin of 8; for A = 600
        // that is 8 + 147 + 4 = 159.
        QVERIFY(qAbs(bar.buttons()[0]->x() - (8 + cell + 4)) <= 1);
    }

    // Too narrow (A = 100): nothing moves, the height stays.
    void tooNarrowLeavesTheFrames()
    {
        CommandStore::setCommands({command("One", QStringLiteral("s")), command("Two")});
        CommandBarView bar;
        bar.resize(542, 100);
        bar.show();
        // Taken from a bar laid out at A = 500, so the later comparison can tell frames that were
        // left alone from frames computed for the narrow width.
        const QRect before = bar.buttons()[0]->geometry();
        const int height = bar.height();
        // 142 less 42 is A = 100, the widest case that is still refused. One pixel more, below, is
        // the narrowest that is laid out, so the two resizes pin the limit from both sides.
        bar.resize(142, height);
        QCOMPARE(bar.buttons()[0]->geometry(), before);
        QCOMPARE(bar.height(), height);
        bar.resize(143, height); // A = 101: laid out again, in three columns
        QVERIFY(bar.buttons()[0]->geometry() != before);
    }

    // Seven sections of three commands at three columns: every header starts a row and
    // every section takes two, so R = 14 and H = 22 × 14 + 4 × 13 + 18 = 378.
    void sevenSectionsOfThree()
    {
        QList<CustomCommand> list;
        for (int s = 0; s < 7; ++s) {
            for (int c = 0; c < 3; ++c)
                list.append(command(QStringLiteral("C%1%2").arg(s).arg(c),
                                    QStringLiteral("Section %1").arg(s)));
        }
        CommandStore::setCommands(list);
        CommandBarView bar;
        bar.resize(542, 100); // A = 500: three cells of (500 - 8) / 3 = 164
        bar.show();
        QCOMPARE(bar.height(), 378);
        QCOMPARE(bar.headers().size(), 7);
        for (int s = 0; s < 7; ++s) {
            // A row is 22 high with a gap of 4, so rows repeat every 26 pixels and a section of
            // two rows every 52, below a top margin of 6. Section 2 starts at 6 + 104 = 110.
            const int top = 6 + 26 * 2 * s;
            QCOMPARE(bar.headers()[s]->geometry(), QRect(8, top, 164, 22));
            // buttons() runs through the sections in order, so section s owns the indexes 3s to 3s
            // + 2. The header fills the first cell, which leaves two cells for buttons; the third
            // button wraps to x = 8 in the next row.
            QCOMPARE(bar.buttons()[3 * s]->geometry(), QRect(176, top, 164, 22));
            QCOMPARE(bar.buttons()[3 * s + 1]->geometry(), QRect(344, top, 164, 22));
            QCOMPARE(bar.buttons()[3 * s + 2]->geometry(), QRect(8, top + 26, 164, 22));
        }
        // The gear lies outside the grid: the cells end at 8 + 500 = 508, the gear starts 6 pixels
        // further on, and its right edge at 534 leaves 8 of the bar's 542. Together these make up
        // the 42 pixels taken off the width.
        QCOMPARE(bar.gear()->geometry(), QRect(514, 7, 20, 20));
        QCOMPARE(bar.handle()->geometry(), QRect(514, 31, 20, 18));
    }

    // A title wider than its cell is shortened with "…", whole glyphs only: a header at
    // its end, a button in its middle.
    void longTitlesAreElided()
    {
        const QString longName = QStringLiteral("Rotate the pictures");
        const QString longCategory = QStringLiteral("Pictures and photos");
        CommandStore::setCommands({command(longName, longCategory)});
        CommandBarView bar;
        bar.resize(242, 100); // A = 200: cells of 64
        bar.show();
        QLabel *header = bar.headers()[0];
        // The accessible name keeps the full title even when the visible text is cut, so a screen
        // reader is not given the shortened form.
        QCOMPARE(header->accessibleName(), longCategory.toUpper());
        QVERIFY2(header->text().endsWith(QStringLiteral("…")), qPrintable(header->text()));
        // chopped(1) drops the "…"; what is left must be an unchanged beginning of the title.
        QVERIFY(longCategory.toUpper().startsWith(header->text().chopped(1)));
        QVERIFY(header->fontMetrics().horizontalAdvance(header->text()) <= header->width());

        auto *button = static_cast<CommandButton *>(bar.buttons()[0]);
        // text() stays the whole name; only shownTitle() carries the shortened form. Code that
        // identifies a button by its text is therefore not affected by the bar's width.
        QCOMPARE(button->text(), longName);
        const QString shown = button->shownTitle();
        QVERIFY2(shown.contains(QStringLiteral("…")), qPrintable(shown));
        // Splits the shown title at the "…" and checks that the left part begins the name, the
        // right part ends it, and neither is empty. An ellipsis at the start or the end would fail
        // the last of these.
        const qsizetype cut = shown.indexOf(QStringLiteral("…"));
        QVERIFY(longName.startsWith(shown.left(cut)));
        QVERIFY(longName.endsWith(shown.mid(cut + 1)));
        QVERIFY(cut > 0 && cut + 1 < shown.size());
        QVERIFY(button->fontMetrics().horizontalAdvance(shown) <= button->width());

        // Wide enough: nothing is cut.
        bar.resize(542, 100);
        QCOMPARE(header->text(), longCategory.toUpper());
        QCOMPARE(button->shownTitle(), longName);
    }

    void sectionsPlaceCommands()
    {
        // The list is out of display order on purpose and holds a duplicate, a near miss of a
        // known name, categories that differ only in case and an empty category, so that each
        // placing rule has an entry to decide.
        const QList<CustomCommand> list{
            command("Mine"),
            command("Resize 1600px"),
            command("HEIC → JPG"),
            command("Nota rápida"),
            command("Nota rápida"),
            command("SHA-256 checksum"),
            command("Checksum SHA-256"),
            command("Sepia", QStringLiteral("Image"), QStringLiteral("blue")),
            command("a", QStringLiteral("photos")),
            command("b", QStringLiteral("Photos"), QStringLiteral("red")),
            command("c", QStringLiteral("photos"), QStringLiteral("blue")),
            command("d", QString()),
        };
        const QList<CommandBarView::Section> s = CommandBarView::sections(list);
        QCOMPARE(titles(s), (QStringList{"IMAGE", "ARCHIVES", "UTILITIES", "IMAGE", "PHOTOS", "",
                                         "MY BUTTONS"}));
        // Inside a fixed section the section's own order counts, not the list's: "Resize 1600px"
        // is stored first but shown second.
        QCOMPARE(names(s[0].commands), (QStringList{"HEIC → JPG", "Resize 1600px"}));
        QCOMPARE(names(s[1].commands), QStringList{"Checksum SHA-256"});
        // Only the first of the two equal names takes the place in the fixed section; the second
        // falls through to MY BUTTONS. "SHA-256 checksum" ends up there too, as it is not the
        // known name "Checksum SHA-256".
        QCOMPARE(names(s[2].commands), QStringList{"Nota rápida"});
        // A category typed as "Image" gets a section of its own and is not merged into the fixed
        // one of the same title. Its accent is the title's green although its command is blue.
        QCOMPARE(names(s[3].commands), QStringList{"Sepia"});
        QCOMPARE(s[3].accent, CommandColors::systemColor("green")); // a fixed title's colour
        // "photos" and "Photos" share one section. Its accent is red because "a" has no colour and
        // "b" is the first that does; the blue of "c" comes too late.
        QCOMPARE(names(s[4].commands), (QStringList{"a", "b", "c"}));
        QCOMPARE(s[4].accent, CommandColors::systemColor("red")); // first coloured command
        QCOMPARE(names(s[6].commands), (QStringList{"Mine", "Nota rápida", "SHA-256 checksum"}));
        QVERIFY(!s[6].accent);
    }

    // With an empty list the hint takes the place of headers and buttons. The gear must stay
    // visible, since the hint points to it: it keeps 8 pixels to the right (600 - 20 - 8 = 572)
    // and is centred in the height of 30 ((30 - 20) / 2 = 5).
    void barShowsHintForNoCommands()
    {
        CommandStore::setCommands({});
        CommandBarView bar;
        bar.resize(600, 30);
        bar.show();
        QVERIFY(bar.hintLabel());
        QCOMPARE(bar.hintLabel()->text(), QStringLiteral("Command bar: set it up with ⚙"));
        QVERIFY(bar.headers().isEmpty());
        QCOMPARE(bar.height(), 30);
        QVERIFY(bar.gear()->isVisible());
        QCOMPARE(bar.gear()->geometry(), QRect(572, 5, 20, 20));
    }

    void barButtonsRunTheirCommandsAndFollowTheStore()
    {
        CommandStore::setCommands(
            {command("Mine", std::nullopt, QStringLiteral("pink")), command("Resize 1600px")});
        // The commands keep their stored English names; the bar translates the known one when it
        // builds its button. The language has to be set before the bar is made for the first
        // comparison to hold.
        useLanguage(true);
        CommandBarView bar;
        bar.resize(600, 100);
        bar.show();
        QCOMPARE(bar.buttons().size(), 2);
        QCOMPARE(bar.buttons()[0]->text(), QStringLiteral("Redimensionar 1600px")); // IMAGEN first
        QCOMPARE(bar.headers()[0]->text(), QStringLiteral("IMAGEN"));
        // Index 1 is "Mine", although it is stored first: the fixed sections come before MY
        // BUTTONS. onRun must hand over the command that belongs to the button, not the one at the
        // same index in the store.
        auto *button = static_cast<CommandButton *>(bar.buttons()[1]);
        QVERIFY(!button->isColorful()); // no style stored: subtle
        QCOMPARE(button->accent(), CommandColors::systemColor("pink"));
        // A button's tool tip is its command's script.
        QCOMPARE(bar.buttons()[0]->toolTip(), QStringLiteral("echo Resize 1600px"));
        QCOMPARE(bar.buttons()[1]->toolTip(), QStringLiteral("echo Mine"));
        QList<QString> ran;
        bar.onRun = [&](const CustomCommand &c) { ran.append(c.name); };
        QTest::mouseClick(bar.buttons()[1], Qt::LeftButton);
        QCOMPARE(ran, QList<QString>{"Mine"});
        bool edited = false;
        bar.onEdit = [&] { edited = true; };
        QTest::mouseClick(bar.gear(), Qt::LeftButton);
        QVERIFY(edited);

        // The colourful style and a changed list rebuild every bar.
        CommandBarView::setUsesColors(true);
        // The buttons are fetched again on each try and not kept in a variable, because a rebuild
        // may replace them.
        QTRY_VERIFY(static_cast<CommandButton *>(bar.buttons()[0])->isColorful());
        CommandStore::setCommands({command("Other")});
        QTRY_COMPARE(bar.buttons().size(), 1);
        QCOMPARE(bar.buttonCommands()[0].name, QStringLiteral("Other"));
        // Writes the style's key directly instead of through setUsesColors(); storing the same
        // list again afterwards gives the bar an occasion to read it.
        UserDefaults::standard().setValue(QStringLiteral("commandBarStyle"), 2);
        CommandStore::setCommands({command("Other")});
        QTRY_VERIFY(!static_cast<CommandButton *>(bar.buttons()[0])->isColorful());
    }

    void collapsingAndVisibilitySetting()
    {
        UserDefaults::standard().setValue(QStringLiteral("showCommandBar"), QStringLiteral("no"));
        QVERIFY(CommandBarView::isBarVisible()); // not a Boolean: visible
        CommandStore::setCommands({command("One")});
        CommandBarView bar;
        bar.resize(600, 100);
        bar.show();
        // The handle changes the stored setting, which is why isBarVisible() is already false on
        // the next line, while the bar's own height follows later and is waited for.
        QTest::mouseClick(bar.handle(), Qt::LeftButton);
        QVERIFY(!CommandBarView::isBarVisible());
        QTRY_COMPARE(bar.height(), 16);
        QVERIFY(!bar.gear()->isVisible());
        QVERIFY(!bar.buttons()[0]->isVisible());
        QCOMPARE(bar.handle()->arrowType(), Qt::UpArrow);
        // The collapsed handle is 22 wide and 14 high: 600 - 22 - 8 = 570 from the left, with one
        // pixel above and below it in the height of 16.
        QCOMPARE(bar.handle()->geometry(), QRect(570, 1, 22, 14));
        // New buttons stay hidden while collapsed.
        CommandStore::setCommands({command("One"), command("Two")});
        QTRY_COMPARE(bar.buttons().size(), 2);
        QVERIFY(!bar.buttons()[1]->isVisible());
        CommandBarView::setBarVisible(true);
        QTRY_VERIFY(bar.buttons()[1]->isVisible());
        QCOMPARE(bar.height(), 22 + 18); // header and two buttons in one row of three
        QCOMPARE(bar.handle()->arrowType(), Qt::DownArrow);
    }

    // A click runs the command and leaves the keyboard where it was: Space or Return
    // afterwards does not run it again.
    void buttonsLeaveTheKeyboardAlone()
    {
        CommandStore::setCommands({command("One")});
        // The window owns the field and the bar through their parent, so both go when it leaves
        // the scope. The field gives the keyboard a place to be other than the bar.
        QWidget window;
        auto *field = new QLineEdit(&window);
        auto *bar = new CommandBarView;
        bar->setParent(&window);
        bar->setGeometry(0, 40, 600, 60);
        window.resize(600, 100);
        window.show();
        // A widget has the focus only in the active window, so without this wait hasFocus() could
        // not become true.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        int runs = 0;
        bar->onRun = [&](const CustomCommand &) { ++runs; };
        QTest::mouseClick(bar->buttons()[0], Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(field->hasFocus());
        // The keys go to whichever widget has the focus. Had the click moved it to the button,
        // Space would press the button and the count would rise to 2.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(runs, 1);
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the class.
TX_TEST_MAIN(CommandBarTest)
#include "tst_commandbar.moc"
