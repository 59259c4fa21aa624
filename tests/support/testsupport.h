#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

// Shared fixtures of the test executables.
namespace TestSupport {

// Points HOME, the XDG folders and the settings file into a fresh temporary folder that
// lives until the process ends, and picks the offscreen platform unless one is set.
// Call first thing in main, before the application object exists.
//
// The desktop's programs stay out of reach, whatever is installed: the system's data and
// configuration folders are seen without their applications and their mimeapps.list, so
// the one application for every type (and for http, https, mailto...) is a stand-in, and
// stand-ins come first on PATH for the programs the code starts by name (xdg-open,
// x-terminal-emulator and the terminals GIO tries, browsers, KDE Connect). A stand-in only
// writes down how it was started (takeLaunches). Child processes inherit all of it.
void isolateEnvironment();
// For tests that need a real X server: points DISPLAY at the Xvfb that run-tests.sh
// started (TX_XVFB_DISPLAY) and picks the xcb platform. False when there is none, so the
// test can skip. Call before the application object exists.
bool useXvfbDisplay();

// The temporary root made by isolateEnvironment().
QString root();

// A start of a stand-in of isolateEnvironment(): the name it was started by
// ("default-application" for the default application of a type, "xdg-open",
// "x-terminal-emulator", "xterm"...), its working folder and its arguments (the default
// application gets a local item as its path, anything else as its URI).
struct Launch {
    QString program;
    QString folder;
    QStringList arguments;
};
// The starts recorded since the last call, oldest first. A test that opens something
// takes them and checks them; what it takes counts as expected.
QList<Launch> takeLaunches();
// The exit status of a test process given qExec's: a failure, naming each, when a stand-in
// was started and the test did not take it. No test opens anything by accident (a stray
// double click, a key that reached the wrong widget).
int finish(int qExecResult);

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

// Mounts the file-system service's local test share and points this process's runtime
// folder at the one the service keeps its FUSE folder in: GIO takes a path of that folder
// back to its share only below the runtime folder it was told, which the isolated
// environment does not name. Call before the process first uses GIO.
void mountLocalTestShare();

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

// What a machine may add to a bound on time when it is loaded: two cores shared by tests
// run in parallel, each under the sanitizers, where scheduling and the end of a process
// take seconds. A test bounds a wait by what the code promises plus this much; the calls
// such tests hold (a medium or a server that stopped answering) last 15 s or more, or
// until the test lets them go, so the bound still tells a bounded wait from an unbounded
// one.
inline constexpr std::chrono::milliseconds loadSlack{3000};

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
        return TestSupport::finish(QTest::qExec(&tc, argc, argv));                                 \
    }

// main() of a test of code that needs no GUI at all.
#define TX_TEST_MAIN_CORE(TestClass)                                                               \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestSupport::isolateEnvironment();                                                         \
        QCoreApplication app(argc, argv);                                                          \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestSupport::finish(QTest::qExec(&tc, argc, argv));                                 \
    }

// main() of a test of windowless code.
#define TX_TEST_MAIN_GUI(TestClass)                                                                \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestSupport::isolateEnvironment();                                                         \
        QGuiApplication app(argc, argv);                                                           \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestSupport::finish(QTest::qExec(&tc, argc, argv));                                 \
    }
