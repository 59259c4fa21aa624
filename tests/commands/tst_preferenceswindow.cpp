#include "commands/commandbarview.h"
#include "commands/commandstore.h"
#include "commands/filetypeactionswindowcontroller.h"
#include "commands/preferenceswindowcontroller.h"
#include "model/l10n.h"
#include "model/settings.h"
#include "platform/alert.h"
#include "platform/notificationcenter.h"
#include "platform/pathcodec.h"
#include "platform/sftpkeychain.h"
#include "platform/userdefaults.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"
#include "tools/aitools.h"
#include "widgets/escapablewindow.h"
#include "widgets/windowbehaviour.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

// Stands in for the application and the folder dialog. Not in an anonymous namespace:
// the test class, which has external linkage, holds a pointer to it.
class TestHost : public PreferencesHost
{
public:
    QString chosenFolder; // empty: the dialog is cancelled
    int editorOpened = 0;
    bool editorAvailable = true;
    std::optional<int> favoritesAnswer;
    Status hotKey;

    Status hotKeyStatus() override { return hotKey; }
    bool canSyncFavorites() override { return true; }
    std::optional<int> syncFavorites() override { return favoritesAnswer; }
    bool canOpenCommandEditor() override { return editorAvailable; }
    void openCommandEditor() override { ++editorOpened; }
    QString chooseFolder(QWidget *, const QString &) override { return chosenFolder; }
};

// The settings window driven through its widgets; each row reads and writes its setting.
// The key rows use the private secret store of run-tests.sh.
class PreferencesWindowTest : public QObject
{
    Q_OBJECT

    ScriptedAlerts m_presenter;
    QList<AlertRequest> &m_alerts = m_presenter.requests;
    TestHost *m_host = nullptr; // owned by the controller
    std::unique_ptr<PreferencesWindowController> m_controller;

    PreferencesWindowController &controller() { return *m_controller; }
    static UserDefaults &defaults() { return UserDefaults::standard(); }

