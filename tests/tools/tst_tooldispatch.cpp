/*
 * Checks how a command line selects a tool. An option fires when its word is present with enough
 * arguments behind it, and where several could, the one earlier in the table wins; its entry gets
 * the leading word and the paths, and the entry's status is the result. No value means that the
 * windowed application starts. recordingTable swaps the entries for recorders, so no tool runs
 * except in the test that starts the real program. The dispatch rows are also put to
 * ToolWords::firingInArgv, which has to agree.
 */
#include "support/testsupport.h"
#include "tools/tooldispatch.h"
#include "tools/toolwords.h"

#include <QGuiApplication>
#include <QProcess>

#include <vector>

// Command lines against a table shaped like the real one, whose entries record the call.
class ToolDispatchTest : public QObject
{
    Q_OBJECT

    struct Recorded {
        // leading is the argument between the word and the paths; it stays empty for options that
        // take none.
        QString word, leading;
        QStringList paths;
    };
    // Written by the recording entries and cleared by dispatch() for each row, so a row that fires
    // no tool finds it empty.
    Recorded m_last;
    // What the recording entries return, read when they are called and not when the table is
    // built.
    int m_status = 0;

    QList<ToolOption> recordingTable()
    {
        QList<ToolOption> table = ToolDispatch::options();
        for (ToolOption &option : table) {
            // The lambda keeps its own copy of word, since option is just the loop's reference. It
            // also captures this, so the table must not outlive the test object.
            option.entry = [this, word = option.word](const QString &leading,
                                                      const QStringList &paths) {
                m_last = {word, leading, paths};
                return m_status;
            };
        }
        return table;
    }

private Q_SLOTS:
    void tableOrder()
    {
        QStringList words;
        QList<int> needed;
        for (const ToolOption &option : ToolDispatch::options()) {
            words << option.word;
            needed << option.argumentsNeeded;
        }
        // The order is part of the behaviour: it decides between several options on one command
        // line.
        QCOMPARE(words, (QStringList{"--to-pdf", "--ocr", "--remove-bg", "--ai", "--merge-pdf",
                                     "--pdf-to-png", "--watermark", "--filter", "--contact-sheet",
                                     "--transcribe"}));
        // How many arguments must follow the word: 2 where a leading word comes before the first
        // path, as with --ai, --watermark and --filter.
        QCOMPARE(needed, (QList<int>{1, 1, 1, 2, 1, 1, 2, 2, 1, 1}));
    }

    void dispatch_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program path
        QTest::addColumn<QString>("tool"); // empty: the windowed application
        QTest::addColumn<QString>("leading");
        QTest::addColumn<QStringList>("paths");

