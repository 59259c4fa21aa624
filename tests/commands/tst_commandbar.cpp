#include "commands/commandbarlayout.h"
#include "commands/commandbarview.h"
#include "commands/commandbutton.h"
#include "commands/commandcolors.h"
#include "commands/commandstore.h"
#include "commandstestsupport.h"
#include "support/testsupport.h"

#include <QApplication>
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

    void layoutColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns"); // 0: nothing laid out
        QTest::newRow("A 500") << 542 << 3;
        QTest::newRow("A 600") << 642 << 4;
        QTest::newRow("A 120") << 162 << 3;
        QTest::newRow("A 100") << 142 << 0;
    }
    void layoutColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        CommandBarLayout::Input in;
        in.width = width;
        in.isHeader = { true, false };
        const CommandBarLayout::Result r = CommandBarLayout::compute(in);
        QCOMPARE(r.applies, columns != 0);
        if (columns)
            QCOMPARE(r.columns, columns);
    }

    void layoutRowsAndFrames()
    {
        CommandBarLayout::Input in;
        in.width = 542; // three columns, cells of (500 - 8) / 3 = 164
        for (int s = 0; s < 7; ++s)
            in.isHeader += QList<bool> { true, false, false, false };
        CommandBarLayout::Result r = CommandBarLayout::compute(in);
        QCOMPARE(r.rows, 14);
        QCOMPARE(r.height, 378);
        QCOMPARE(r.cells[0], QRect(8, 6, 164, 22)); // header of the first section
        QCOMPARE(r.cells[1], QRect(176, 6, 164, 22));
        QCOMPARE(r.cells[2], QRect(344, 6, 164, 22));
        QCOMPARE(r.cells[3], QRect(8, 32, 164, 22)); // wrapped
        QCOMPARE(r.cells[4], QRect(8, 58, 164, 22)); // the next header starts a row
        QCOMPARE(r.gear, QRect(514, 7, 20, 20));
        QCOMPARE(r.handle, QRect(514, 31, 20, 18));

        in.collapsed = true;
        r = CommandBarLayout::compute(in);
        QCOMPARE(r.height, 16);
        QCOMPARE(r.handle, QRect(512, 1, 22, 14));

        in.collapsed = false;
        in.hint = true;
        in.hintSize = QSize(200, 14);
        in.isHeader.clear();
        r = CommandBarLayout::compute(in);
        QCOMPARE(r.height, 30);
        QCOMPARE(r.hint, QRect(8, 8, 200, 14));
        QCOMPARE(r.gear, QRect(514, 5, 20, 20));
    }

    void sectionsPlaceCommands()
    {
        const QList<CustomCommand> list {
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
        QCOMPARE(titles(s),
            (QStringList {
                "IMAGE", "ARCHIVES", "UTILITIES", "IMAGE", "PHOTOS", "", "MY BUTTONS" }));
        QCOMPARE(names(s[0].commands), (QStringList { "HEIC → JPG", "Resize 1600px" }));
        QCOMPARE(names(s[1].commands), QStringList { "Checksum SHA-256" });
        QCOMPARE(names(s[2].commands), QStringList { "Nota rápida" });
        QCOMPARE(names(s[3].commands), QStringList { "Sepia" });
        QCOMPARE(s[3].accent, CommandColors::systemColor("green")); // a fixed title's colour
        QCOMPARE(names(s[4].commands), (QStringList { "a", "b", "c" }));
        QCOMPARE(s[4].accent, CommandColors::systemColor("red")); // first coloured command
        QCOMPARE(names(s[6].commands), (QStringList { "Mine", "Nota rápida", "SHA-256 checksum" }));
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
            { command("Mine", std::nullopt, QStringLiteral("pink")), command("Resize 1600px") });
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
        QList<QString> ran;
        bar.onRun = [&](const CustomCommand &c) { ran.append(c.name); };
        QTest::mouseClick(bar.buttons()[1], Qt::LeftButton);
        QCOMPARE(ran, QList<QString> { "Mine" });
        bool edited = false;
        bar.onEdit = [&] { edited = true; };
        QTest::mouseClick(bar.gear(), Qt::LeftButton);
        QVERIFY(edited);

        // The colourful style and a changed list rebuild every bar.
        CommandBarView::setUsesColors(true);
        QTRY_VERIFY(static_cast<CommandButton *>(bar.buttons()[0])->isColorful());
        CommandStore::setCommands({ command("Other") });
        QTRY_COMPARE(bar.buttons().size(), 1);
        QCOMPARE(bar.buttonCommands()[0].name, QStringLiteral("Other"));
        UserDefaults::standard().setValue(QStringLiteral("commandBarStyle"), 2);
        CommandStore::setCommands({ command("Other") });
        QTRY_VERIFY(!static_cast<CommandButton *>(bar.buttons()[0])->isColorful());
    }

    void collapsingAndVisibilitySetting()
    {
        UserDefaults::standard().setValue(QStringLiteral("showCommandBar"), QStringLiteral("no"));
        QVERIFY(CommandBarView::isBarVisible()); // not a Boolean: visible
        CommandStore::setCommands({ command("One") });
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
        CommandStore::setCommands({ command("One"), command("Two") });
        QTRY_COMPARE(bar.buttons().size(), 2);
        QVERIFY(!bar.buttons()[1]->isVisible());
        CommandBarView::setBarVisible(true);
        QTRY_VERIFY(bar.buttons()[1]->isVisible());
        QCOMPARE(bar.height(), 22 + 18); // header and two buttons in one row
        QCOMPARE(bar.handle()->arrowType(), Qt::DownArrow);
    }
};

TX_TEST_MAIN(CommandBarTest)
#include "tst_commandbar.moc"
