#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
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

// Removes the folder at path and everything in it, each entry by the bytes of its name.
// QDir can only remove what it can name as text: an entry whose name is not UTF-8 stays,
// and so does every folder above it.
bool removeTree(const QString &path);

// A fresh temporary folder, removed with everything in it (odd names too) when it goes.
class TemporaryFolder
{
public:
    TemporaryFolder();
    explicit TemporaryFolder(const QString &templatePath);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// AddressSanitizer reserves terabytes of address space for its shadow memory at start, so
// a program built with it cannot run under an address-space limit (prlimit --as).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSpaceLimitsApply = false;
#else
inline constexpr bool addressSpaceLimitsApply = true;
#endif

} // namespace TestSupport

// Checks for helpers that return bool: like QVERIFY and QCOMPARE they record the failure
// where it happened, and they return false so that the caller's QVERIFY ends the test
// instead of letting it run on without its fixture.
#define TX_CHECK(statement)                                                                        \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))     \
            return false;                                                                          \
    } while (false)
#define TX_CHECK2(statement, description)                                                          \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, description, __FILE__,       \
                            __LINE__))                                                             \
            return false;                                                                          \
    } while (false)
#define TX_COMPARE(actual, expected)                                                               \
    do {                                                                                           \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__))            \
            return false;                                                                          \
    } while (false)
// Waits up to timeoutMs for the condition, handling events meanwhile.
#define TX_CHECK_WAIT(condition, timeoutMs)                                                        \
    TX_CHECK2(QTest::qWaitFor([&] { return bool(condition); }, timeoutMs),                         \
              "still false after " #timeoutMs " ms")

// main() of a test that needs widgets.
#define TX_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestSupport::isolateEnvironment();                                                         \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// main() of a test of windowless code.
#define TX_TEST_MAIN_GUI(TestClass)                                                                \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestSupport::isolateEnvironment();                                                         \
        QGuiApplication app(argc, argv);                                                           \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
