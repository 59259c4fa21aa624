#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/paneactions.h"
#include "pane/panebrowserview.h"
#include "pane/panecollectionview.h"
#include "pane/panetableview.h"
#include "panetestsupport.h"
#include "support/testsupport.h"

#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>

using Mode = FilePaneViewController::PaneViewMode;
Q_DECLARE_METATYPE(FilePaneViewController::PaneViewMode)

// Where a Shift-extended selection grows from, in each of the three views, whichever way
// the row was reached: a click on the second row plants Qt's own anchor there first, then
// the row is reached another way, and Shift+next, Shift+previous or Shift+End must select
// from that row, exactly.
class SelectionAnchorTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_folder;

    // The folder "sub" first, then note_1.txt ... note_24.txt in number order.
    static QStringList shownNames(int extra = 0)
    {
        QStringList names{"sub"};
        for (int n = 1 - extra; n <= 24; ++n)
            names << QStringLiteral("note_%1.txt").arg(n);
        return names;
    }

    // The view a person works in: the list, the icons, or the first column.
    static QAbstractItemView *viewOf(FilePaneViewController *pane)
    {
        switch (pane->viewMode()) {
        case Mode::list:
            return pane->tableView();
        case Mode::icons:
            return pane->collectionView();
        case Mode::columns:
            return pane->browserView()->columnViews().value(0);
        }
        return nullptr;
    }

    static QModelIndex rowIndex(QAbstractItemView *view, int row)
    {
        return view->model()->index(row, 0, view->rootIndex());
    }

    static bool click(QAbstractItemView *view, int row, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = rowIndex(view, row);
        TX_CHECK_WAIT(view->visualRect(index).isValid(), 2000);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(index).center());
        return true;
    }

    // Typed as on a keyboard: capitals and the underscore come with Shift held.
    static void type(QWidget *view, const QString &text)
    {
        for (const QChar c : text) {
            const bool shifted = c.isUpper() || c == QLatin1Char('_');
            QTest::keyClick(view, c.toLatin1(), shifted ? Qt::ShiftModifier : Qt::NoModifier);
        }
    }

    static QStringList selectedNames(FilePaneViewController *pane)
    {
        QStringList names;
        for (const FileItem &item : pane->selectedItems())
            names << item.name;
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path() + "/notes";
        QStringList tree{"notes/", "notes/sub/"};
        for (int n = 1; n <= 24; ++n)
            tree << QStringLiteral("notes/note_%1.txt").arg(n);
        QVERIFY(TestSupport::makeTree(m_dir.path(), tree));
    }

    void cleanup() { QFile::remove(m_folder + "/note_0.txt"); }

    void extendsFromTheRowReached_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("reach");
        QTest::addColumn<QString>("key"); // "next", "previous" or "end"
        QTest::addColumn<QStringList>("expected");
        const QStringList names = shownNames();
        const int last = int(names.size()) - 1;
        // The row each way reaches, in the listing shown then.
        const QList<std::pair<QString, int>> reaches{
            {"click", 9}, {"type-select", 9}, {"Home", 0},   {"End", last},
            {"go up", 0}, {"filter", -1},     {"reload", 6}, {"select by pattern", 9},
        };
        const QList<std::pair<Mode, QString>> modes{{Mode::list, "list"},
                                                    {Mode::icons, "icons"},
                                                    {Mode::columns, "columns"}};
        for (const auto &[mode, modeName] : modes) {
            for (const auto &[reach, row] : reaches) {
                // The column view lists the folder itself: no filter, no pattern; a reload
                // builds its columns afresh with the row that was chosen.
                if (mode == Mode::columns && (reach == "filter" || reach == "select by pattern"))
                    continue;
                // Going up selects the folder left in the list view alone.
                if (mode != Mode::list && reach == "go up")
                    continue;
                QStringList shown = names;
                int at = row;
                if (reach == "filter") {
                    // "note_1" keeps note_1, note_10 ... note_19 and note_21; note_12 stays.
                    shown = QStringList{"note_1.txt"};
                    for (int n = 10; n <= 19; ++n)
                        shown << QStringLiteral("note_%1.txt").arg(n);
                    shown << "note_21.txt";
                    at = 3;
                } else if (reach == "reload") {
                    shown = shownNames(1); // note_0.txt appears before note_5.txt
                }
                const int end = int(shown.size()) - 1;
                const QString tag = modeName + ", " + reach;
                QTest::newRow(qPrintable(tag + ", next"))
                    << mode << reach << "next" << shown.mid(at, at < end ? 2 : 1);
                QTest::newRow(qPrintable(tag + ", previous"))
                    << mode << reach << "previous"
                    << shown.mid(std::max(0, at - 1), at > 0 ? 2 : 1);
                QTest::newRow(qPrintable(tag + ", end")) << mode << reach << "end" << shown.mid(at);
            }
        }
    }

    void extendsFromTheRowReached()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, reach);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);

        FakeContainer container;
        QWidget window;
        window.resize(700, 500);
        auto *layout = new QHBoxLayout(&window);
        auto *pane = new FilePaneViewController;
        auto *other = new FilePaneViewController;
        layout->addWidget(pane);
        layout->addWidget(other);
        container.attach(pane, other);
        pane->setDirectoryURL(QUrl::fromLocalFile(reach == "go up" ? m_folder + "/sub" : m_folder));
        pane->setViewMode(mode);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(viewOf(pane));
        QAbstractItemView *view = viewOf(pane);
        view->setFocus();

        if (reach == "go up") {
            pane->goUp(); // selects the folder just left
            view = viewOf(pane);
        } else {
            QVERIFY(click(view, 1)); // note_1.txt: Qt's own anchor
            QCOMPARE(selectedNames(pane), QStringList{"note_1.txt"});
        }
        if (reach == "click") {
            QVERIFY(click(view, 9));
        } else if (reach == "type-select") {
            type(view, "note_9");
        } else if (reach == "Home") {
            QTest::keyClick(view, Qt::Key_Home);
        } else if (reach == "End") {
            QTest::keyClick(view, Qt::Key_End);
        } else if (reach == "filter") {
            type(view, "note_12");
            pane->setFilterText("note_1");
        } else if (reach == "reload") {
            type(view, "note_5");
            const qsizetype before = pane->activeModel()->items().size();
            QFile file(m_folder + "/note_0.txt");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QTRY_COMPARE(pane->activeModel()->items().size(), before + 1);
            if (mode == Mode::columns) {
                QTRY_COMPARE(pane->browserView()->model()->rowCount(), int(before + 1));
                view = viewOf(pane); // the columns were made again
            }
        } else if (reach == "select by pattern") {
            PaneActions::of(pane)->setPatternPrompt(
                [](QWidget *) { return QString("note_9.txt"); });
            pane->performAction("selectByPattern:");
        }
        QTRY_VERIFY(view->hasFocus()); // a rebuilt column view gets it back once settled
        QTRY_COMPARE(selectedNames(pane).size(), 1);

        const bool grid = mode == Mode::icons;
        if (key == "next")
            QTest::keyClick(view, grid ? Qt::Key_Right : Qt::Key_Down, Qt::ShiftModifier);
        else if (key == "previous")
            QTest::keyClick(view, grid ? Qt::Key_Left : Qt::Key_Up, Qt::ShiftModifier);
        else
            QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(selectedNames(pane), expected);
    }

    // A Shift+click grows from the row type-select reached, not from the row clicked
    // before it; a plain click then starts afresh.
    void shiftClickExtendsFromTheRowReached_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("list") << Mode::list;
        QTest::newRow("icons") << Mode::icons;
        QTest::newRow("columns") << Mode::columns;
    }

    void shiftClickExtendsFromTheRowReached()
    {
        QFETCH(Mode, mode);
        FakeContainer container;
        QWidget window;
        window.resize(700, 500);
        auto *layout = new QHBoxLayout(&window);
        auto *pane = new FilePaneViewController;
        auto *other = new FilePaneViewController;
        layout->addWidget(pane);
        layout->addWidget(other);
        container.attach(pane, other);
        pane->setDirectoryURL(QUrl::fromLocalFile(m_folder));
        pane->setViewMode(mode);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(viewOf(pane));
        QAbstractItemView *view = viewOf(pane);
        view->setFocus();
        const QStringList names = shownNames();

        QVERIFY(click(view, 1));
        type(view, "note_9");
        QCOMPARE(selectedNames(pane), QStringList{"note_9.txt"});
        QVERIFY(click(view, 11, Qt::ShiftModifier));
        QCOMPARE(selectedNames(pane), names.mid(9, 3));
        QVERIFY(click(view, 4));
        QVERIFY(click(view, 2, Qt::ShiftModifier));
        QCOMPARE(selectedNames(pane), names.mid(2, 3));
    }
};

TX_TEST_MAIN(SelectionAnchorTest)
#include "tst_selectionanchor.moc"
