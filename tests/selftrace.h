#ifndef SELFTRACE_H
#define SELFTRACE_H

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QtTest>

// The file syncs and renames of this test process (every thread), seen by strace from
// outside while the object runs: what a power cut would find on the disk cannot be seen
// from inside. start() is false where strace is missing or may not attach.
class CSelfTrace
{
public:
    ~CSelfTrace() { stop(); }

    bool start(const QString &strLog)
    {
        const QString strStrace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strStrace.isEmpty())
            return false;
        m_strLog = strLog;
        m_process.start(strStrace,
                        {QStringLiteral("-f"),
                         QStringLiteral("-qq"),
                         QStringLiteral("-y"),
                         QStringLiteral("-e"),
                         QStringLiteral("trace=fsync,fdatasync,syncfs,rename,renameat,renameat2"),
                         QStringLiteral("-o"),
                         strLog,
                         QStringLiteral("-p"),
                         QString::number(QCoreApplication::applicationPid())});
        if (!m_process.waitForStarted(30000))
            return false;
        // Attached once every thread has its tracer.
        return QTest::qWaitFor([] { return allTraced(); }, 30000);
    }

    // The lines traced so far; the trace ends.
    QStringList stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
        QFile file(m_strLog);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }

    // The line numbers of the syncs of strPath (a file or a folder), in order.
    static QList<int> syncsOf(const QStringList &lstLines, const QString &strPath)
    {
        static const QRegularExpression reSync(
            QStringLiteral("\\b(?:f(?:data)?sync|syncfs)\\(\\d+<([^>]*)>"));
        QList<int> lst;
        for (int i = 0; i < lstLines.size(); ++i) {
            const QRegularExpressionMatch match = reSync.match(lstLines.at(i));
            if (match.hasMatch() && match.captured(1) == strPath)
                lst << i;
        }
        return lst;
    }

    // The line number of the rename of strFrom to strTo, or -1.
    static int renameOf(const QStringList &lstLines, const QString &strFrom, const QString &strTo)
    {
        for (int i = 0; i < lstLines.size(); ++i) {
            const QString &strLine = lstLines.at(i);
            if (strLine.contains(QLatin1String("rename"))
                && strLine.contains(QLatin1Char('"') + strFrom + QLatin1Char('"'))
                && strLine.contains(QLatin1Char('"') + strTo + QLatin1Char('"')))
                return i;
        }
        return -1;
    }

private:
    static bool allTraced()
    {
        const QStringList lstTasks = QDir(QStringLiteral("/proc/self/task"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &strTask : lstTasks) {
            QFile file(QStringLiteral("/proc/self/task/%1/status").arg(strTask));
            if (!file.open(QIODevice::ReadOnly))
                continue; // ended meanwhile
            const QByteArray ba = file.readAll();
            const int nAt = ba.indexOf("TracerPid:");
            if (nAt < 0 || ba.mid(nAt + 10, ba.indexOf('\n', nAt) - nAt - 10).trimmed() == "0")
                return false;
        }
        return !lstTasks.isEmpty();
    }

    QProcess m_process;
    QString m_strLog;
};

#endif // SELFTRACE_H
