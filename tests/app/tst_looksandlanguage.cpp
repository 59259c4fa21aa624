#include "model/l10n.h"
#include "pane/fileicons.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/paneitemmodel.h"
#include "pane/panetableview.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QPushButton>
#include <QToolButton>

// What a new user sees first: file-type icons without a desktop icon theme, and each
// interface language throughout, Qt's own texts included.
class LooksAndLanguageTest : public QObject
{
    Q_OBJECT

    void useLanguage(int override)
    {
        UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), override);
        L10n::resetForTesting();
    }

private Q_SLOTS:
    // Under a plain window manager (no theme named) files still show their type.
    void fileTypeIconsWithoutADesktopTheme()
    {
        QIcon::setThemeName(QString());
        FileIcons::installFallbackTheme();
        QCOMPARE(QIcon::themeName(), QString(FileIcons::fallbackTheme));
        const QIcon sheet = FileIcons::iconForPath("budget.ods", false);
        const QIcon image = FileIcons::iconForPath("photo.png", false);
        const QIcon folder = FileIcons::iconForPath("folder", true);
        for (const QIcon &icon : {sheet, image, folder}) {
            QVERIFY(!icon.isNull());
            QVERIFY2(!icon.name().isEmpty(), "a style icon, not one of the theme");
        }
        QVERIFY(sheet.name() != image.name());
        // A theme the desktop names is kept.
        QIcon::setThemeName("hicolor-not-replaced-test");
        FileIcons::installFallbackTheme();
        QCOMPARE(QIcon::themeName(), QString("hicolor-not-replaced-test"));
        QIcon::setThemeName(FileIcons::fallbackTheme);
    }

    // English first: once loaded, Qt's Spanish texts stay for the process.
    void englishShowsNoSpanish()
    {
        useLanguage(2);
        QVERIFY(!L10n::installQtTranslations());
        QCOMPARE(QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText), QString("Del"));
        FilePaneViewController pane;
        for (QToolButton *button : pane.findChildren<QToolButton *>()) {
            for (const char *spanish : {"Lista", "Iconos", "Columnas", "pestaña"})
                QVERIFY2(!button->toolTip().contains(QLatin1String(spanish)),
                         qPrintable(button->toolTip()));
        }
    }

    void spanishThroughout()
    {
        useLanguage(1);
        QVERIFY(L10n::installQtTranslations());
        QCOMPARE(QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText),
                 QString("Suprimir"));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text().remove('&'), QString("Aceptar"));

        // The date header is whole in a pane of ordinary width.
        FilePaneViewController pane;
        pane.resize(900, 500);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QHeaderView *header = pane.tableView()->header();
        const QString title = pane.tableView()
                                  ->model()
                                  ->headerData(PaneItemModel::dateColumn, Qt::Horizontal)
                                  .toString();
        QCOMPARE(title, QString::fromUtf8("Fecha de modificación"));
        QTRY_VERIFY(header->sectionSize(PaneItemModel::dateColumn)
                    >= header->sectionSizeHint(PaneItemModel::dateColumn));
        useLanguage(0);
    }
};

TX_TEST_MAIN(LooksAndLanguageTest)
#include "tst_looksandlanguage.moc"
