#include "commands/commandbarlayout.h"
#include "commands/commandbarview.h"
#include "commands/commandbutton.h"
#include "commands/commandcolors.h"
#include "commands/commandstore.h"
#include "commands/seedcommands.h"
#include "commandstestsupport.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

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
    void init()
    {
        clearCommandSettings();
        useLanguage(false);
        UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), 9);
    }

    // Headers keep a column of their own; each section starts a row; a button spans as
    // many grid columns as its title needs and wraps under the buttons, never under the
    // headers.
    void layoutRowsAndFrames()
    {
        using CommandBarLayout::Item;
        CommandBarLayout::Input in;
        in.width = 542; // available 500
        in.items = {{true, 60}, {false, 100}, {false, 300}, {false, 40}, {true, 50}, {false, 1000}};
        CommandBarLayout::Result r = CommandBarLayout::compute(in);
        // Buttons start at 8 + 60 + 4 = 72 and end at 508: 436 points, six columns.
        QCOMPARE(r.columns, 6);
        QCOMPARE(r.rows, 3);
        QCOMPARE(r.height, 22 * 3 + 4 * 2 + 18);
        QCOMPARE(r.cells[0], QRect(8, 6, 60, 22));
        QCOMPARE(r.cells[1].topLeft(), QPoint(72, 6));
        QVERIFY(r.cells[1].width() >= 100 && r.cells[1].width() < 100 + 73);
        QCOMPARE(r.cells[2].top(), 32); // 300 does not fit beside it: the next row,
        QCOMPARE(r.cells[2].left(), 72); // under the buttons
        QVERIFY(r.cells[2].width() >= 300);
        QCOMPARE(r.cells[3].top(), 32); // 40 still fits in that row
        QCOMPARE(r.cells[3].left(), r.cells[2].right() + 1 + 4);
        QCOMPARE(r.cells[4], QRect(8, 58, 60, 22)); // the next header starts a row
        // Wider than the bar: the whole button row, cut in the middle when painted.
        QCOMPARE(r.cells[5], QRect(72, 58, 436, 22));
        QCOMPARE(r.gear, QRect(514, 7, 20, 20));
        QCOMPARE(r.handle, QRect(514, 31, 20, 18));

        in.width = 142; // available 100: nothing laid out
        QVERIFY(!CommandBarLayout::compute(in).applies);
        in.width = 542;

        in.collapsed = true;
        r = CommandBarLayout::compute(in);
        QCOMPARE(r.height, 16);
        QCOMPARE(r.handle, QRect(512, 1, 22, 14));

        in.collapsed = false;
        in.hint = true;
        in.hintSize = QSize(200, 14);
        in.items.clear();
        r = CommandBarLayout::compute(in);
        QCOMPARE(r.height, 30);
        QCOMPARE(r.hint, QRect(8, 8, 200, 14));
        QCOMPARE(r.gear, QRect(514, 5, 20, 20));
    }

    // Every seed command's title can be read whole at the main window's default width,
    // in both languages and both styles.
    void seedTitlesFitAtTheDefaultWidth_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::addColumn<bool>("colorful");
        QTest::newRow("English subtle") << false << false;
        QTest::newRow("English colourful") << false << true;
        QTest::newRow("Spanish subtle") << true << false;
        QTest::newRow("Spanish colourful") << true << true;
    }
    void seedTitlesFitAtTheDefaultWidth()
    {
        QFETCH(bool, spanish);
        QFETCH(bool, colorful);
        useLanguage(spanish);
        CommandStore::setCommands(SeedCommands::fullList());
        CommandBarView::setUsesColors(colorful);
        CommandBarView bar;
        bar.resize(1240, 100);
        bar.show();
        QCOMPARE(bar.buttons().size(), SeedCommands::fullList().size());
        const int headerRight = bar.headers().constFirst()->geometry().right();
        QList<QRect> taken;
        for (QLabel *header : bar.headers()) {
            QCOMPARE(header->x(), 8);
            QVERIFY2(header->width() >= header->sizeHint().width(), qPrintable(header->text()));
            taken << header->geometry();
        }
        for (QAbstractButton *button : bar.buttons()) {
            const QRect cell = button->geometry();
            QVERIFY2(cell.width() >= button->sizeHint().width(), qPrintable(button->text()));
            QVERIFY2(cell.left() > headerRight && cell.right() < bar.gear()->x(),
                     qPrintable(button->text()));
            for (const QRect &other : std::as_const(taken))
                QVERIFY2(!cell.intersects(other), qPrintable(button->text()));
            taken << cell;
        }
        // Readable without taking the window: well under half of its 720 points.
        QVERIFY2(bar.height() < 300, qPrintable(QString::number(bar.height())));
    }

    void sectionsPlaceCommands()
    {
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
        QCOMPARE(names(s[0].commands), (QStringList{"HEIC → JPG", "Resize 1600px"}));
        QCOMPARE(names(s[1].commands), QStringList{"Checksum SHA-256"});
        QCOMPARE(names(s[2].commands), QStringList{"Nota rápida"});
        QCOMPARE(names(s[3].commands), QStringList{"Sepia"});
        QCOMPARE(s[3].accent, CommandColors::systemColor("green")); // a fixed title's colour
        QCOMPARE(names(s[4].commands), (QStringList{"a", "b", "c"}));
        QCOMPARE(s[4].accent, CommandColors::systemColor("red")); // first coloured command
        QCOMPARE(names(s[6].commands), (QStringList{"Mine", "Nota rápida", "SHA-256 checksum"}));
        QVERIFY(!s[6].accent);
    }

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
        useLanguage(true);
        CommandBarView bar;
        bar.resize(600, 100);
        bar.show();
        QCOMPARE(bar.buttons().size(), 2);
        QCOMPARE(bar.buttons()[0]->text(), QStringLiteral("Redimensionar 1600px")); // IMAGEN first
        QCOMPARE(bar.headers()[0]->text(), QStringLiteral("IMAGEN"));
        auto *button = static_cast<CommandButton *>(bar.buttons()[1]);
        QVERIFY(!button->isColorful()); // no style stored: subtle
        QCOMPARE(button->accent(), CommandColors::systemColor("pink"));
        // Tool tips name the command and where it belongs, not its script.
        QCOMPARE(bar.buttons()[0]->toolTip(), QStringLiteral("Redimensionar 1600px — IMAGEN"));
        QCOMPARE(bar.buttons()[1]->toolTip(), QStringLiteral("Mine — MIS BOTONES"));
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
        QTRY_VERIFY(static_cast<CommandButton *>(bar.buttons()[0])->isColorful());
        CommandStore::setCommands({command("Other")});
        QTRY_COMPARE(bar.buttons().size(), 1);
        QCOMPARE(bar.buttonCommands()[0].name, QStringLiteral("Other"));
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
        QTest::mouseClick(bar.handle(), Qt::LeftButton);
        QVERIFY(!CommandBarView::isBarVisible());
        QTRY_COMPARE(bar.height(), 16);
        QVERIFY(!bar.gear()->isVisible());
        QVERIFY(!bar.buttons()[0]->isVisible());
        QCOMPARE(bar.handle()->arrowType(), Qt::UpArrow);
        QCOMPARE(bar.handle()->geometry(), QRect(570, 1, 22, 14));
        // New buttons stay hidden while collapsed.
        CommandStore::setCommands({command("One"), command("Two")});
        QTRY_COMPARE(bar.buttons().size(), 2);
        QVERIFY(!bar.buttons()[1]->isVisible());
        CommandBarView::setBarVisible(true);
        QTRY_VERIFY(bar.buttons()[1]->isVisible());
        QCOMPARE(bar.height(), 22 + 18); // header and two buttons in one row
        QCOMPARE(bar.handle()->arrowType(), Qt::DownArrow);
    }

    // A click runs the command and leaves the keyboard where it was: Space or Return
    // afterwards does not run it again.
    void buttonsLeaveTheKeyboardAlone()
    {
        CommandStore::setCommands({command("One")});
        QWidget window;
        auto *field = new QLineEdit(&window);
        auto *bar = new CommandBarView;
        bar->setParent(&window);
        bar->setGeometry(0, 40, 600, 60);
        window.resize(600, 100);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        int runs = 0;
        bar->onRun = [&](const CustomCommand &) { ++runs; };
        QTest::mouseClick(bar->buttons()[0], Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(field->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(runs, 1);
    }
};

TX_TEST_MAIN(CommandBarTest)
#include "tst_commandbar.moc"
