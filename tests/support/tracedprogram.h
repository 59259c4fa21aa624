#pragma once

#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTest>

#include <csignal>
#include <sys/types.h>

// A program of a test's own, started under strace, which holds some of its calls as a
// medium that stopped answering would (`-e inject=CALL:delay_enter=µs`), and what the test
// learns of it from /proc.
namespace TracedProgram {

// Starts program with arguments under strace with the options given (none: not traced).
inline bool start(QProcess &process, const QStringList &traced, const QString &program,
                  const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The leak check of a sanitizer build cannot run under a tracer.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString sanitizer = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS",
                       (sanitizer.isEmpty() ? "" : sanitizer + ":") + "detect_leaks=0");
    process.setProcessEnvironment(environment);
    if (traced.isEmpty())
        process.start(program, arguments);
    else
        process.start("/usr/bin/strace", QStringList{"-f", "-qq", "-o", "/dev/null"} + traced
                                             + QStringList{program} + arguments);
    return process.waitForStarted();
}

// The traced program's own process: strace's child (0 while there is none).
inline qint64 tracedChild(qint64 tracer)
{
    return TestSupport::readFile(QString("/proc/%1/task/%1/children").arg(tracer))
        .trimmed()
        .split(' ')
        .value(0)
        .toLongLong();
}

// The fields of /proc/PID/stat from the third on (the state first); empty once it is gone.
inline QList<QByteArray> status(qint64 pid, const QString &task = {})
{
    const QByteArray stat = TestSupport::readFile(
        task.isEmpty() ? QString("/proc/%1/stat").arg(pid)
                       : QString("/proc/%1/task/%2/stat").arg(pid).arg(task));
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 ? stat.mid(end + 2).trimmed().split(' ') : QList<QByteArray>();
}

// The threads of the process that stand in a tracing stop.
inline QSet<QString> stopped(qint64 pid)
{
    QSet<QString> tasks;
    for (const QString &task :
         QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (status(pid, task).value(0) == "t")
            tasks.insert(task);
    }
    return tasks;
}

// How many threads of the process stay in a tracing stop for most of a second, as strace
// holds them for an injected delay (every traced call stops for a moment too).
inline qsizetype heldByTracer(qint64 pid)
{
    QSet<QString> held = stopped(pid);
    for (int i = 0; i < 3 && !held.isEmpty(); ++i) {
        QTest::qWait(250);
        held.intersect(stopped(pid));
    }
    return held.size();
}

// Whether the traced program ends within ms with status 0. One that has ended waits for
// its tracer as a zombie, which strace reaps only once it is done holding the calls; its
// status is readable meanwhile (the 52nd field, as wait() gives it).
inline bool ends(QProcess &tracer, qint64 pid, int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        const QList<QByteArray> fields = status(pid);
        if (fields.isEmpty()) // reaped: strace ends with its status
            return tracer.waitForFinished(5000) && tracer.exitCode() == 0;
        if (fields.value(0) == "Z")
            return fields.value(49).toInt() == 0;
        QTest::qWait(20);
    } while (t.elapsed() < ms);
    return false;
}

// Ends a program left behind by a failed test: it runs on when only its tracer goes.
inline void kill(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    if (const qint64 program = tracedChild(process.processId()))
        ::kill(pid_t(program), SIGKILL);
    process.kill();
    process.waitForFinished(5000);
}

} // namespace TracedProgram
