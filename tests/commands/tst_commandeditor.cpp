#include "commands/commandeditorwindowcontroller.h"
#include "commands/commandstore.h"
#include "commandstestsupport.h"
#include "platform/notificationcenter.h"
#include "support/testsupport.h"
#include "widgets/escapablewindow.h"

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
    QLineEdit *field(int row, int column)
    {
        return qobject_cast<QLineEdit *>(editor().tableView()->cellWidget(row, column));
    }
    QComboBox *popUp(int row)
    {
        return qobject_cast<QComboBox *>(editor().tableView()->cellWidget(row, 3));
    }
    void type(QLineEdit *f, const QString &text)
    {
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key_Return);
    }

private Q_SLOTS:
    void init()
    {
        clearCommandSettings();
        useLanguage(false);
        UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), 9);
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
        // A stored seed name in the interface language, as the bar shows it.
        QCOMPARE(field(1, 0)->text(), QStringLiteral("Quick note"));
        QCOMPARE(field(0, 1)->text(), QStringLiteral("echo Backup"));
        QCOMPARE(field(0, 2)->placeholderText(), QStringLiteral("automatic"));
        QCOMPARE(popUp(1)->currentText(), QStringLiteral("Custom (#12AB34)"));
        QCOMPARE(popUp(2)->currentText(), QStringLiteral("Teal"));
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

    // Under Spanish the same stored values show in Spanish; editing another cell of the
    // row keeps the stored English name.
    void followsTheInterfaceLanguage()
    {
        useLanguage(true);
        CommandStore::setCommands({command("Quick note", QStringLiteral("teal"))});
        editor().showWindow();
        QCOMPARE(field(0, 0)->text(), QStringLiteral("Nota rápida"));
        QCOMPARE(popUp(0)->currentText(), QStringLiteral("Turquesa"));
        QCOMPARE(popUp(0)->itemText(1), QStringLiteral("Azul"));
        type(field(0, 1), QStringLiteral("echo changed"));
        useLanguage(false);
        QCOMPARE(storedNames(), QStringList{"Quick note"});
        QCOMPARE(CommandStore::commands().first().script, QStringLiteral("echo changed"));
    }

    void addAndEdit()
    {
        QSignalSpy changed(&NotificationCenter::shared(), &NotificationCenter::posted);
        QTest::mouseClick(editor().addButton(), Qt::LeftButton);
        QCOMPARE(storedNames().last(), QStringLiteral("New command"));
        QCOMPARE(CommandStore::commands().last().script, QStringLiteral("echo \"$TX_FILES\""));
        QCOMPARE(editor().tableView()->selectionModel()->selectedRows().first().row(), 3);
        QVERIFY(changed.count() >= 1);

        type(field(3, 0), QStringLiteral(" Spaced "));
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
        popUp(2)->setCurrentIndex(0);
        Q_EMIT popUp(2)->activated(0);
        const QJsonArray json = QJsonDocument::fromJson(*UserDefaults::standard().dataValue(
                                                            QStringLiteral("customCommands")))
                                    .array();
        QVERIFY(!json[2].toObject().contains(QStringLiteral("color")));

        // The custom item changes nothing; "Pick color…" binds the panel to the row.
        const int custom = popUp(1)->currentIndex();
        Q_EMIT popUp(1)->activated(custom);
        QCOMPARE(*CommandStore::commands()[1].color, QStringLiteral("#12AB34"));
        Q_EMIT popUp(1)->activated(popUp(1)->count() - 1);
        QCOMPARE(editor().colorPanelRow(), 1);
        QCOMPARE(editor().colorPanel()->currentColor(), QColor(0x12, 0xAB, 0x34));
        editor().colorPanel()->setCurrentColor(QColor(0x80, 0x40, 0x20));
        QCOMPARE(*CommandStore::commands()[1].color, QStringLiteral("#804020"));
        QCOMPARE(popUp(1)->currentText(), QStringLiteral("Custom (#804020)"));
        editor().colorPanel()->hide();

        Q_EMIT popUp(0)->activated(2); // "Verde"
        QCOMPARE(*CommandStore::commands()[0].color, QStringLiteral("green"));
    }

    void removeAndReorder()
    {
        QSignalSpy changed(&NotificationCenter::shared(), &NotificationCenter::posted);
        editor().tableView()->clearSelection();
        QTest::mouseClick(editor().removeButton(), Qt::LeftButton);
        QCOMPARE(changed.count(), 0); // nothing selected: nothing written
        QVERIFY(!UserDefaults::standard().contains(QStringLiteral("removedSeedCommands")));

        editor().tableView()->selectRow(0);
        QTest::mouseClick(editor().removeButton(), Qt::LeftButton);
        QCOMPARE(storedNames(), (QStringList{"Nota rápida", "Tealish"}));
        QCOMPARE(*UserDefaults::standard().stringListValue(QStringLiteral("removedSeedCommands")),
                 QStringList{"Backup"});

        QTest::mouseClick(editor().addButton(), Qt::LeftButton);
        QTest::mouseClick(editor().addButton(), Qt::LeftButton);
        editor().tableView()->selectRow(3);
        QTest::mouseClick(editor().removeButton(), Qt::LeftButton);
        editor().tableView()->selectRow(2);
        QTest::mouseClick(editor().removeButton(), Qt::LeftButton);
        QCOMPARE(*UserDefaults::standard().stringListValue(QStringLiteral("removedSeedCommands")),
                 (QStringList{"Backup", "New command", "New command"}));

        // Dragging a row by its header moves the command.
        QTest::mouseClick(editor().addButton(), Qt::LeftButton);
        type(field(2, 0), QStringLiteral("Third"));
        editor().tableView()->verticalHeader()->moveSection(2, 0);
        QCOMPARE(storedNames(), (QStringList{"Third", "Nota rápida", "Tealish"}));
        QTRY_COMPARE(field(0, 0)->text(), QStringLiteral("Third"));
        QCOMPARE(editor().tableView()->verticalHeader()->visualIndex(0), 0);
        type(field(1, 0), QStringLiteral("Second"));
        QCOMPARE(storedNames(), (QStringList{"Third", "Second", "Tealish"}));
    }
};

TX_TEST_MAIN(CommandEditorTest)
#include "tst_commandeditor.moc"
