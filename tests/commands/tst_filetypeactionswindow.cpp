#include "commands/filetypeactionstore.h"
#include "commands/filetypeactionswindowcontroller.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "widgets/escapablewindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

// The editor driven through its widgets: every committed edit reaches the store at once.
class FileTypeActionsWindowTest : public QObject
{
    Q_OBJECT

    FileTypeActionsWindowController &controller()
    {
        return FileTypeActionsWindowController::shared();
    }

    // Types text into a cell as a user does: start editing, replace the text, press Return.
    [[nodiscard]] bool typeIntoCell(int row, int column, const QString &text)
    {
        QTableWidget *table = controller().tableView();
        table->setCurrentCell(row, column);
        table->setFocus();
        QTest::keyClick(table->viewport(), Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        TX_CHECK(editor);
        TX_CHECK(table->isAncestorOf(editor));
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits and closes the editor from the event loop.
        TX_CHECK_WAIT(!table->indexWidget(table->model()->index(row, column)), 5000);
        return true;
    }

private Q_SLOTS:
    void init()
    {
        UserDefaults::standard().remove(QLatin1String(FileTypeActionStore::actionsKey));
        controller().showWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller().window()));
    }

    void addEditAndRemove()
    {
        QTest::mouseClick(controller().addButton(), Qt::LeftButton);
        QTest::mouseClick(controller().addButton(), Qt::LeftButton);
        QList<FileTypeAction> stored = FileTypeActionStore::actions();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].ext, QStringLiteral("zip"));
        QVERIFY(stored[0].id != stored[1].id);
        QCOMPARE(controller().tableView()->currentRow(), 1); // the new row is selected
        // Of two actions for one extension only the first is ever found.
        QCOMPARE(FileTypeActionStore::action(QStringLiteral("zip"))->id, stored[0].id);

        QVERIFY(typeIntoCell(0, 0, QStringLiteral(" .PDF. ")));
        QCOMPARE(FileTypeActionStore::actions()[0].ext, QStringLiteral("PDF"));
        QCOMPARE(controller().tableView()->item(0, 0)->text(), QStringLiteral("PDF"));
        QVERIFY(FileTypeActionStore::action(
            FileTypeActionStore::extensionOf(QStringLiteral("report.pdf"))));

        QVERIFY(typeIntoCell(0, 1, QStringLiteral("  less \"$TX_FILE\"  ")));
        QCOMPARE(FileTypeActionStore::actions()[0].script, QStringLiteral("  less \"$TX_FILE\"  "));

        // Typing "tar.gz" stores it as typed; the lookup takes only the last extension.
        QVERIFY(typeIntoCell(1, 0, QStringLiteral("tar.gz")));
        QCOMPARE(FileTypeActionStore::actions()[1].ext, QStringLiteral("tar.gz"));
        QVERIFY(!FileTypeActionStore::action(
            FileTypeActionStore::extensionOf(QStringLiteral("backup.tar.gz"))));

        // Clearing the field (or leaving only dots and blanks) stores an empty extension,
        // which then opens the files that have none.
        for (const QString &empty : {QString(), QStringLiteral(" . ")}) {
            QVERIFY(typeIntoCell(1, 0, empty));
            QCOMPARE(FileTypeActionStore::actions()[1].ext, QString());
            QCOMPARE(controller().tableView()->item(1, 0)->text(), QString());
            for (const QString &name :
                 {QStringLiteral("noext"), QStringLiteral(".bashrc"), QStringLiteral("a.")}) {
                const auto found = FileTypeActionStore::action(
                    FileTypeActionStore::extensionOf(name));
                QVERIFY2(found && found->id == stored[1].id, qPrintable(name));
            }
        }
        QVERIFY(typeIntoCell(1, 0, QStringLiteral("odt")));

        controller().tableView()->clearSelection();
        QTest::mouseClick(controller().removeButton(), Qt::LeftButton);
        QCOMPARE(FileTypeActionStore::actions().size(), 2); // nothing selected, nothing removed

        controller().tableView()->selectRow(0);
        QTest::mouseClick(controller().removeButton(), Qt::LeftButton);
        stored = FileTypeActionStore::actions();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(controller().tableView()->rowCount(), 1);
        QCOMPARE(stored[0].ext, QStringLiteral("odt"));
    }

    void showingReloadsAndEscapeCloses()
    {
        FileTypeActionStore::setActions(
            {{QUuid::createUuid(), QStringLiteral("odt"), QStringLiteral("x")}});
        controller().showWindow();
        QCOMPARE(controller().tableView()->rowCount(), 1);
        QCOMPARE(controller().tableView()->item(0, 0)->text(), QStringLiteral("odt"));
        QTest::keyClick(controller().window(), Qt::Key_Escape);
        QVERIFY(!controller().window()->isVisible());
    }
};

TX_TEST_MAIN(FileTypeActionsWindowTest)
#include "tst_filetypeactionswindow.moc"
