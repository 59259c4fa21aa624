#pragma once

#include <QByteArray>
#include <QString>
#include <QtTest>

// Shared fixtures of the test executables.
namespace TestSupport {

// Points HOME, the XDG folders and the settings file into a fresh temporary folder that
// lives until the process ends, and picks the offscreen platform unless one is set.
// Call first thing in main, before the application object exists.
void isolateEnvironment();
// For tests that need a real X server: points DISPLAY at the Xvfb that run-tests.sh
// started (TX_XVFB_DISPLAY) and picks the xcb platform. False when there is none, so the
// test can skip. Call before the application object exists.
bool useXvfbDisplay();

// The temporary root made by isolateEnvironment().
QString root();

// Writes bytes to path, making parent folders; fails the test on error.
bool writeFile(const QString &path, const QByteArray &bytes = {});
QByteArray readFile(const QString &path);

// Makes each relative path under base: names ending in "/" are folders, others files
// whose content is their own name.
bool makeTree(const QString &base, const QStringList &relativePaths);

} // namespace TestSupport

// main() of a test that needs widgets.
#define TX_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char **argv)                                                        \
    {                                                                                      \
        TestSupport::isolateEnvironment();                                                 \
        QApplication app(argc, argv);                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                           \
        TestClass tc;                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                         \
        return QTest::qExec(&tc, argc, argv);                                              \
    }

// main() of a test of windowless code.
#define TX_TEST_MAIN_GUI(TestClass)                                                        \
    int main(int argc, char **argv)                                                        \
    {                                                                                      \
        TestSupport::isolateEnvironment();                                                 \
        QGuiApplication app(argc, argv);                                                   \
        TestClass tc;                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                         \
        return QTest::qExec(&tc, argc, argv);                                              \
    }