        QTest::newRow("no arguments") << QStringList{} << ""
                                      << "" << QStringList{};
        QTest::newRow("--ocr last") << QStringList{"--ocr"} << ""
                                    << "" << QStringList{};
        QTest::newRow("--ocr one path") << QStringList{"--ocr", "a.png"} << "--ocr"
                                        << "" << QStringList{"a.png"};
        QTest::newRow("--ai task only") << QStringList{"--ai", "describe"} << ""
                                        << "" << QStringList{};
        QTest::newRow("--ai translate-to lang path")
            << QStringList{"--ai", "translate-to", "fr", "x.txt"} << "--ai"
            << "translate-to" << QStringList{"fr", "x.txt"};
        // Just the argument right after --ai becomes the leading word, so the language stays first
        // among the paths. Two arguments are enough to fire, though no file is named; noticing
        // that is left to the tool.
        QTest::newRow("--ai translate-to lang only")
            << QStringList{"--ai", "translate-to", "fr"} << "--ai"
            << "translate-to" << QStringList{"fr"};
        // Table order beats the order typed: --to-pdf comes first in the table, so it wins, and
        // what stood before it, --ocr and A, is dropped.
        QTest::newRow("pdf tested before ocr")
            << QStringList{"--ocr", "A", "--to-pdf", "B"} << "--to-pdf"
            << "" << QStringList{"B"};
        QTest::newRow("later option word is a path")
            << QStringList{"--to-pdf", "A", "--ocr", "B"} << "--to-pdf"
            << "" << QStringList{"A", "--ocr", "B"};
        QTest::newRow("--watermark text only") << QStringList{"--watermark", "DRAFT"} << ""
                                               << "" << QStringList{};
        QTest::newRow("--filter kind only") << QStringList{"--filter", "sepia"} << ""
                                            << "" << QStringList{};
        // --filter has three arguments behind it and could fire, but --ocr stands earlier in the
        // table.
        QTest::newRow("--filter kind only, then ocr")
            << QStringList{"--filter", "sepia", "--ocr", "p.png"} << "--ocr"
            << "" << QStringList{"p.png"};
        QTest::newRow("--filter kind and path")
            << QStringList{"--filter", "sepia", "p.png"} << "--filter"
            << "sepia" << QStringList{"p.png"};
        // Dispatch asks for one argument; that merging needs two files is the tool's own rule.
        QTest::newRow("--merge-pdf single path fires")
            << QStringList{"--merge-pdf", "one.pdf"} << "--merge-pdf"
            << "" << QStringList{"one.pdf"};
        QTest::newRow("upper case is no option") << QStringList{"--OCR", "a.png"} << ""
                                                 << "" << QStringList{};
        QTest::newRow("equals form is no option") << QStringList{"--ocr=a.png"} << ""
                                                  << "" << QStringList{};
        QTest::newRow("prefix is no option") << QStringList{"--to-pd", "a"} << ""
                                             << "" << QStringList{};
        QTest::newRow("only the first occurrence counts") << QStringList{"x", "--ocr"} << ""
                                                          << "" << QStringList{};
        // The second --ocr is the one argument the first needs, so the option fires.
        QTest::newRow("first occurrence, later one is a path")
            << QStringList{"--ocr", "--ocr"} << "--ocr"
            << "" << QStringList{"--ocr"};
        QTest::newRow("paths kept as typed")
            << QStringList{"--transcribe", "~/a b.wav", "../c.m4a"} << "--transcribe"
            << "" << QStringList{"~/a b.wav", "../c.m4a"};
        QTest::newRow("developer option alone") << QStringList{"--ui-test"} << ""
                                                << "" << QStringList{};
    }
    void dispatch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, tool);
        QFETCH(QString, leading);
        QFETCH(QStringList, paths);

        m_last = {};
        const QList<ToolOption> table = recordingTable();
        const std::optional<int> status = ToolDispatch::run(QStringList{"/usr/bin/talvorandix"}
                                                                + arguments,
                                                            table);
        QCOMPARE(status.has_value(), !tool.isEmpty());
        QCOMPARE(m_last.word, tool);
        QCOMPARE(m_last.leading, leading);
        QCOMPARE(m_last.paths, paths);

        // The executable decides on the argument bytes, before Qt exists, which module
        // to load: it must fire the same tool.
        QByteArrayList bytes{"/usr/bin/talvorandix"};
        for (const QString &argument : arguments)
            bytes << argument.toUtf8();
        // argv borrows pointers into bytes, so bytes is filled first and must stay unchanged until
        // the call returns.
        std::vector<const char *> argv;
        for (const QByteArray &argument : bytes)
            argv.push_back(argument.constData());
        const auto firing = ToolWords::firingInArgv(int(argv.size()), argv.data());
        QCOMPARE(firing.has_value(), !tool.isEmpty());
        if (firing)
            QCOMPARE(QLatin1String(ToolWords::table[size_t(firing->row)].word), tool);
    }

    // The program path itself is searched too, as the design of the vector says.
    void programPathIsSearched()
    {
        // match finds the option without calling its entry, so the real table can be used. --ocr
        // stands where the program path belongs and still counts.
        const auto call = ToolDispatch::match({"--ocr", "a.png"}, ToolDispatch::options());
        QVERIFY(call);
        QCOMPARE(call->paths, QStringList{"a.png"});
    }

    void toolStatusIsTheResult_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
    }
    void toolStatusIsTheResult()
    {
        QFETCH(int, status);
        m_status = status;
        // The optional equals the number only if it holds one, so this also shows that a tool
        // fired.
        QCOMPARE(ToolDispatch::run({"tx", "--pdf-to-png", "a.pdf"}, recordingTable()), status);
        m_status = 0;
    }

    // The program itself: a fired tool's status ends the process; here the merge tool's
    // usage error with a single input. Its standard error holds the tool's message and
    // nothing of Qt's own diagnostics (here: no runtime folder in the environment),
    // which a calling script would take for failures.
    void processExitsWithTheToolStatus()
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this variable QStandardPaths prints a warning, which gives the check for that
        // name below something to catch.
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TX_BINARY), {"--merge-pdf", "only.pdf"});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QByteArray errors = program.readAllStandardError();
        QVERIFY(!errors.isEmpty());
        QVERIFY2(!errors.contains("QStandardPaths"), errors.constData());
        QVERIFY2(!errors.contains('\n'), errors.constData()); // usage errors end without one
    }

    void missingToolFailsInsteadOfStartingTheWindow()
    {
        QList<ToolOption> table = recordingTable();
        // Row 1 is --ocr, as tableOrder() fixes. An empty entry must still give 1: no value would
        // mean starting the window, and a calling script would get that in place of its tool.
        table[1].entry = {};
        QCOMPARE(ToolDispatch::run({"tx", "--ocr", "a.png"}, table), 1);
    }
};

TX_TEST_MAIN_GUI(ToolDispatchTest)
#include "tst_tooldispatch.moc"