    // Picks an entry the way a user does: open the list, move to it, press Return.
    [[nodiscard]] static bool choose(QComboBox *combo, int index)
    {
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        TX_CHECK_WAIT(view->isVisible(), 5000);
        view->setCurrentIndex(combo->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
        TX_CHECK_WAIT(!view->isVisible(), 5000);
        TX_COMPARE(combo->currentIndex(), index);
        return true;
    }
    static bool keyringAvailable() { return qEnvironmentVariableIsSet("TX_TEST_KEYRING"); }
    static bool isChild() { return qEnvironmentVariableIsSet("TX_PREFERENCES_CHILD"); }
    // The translation target the child launch finds stored.
    static QString childTarget() { return qEnvironmentVariable("TX_PREFERENCES_CHILD"); }

private Q_SLOTS:
    void initTestCase()
    {
        WindowBehaviour::install();
        if (keyringAvailable()) {
            SFTPKeychain::remove(QStringLiteral("anthropic-api"));
            SFTPKeychain::remove(QStringLiteral("openai-api"));
        }
        if (isChild()) {
            // A Spanish launch whose target was chosen under English, on a desktop
            // without a secret store.
            defaults().setValue(QLatin1String(PreferencesWindowController::aiTranslateLanguageKey),
                                childTarget());
            defaults().setValue(QLatin1String(L10n::languageOverrideKey), qint64(1));
        } else {
            defaults().setValue(QLatin1String(PreferencesWindowController::aiTranslateLanguageKey),
                                QStringLiteral("francés"));
            defaults().setValue(QLatin1String(L10n::languageOverrideKey), qint64(5));
        }
        L10n::resetForTesting();
        defaults().setValue(QLatin1String(AppSettings::visorHotKeyKey), qint64(7));
        auto host = std::make_unique<TestHost>();
        m_host = host.get();
        m_controller = std::make_unique<PreferencesWindowController>(std::move(host));
        controller().showWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller().window()));
    }
    void init() { m_alerts.clear(); }

    void valuesShownOnFirstShow()
    {
        QCOMPARE(controller().window()->windowTitle(), QStringLiteral("Talvorandix Settings"));
        QCOMPARE(controller().hotKeyPopup()->currentIndex(), 0); // 7 names no key
        QCOMPARE(controller().languagePopup()->currentIndex(), 0); // 5 counts as automatic
        // "francés" was chosen under the other language: it shows in this one, the value
        // stays as stored until another item is chosen.
        QCOMPARE(controller().translatePopup()->currentText(), QStringLiteral("French"));
        QCOMPARE(controller().translatePopup()->count(), 10);
        QCOMPARE(defaults().stringValue(
                     QLatin1String(PreferencesWindowController::aiTranslateLanguageKey)),
                 std::optional<QString>(QStringLiteral("francés")));
        QVERIFY(choose(controller().translatePopup(), 3));
        QCOMPARE(defaults().stringValue(
                     QLatin1String(PreferencesWindowController::aiTranslateLanguageKey)),
                 std::optional<QString>(QStringLiteral("German")));
    }

    // Esc in an open list closes the list only; the next Esc closes the window, also when
    // both presses carry the same time stamp (the display's clock counts milliseconds; a
    // press sent to a widget here carries none).
    void escapeInAnOpenList_data()
    {
        QTest::addColumn<bool>("sameTimestamp");
        QTest::newRow("presses to the window") << false;
        QTest::newRow("presses with one time stamp") << true;
    }
    void escapeInAnOpenList()
    {
        QFETCH(bool, sameTimestamp);
        QComboBox *combo = controller().translatePopup();
        const int before = combo->currentIndex();
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        QTRY_VERIFY(view->isVisible());
        view->setCurrentIndex(combo->model()->index((before + 1) % combo->count(), 0));
        // The key goes where the system sends it, to the window that has the focus; Qt
        // hands it to the open list.
        QWindow *window = controller().window()->windowHandle();
        const auto escape = [&](QWidget *receiver) {
            if (sameTimestamp)
                QTest::keyClick(receiver, Qt::Key_Escape);
            else
                QTest::keyClick(window, Qt::Key_Escape);
        };
        escape(view);
        QTRY_VERIFY(!view->isVisible());
        QVERIFY(controller().window()->isVisible());
        QCOMPARE(combo->currentIndex(), before);
        QWidget *focus = controller().window()->focusWidget();
        escape(focus ? focus : controller().window());
        QVERIFY(!controller().window()->isVisible());
        controller().showWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller().window()));
    }

    // What only a separate launch can show: the Spanish window built from values stored
    // under English, and the key row on a desktop where no secret store runs (libsecret
    // keeps its first bus for the life of the process).
    void spanishLaunchWithoutSecretStore()
    {
        if (isChild()) {
            QCOMPARE(controller().window()->windowTitle(),
                     QStringLiteral("Ajustes de Talvorandix"));
            // "Spanish" was stored under English and shows in Spanish; a value of neither
            // list selects the first item. Both stay stored as they were.
            QCOMPARE(controller().translatePopup()->currentText(),
                     childTarget() == QLatin1String("Spanish") ? QStringLiteral("español")
                                                               : QStringLiteral("inglés"));
            QCOMPARE(controller().translatePopup()->count(), 10);
            QCOMPARE(defaults().stringValue(
                         QLatin1String(PreferencesWindowController::aiTranslateLanguageKey)),
                     std::optional<QString>(childTarget()));
            QLabel *status = controller().aiKeyStatus();
            QVERIFY2(status->text().startsWith(
                         QStringLiteral("No hay ningún almacén de secretos en marcha")),
                     qPrintable(status->text()));
            // Wrapped and whole inside the window, once the window's layout has settled; the
            // window is as wide as its rows (the start folders are set just before it is
            // sized, and this launch's home folder name is random, so the rows' widths vary).
            QVERIFY(status->wordWrap());
            QTRY_VERIFY(controller().window()->width()
                        >= controller().window()->layout()->totalMinimumSize().width());
            QTRY_VERIFY(controller().window()->rect().contains(
                QRect(status->mapTo(controller().window(), QPoint(0, 0)), status->size())));
            QTRY_VERIFY(status->height() >= status->heightForWidth(status->width()));
            // The key field's longer Spanish placeholder is whole, not cut at its end.
            QLineEdit *field = controller().aiKeyField();
            const QFontMetrics metrics = field->fontMetrics();
            QVERIFY(field->width()
                        - (field->sizeHint().width() - 17 * metrics.horizontalAdvance(u'x'))
                    >= metrics.horizontalAdvance(field->placeholderText()));
            QTRY_VERIFY(controller().window()->rect().contains(
                QRect(field->mapTo(controller().window(), QPoint(0, 0)), field->size())));
            return;
        }
        for (const QString &target : {QStringLiteral("Spanish"), QStringLiteral("klingon")}) {
            QTemporaryDir dir;
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TX_PREFERENCES_CHILD"), target);
            env.remove(QStringLiteral("TX_TEST_KEYRING"));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("spanishLaunchWithoutSecretStore")});
            QVERIFY(child.waitForFinished(60000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     output.constData());
            QVERIFY2(output.contains(
                         "PASS   : PreferencesWindowTest::spanishLaunchWithoutSecretStore()"),
                     output.constData());
        }
    }

    void startFolders()
    {
        QTemporaryDir dir;
        defaults().setValue(QLatin1String(AppSettings::leftStartPathKey),
                            dir.path() + QStringLiteral("/gone"));
        defaults().remove(QLatin1String(AppSettings::rightStartPathKey));
        controller().showWindow();
        QCOMPARE(controller().leftPathControl()->text(), QDir::homePath());
        QCOMPARE(controller().rightPathControl()->text(),
                 QDir::homePath() + QStringLiteral("/Downloads"));

        m_host->chosenFolder = dir.path();
        QTest::mouseClick(controller().leftChooseButton(), Qt::LeftButton);
        QCOMPARE(defaults().stringValue(QLatin1String(AppSettings::leftStartPathKey)),
                 std::optional<QString>(dir.path()));
        QCOMPARE(controller().leftPathControl()->text(), dir.path());

        m_host->chosenFolder.clear(); // cancelled
        QTest::mouseClick(controller().rightChooseButton(), Qt::LeftButton);
        QVERIFY(!defaults().contains(QLatin1String(AppSettings::rightStartPathKey)));
        controller().showWindow();
        QCOMPARE(controller().leftPathControl()->text(), dir.path());
    }

    void hotKeyRowStoresAndShowsARefusal()
    {
        QVERIFY(choose(controller().hotKeyPopup(), 3));
        QCOMPARE(AppSettings::visorHotKey(), VisorHotKey::f13);
        QVERIFY(controller().hotKeyStatus()->isHidden());

        m_host->hotKey = Status::failure(QStringLiteral("Could not register: taken."));
        QVERIFY(choose(controller().hotKeyPopup(), 1));
        QCOMPARE(AppSettings::visorHotKey(), VisorHotKey::controlSpace);
        QVERIFY(controller().hotKeyStatus()->isVisible());
        QCOMPARE(controller().hotKeyStatus()->text(), QStringLiteral("Could not register: taken."));
        m_host->hotKey = Status();
        controller().showWindow();
        QVERIFY(controller().hotKeyStatus()->isHidden());
    }

    void languageIsStoredAndTakesEffectAtNextLaunch()
    {
        const bool spanishBefore = L10n::isSpanish();
        QVERIFY(choose(controller().languagePopup(), 1));
        QCOMPARE(defaults().integerValue(QLatin1String(L10n::languageOverrideKey)),
                 std::optional<qint64>(1));
        QVERIFY(choose(controller().languagePopup(), 1)); // the same item again says it again
        QCOMPARE(m_alerts.size(), 2);
        QCOMPARE(m_alerts[1].message, QStringLiteral("Language saved"));
        QVERIFY(m_alerts[1].informativeText.contains(QLatin1String("after relaunching")));
        QCOMPARE(L10n::isSpanish(), spanishBefore);
        QVERIFY(choose(controller().languagePopup(), 0));
        QCOMPARE(defaults().integerValue(QLatin1String(L10n::languageOverrideKey)),
                 std::optional<qint64>(0));
    }

    void favoritesImport_data()
    {
        QTest::addColumn<std::optional<int>>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("unreadable") << std::optional<int>() << "Could not read the GTK bookmarks";
        QTest::newRow("some added") << std::optional<int>(3) << "Imported 3 GTK bookmarks";
        QTest::newRow("nothing new") << std::optional<int>(0) << "Nothing new to import";
    }
    void favoritesImport()
    {
        QFETCH(std::optional<int>, answer);
        QFETCH(QString, message);
        m_host->favoritesAnswer = answer;
        QTest::mouseClick(controller().favoritesButton(), Qt::LeftButton);
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts[0].message, message);
        QCOMPARE(m_alerts[0].style, AlertRequest::Style::warning);
    }

    // A row of a feature the host does not offer is disabled; the command editor's row
    // follows the host's answer each time the window is shown.
    void rowsFollowTheHost()
    {
        {
            PreferencesWindowController bare;
            bare.showWindow();
            QVERIFY(!bare.favoritesButton()->isEnabled());
            QVERIFY(!bare.commandEditorButton()->isEnabled());
            bare.cancelOperation();
        }
        QVERIFY(controller().favoritesButton()->isEnabled());
        m_host->editorAvailable = false;
        controller().showWindow();
        QVERIFY(!controller().commandEditorButton()->isEnabled());
        m_host->editorAvailable = true;
        controller().showWindow();
        QVERIFY(controller().commandEditorButton()->isEnabled());
        QVERIFY(QTest::qWaitForWindowActive(controller().window()));
    }

    void editorsAndCommandBar()
    {
        QTest::mouseClick(controller().fileTypeActionsButton(), Qt::LeftButton);
        QVERIFY(FileTypeActionsWindowController::shared().window()->isVisible());
        FileTypeActionsWindowController::shared().cancelOperation();
        QTest::mouseClick(controller().commandEditorButton(), Qt::LeftButton);
        QCOMPARE(m_host->editorOpened, 1);

        // The command-bar rows write the bar's own settings, which every bar follows.
        QVERIFY(controller().barCheckbox()->isChecked());
        QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
        QTest::mouseClick(controller().barCheckbox(), Qt::LeftButton);
        QVERIFY(!CommandBarView::isBarVisible());
        QVERIFY(choose(controller().barStylePopup(), 1));
        QVERIFY(CommandBarView::usesColors());
        QCOMPARE(posted.size(), 2);
        QCOMPARE(posted.at(0).at(0).toString(), QLatin1String(CommandBarView::visibilityChanged));
        QCOMPARE(posted.at(1).at(0).toString(), QLatin1String(CommandStore::changed));
        CommandBarView::setBarVisible(true);
        CommandBarView::setUsesColors(false);
    }

    void keyRows()
    {
        if (!keyringAvailable())
            QSKIP("needs the private secret store that scripts/run-tests.sh starts");
        const QString anthropic = QStringLiteral("anthropic-api");
        const QString openAI = QStringLiteral("openai-api");
        QVERIFY(choose(controller().providerPopup(), 0));
        QLineEdit *field = controller().aiKeyField();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(controller().aiKeyStatus()->text(), QStringLiteral("No key stored"));

        field->setFocus();
        QTest::keyClicks(field, QStringLiteral(" sk-ant 12 34 "));
        QCOMPARE(SFTPKeychain::load(anthropic).value(),
                 std::optional<QString>(QStringLiteral("sk-ant1234")));
        QCOMPARE(controller().aiKeyStatus()->text(),
                 QStringLiteral("✓ Stored in the secret store (…1234)"));
        QVERIFY(!controller().aiKeyStatus()->text().contains(QLatin1String("sk-ant")));

        // The other provider starts empty; its key is its own; switching back refills.
        QVERIFY(choose(controller().providerPopup(), 1));
        QCOMPARE(defaults().integerValue(QLatin1String(AITools::providerKey)),
                 std::optional<qint64>(1));
        QCOMPARE(field->text(), QString());
        QCOMPARE(controller().aiKeyStatus()->text(), QStringLiteral("No key stored"));
        QTest::keyClicks(field, QStringLiteral("sk-oa-9876"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(SFTPKeychain::load(openAI).value(),
                 std::optional<QString>(QStringLiteral("sk-oa-9876")));
        QVERIFY(choose(controller().providerPopup(), 0));
        QCOMPARE(field->text(), QStringLiteral("sk-ant1234"));

        // Clearing the field deletes this provider's key only.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(SFTPKeychain::load(anthropic).value(), std::nullopt);
        QCOMPARE(controller().aiKeyStatus()->text(), QStringLiteral("No key stored"));
        QCOMPARE(SFTPKeychain::load(openAI).value(),
                 std::optional<QString>(QStringLiteral("sk-oa-9876")));

        // Closed with Esc and shown again, the field and the status are as they were left.
        QTest::keyClicks(field, QStringLiteral("abcd5678"));
        QTest::keyClick(controller().window(), Qt::Key_Escape);
        QVERIFY(!controller().window()->isVisible());
        controller().showWindow();
        QCOMPARE(field->text(), QStringLiteral("abcd5678"));
        QCOMPARE(controller().aiKeyStatus()->text(),
                 QStringLiteral("✓ Stored in the secret store (…5678)"));
        // No secret reaches the settings file.
        UserDefaults::standard().sync();
        QVERIFY(!TestSupport::readFile(UserDefaults::standard().fileName()).contains("5678"));
        SFTPKeychain::remove(anthropic);
        SFTPKeychain::remove(openAI);
    }
};

int main(int argc, char **argv)
{
    // Outside run-tests.sh there is no private secret store: make sure the user's own is
    // never reached, whatever the window reads when it is built.
    if (!qEnvironmentVariableIsSet("TX_TEST_KEYRING"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tx-no-bus");
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    PreferencesWindowTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::finish(QTest::qExec(&tc, argc, argv));
}

#include "tst_preferenceswindow.moc"
