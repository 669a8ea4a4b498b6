#include "serverconfig.h"

#include "forwardedfor.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// "32M", "512K", "1048576": a byte count with an optional binary suffix.
bool parseSize(const QString &strText, qint64 &nValue)
{
    QString str = strText.trimmed().toUpper();
    qint64 nFactor = 1;
    if (str.endsWith(QLatin1Char('K'))) {
        nFactor = 1024;
    } else if (str.endsWith(QLatin1Char('M'))) {
        nFactor = 1024 * 1024;
    } else if (str.endsWith(QLatin1Char('G'))) {
        nFactor = 1024 * 1024 * 1024;
    }
    if (nFactor != 1)
        str.chop(1);
    bool bOk = false;
    const qint64 n = str.toLongLong(&bOk);
    if (!bOk || n <= 0 || n > (qint64(1) << 40) / nFactor)
        return false;
    nValue = n * nFactor;
    return true;
}

bool parsePositive(const QString &strText, qint64 nMax, qint64 &nValue)
{
    bool bOk = false;
    const qint64 n = strText.trimmed().toLongLong(&bOk);
    if (!bOk || n <= 0 || n > nMax)
        return false;
    nValue = n;
    return true;
}

} // namespace

QString CServerConfig::defaultDb()
{
    QString strDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (strDir.isEmpty())
        strDir = QDir::homePath();
    return QStringLiteral("sqlite:") + strDir
           + QStringLiteral("/Greyfen Software/kelpo-server/server.db");
}

QString CServerConfig::helpText()
{
    return QStringLiteral(
               "Usage: kelpo-server [options]\n"
               "\n"
               "The Kelpo note service: accounts, logins and note synchronisation for the\n"
               "Kelpo diary, answering POST requests at http://HOST:PORT/mobile/ENDPOINT.\n"
               "\n"
               "Options:\n"
               "  --listen HOST:PORT   address to listen on (default 127.0.0.1:8420);\n"
               "                       port 0 lets the system choose one. The first line\n"
               "                       on standard output names the address bound.\n"
               "  --db sqlite:PATH     keep everything in the SQLite file PATH (created\n"
               "                       when missing; default %1)\n"
               "  --db postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME\n"
               "                       keep everything in a PostgreSQL database; several\n"
               "                       instances may serve one database. Without a\n"
               "                       password in the URL, PGPASSWORD or ~/.pgpass apply.\n"
               "  --max-body SIZE      largest request body, in bytes or with a K, M or G\n"
               "                       suffix (default 32M, at most 1G); larger bodies get\n"
               "                       status 413\n"
               "  --wal-limit SIZE     SQLite: the size at which the write-ahead log is\n"
               "                       copied into the database file and emptied at once\n"
               "                       (default 16M)\n"
               "  --list-texts SIZE    the texts one list of notes carries at most; the\n"
               "                       notes beyond come with their size and digest only\n"
               "                       and are fetched one at a time (default 16M)\n"
               "  --token-ttl SECONDS  a login token expires this long after its last use\n"
               "                       (default 2592000, 30 days)\n"
               "  --login-rate N       login attempts per client address and user name\n"
               "                       and minute (default 10; five times as many per\n"
               "                       client address); further attempts are refused\n"
               "                       until the client has paused for a minute\n"
               "  --mail-spool DIR     write the password reset mails as files into DIR,\n"
               "                       for a mail transfer agent (sendmail -t < FILE);\n"
               "                       without it no mail is written\n"
               "  --threads N          requests served at once (default 16); connections\n"
               "                       that are still sending or waiting take no thread\n"
               "  --max-per-client N   open connections per client address (default 64;\n"
               "                       a trusted proxy is not limited)\n"
               "  --trusted-proxy ADDR a reverse proxy in front of the service (an IP\n"
               "                       address; repeat the option or separate addresses\n"
               "                       with commas): for its requests the client is the\n"
               "                       address that it names in X-Forwarded-For\n"
               "  --test-clock FILE    for tests: the service's clock reads the seconds\n"
               "                       since the epoch from the first 8 bytes of FILE\n"
               "                       (a counter that the test moves)\n"
               "  --help               show this text and exit\n"
               "  --version            show the version and exit\n"
               "\n"
               "One line per request goes to standard error: time, endpoint, status,\n"
               "milliseconds and user id. SIGINT or SIGTERM finishes the requests in\n"
               "flight and stops the service.\n")
        .arg(defaultDb().mid(7));
}

CServerConfig::Parse CServerConfig::parse(const QStringList &lstArgs, QString &strError)
{
    for (int i = 0; i < lstArgs.size(); ++i) {
        QString strName = lstArgs.at(i);
        QString strValue;
        bool bHasValue = false;
        const int nEq = strName.indexOf(QLatin1Char('='));
        if (strName.startsWith(QLatin1String("--")) && nEq > 0) {
            strValue = strName.mid(nEq + 1);
            strName = strName.left(nEq);
            bHasValue = true;
        }
        if (strName == QLatin1String("--help") || strName == QLatin1String("-h"))
            return Parse::Help;
        if (strName == QLatin1String("--version"))
            return Parse::Version;

        static const QStringList lstWithValue = {QStringLiteral("--listen"),
                                                 QStringLiteral("--db"),
                                                 QStringLiteral("--max-body"),
                                                 QStringLiteral("--wal-limit"),
                                                 QStringLiteral("--list-texts"),
                                                 QStringLiteral("--token-ttl"),
                                                 QStringLiteral("--login-rate"),
                                                 QStringLiteral("--threads"),
                                                 QStringLiteral("--mail-spool"),
                                                 QStringLiteral("--test-clock"),
                                                 QStringLiteral("--max-per-client"),
                                                 QStringLiteral("--trusted-proxy")};
        if (!lstWithValue.contains(strName)) {
            strError = QStringLiteral("unknown option '%1'").arg(lstArgs.at(i));
            return Parse::Error;
        }
        if (!bHasValue) {
            if (i + 1 >= lstArgs.size()) {
                strError = QStringLiteral("option %1 needs a value").arg(strName);
                return Parse::Error;
            }
            strValue = lstArgs.at(++i);
        }

        qint64 n = 0;
        if (strName == QLatin1String("--listen")) {
            const int nColon = strValue.lastIndexOf(QLatin1Char(':'));
            bool bOk = false;
            const int nPort = nColon > 0 ? strValue.mid(nColon + 1).toInt(&bOk) : -1;
            if (nColon <= 0 || !bOk || nPort < 0 || nPort > 65535) {
                strError = QStringLiteral("--listen wants HOST:PORT, not '%1'").arg(strValue);
                return Parse::Error;
            }
            m_strHost = strValue.left(nColon);
            if (m_strHost.startsWith(QLatin1Char('[')) && m_strHost.endsWith(QLatin1Char(']')))
                m_strHost = m_strHost.mid(1, m_strHost.size() - 2);
            m_nPort = nPort;
        } else if (strName == QLatin1String("--db")) {
            if (!strValue.startsWith(QLatin1String("sqlite:"))
                && !strValue.startsWith(QLatin1String("postgresql://"))
                && !strValue.startsWith(QLatin1String("postgres://"))) {
                strError
                    = QStringLiteral(
                          "--db wants sqlite:PATH or postgresql://USER@HOST:PORT/DBNAME, not '%1'")
                          .arg(strValue);
                return Parse::Error;
            }
            if (strValue == QLatin1String("sqlite:")) {
                strError = QStringLiteral("--db sqlite: needs a file path");
                return Parse::Error;
            }
            m_strDb = strValue;
        } else if (strName == QLatin1String("--max-body")) {
            // A body is held in memory whole, in a buffer that cannot pass 2 GiB.
            if (!parseSize(strValue, m_nMaxBody) || m_nMaxBody > 1024 * 1024 * 1024) {
                strError = QStringLiteral("--max-body wants a positive size such as 32M, at most"
                                          " 1G, not '%1'")
                               .arg(strValue);
                return Parse::Error;
            }
        } else if (strName == QLatin1String("--wal-limit")) {
            if (!parseSize(strValue, m_nWalLimit)) {
                strError = QStringLiteral("--wal-limit wants a positive size such as 16M, not '%1'")
                               .arg(strValue);
                return Parse::Error;
            }
        } else if (strName == QLatin1String("--list-texts")) {
            if (!parseSize(strValue, m_nListTexts)) {
                strError = QStringLiteral(
                               "--list-texts wants a positive size such as 16M, not '%1'")
                               .arg(strValue);
                return Parse::Error;
            }
        } else if (strName == QLatin1String("--token-ttl")) {
            if (!parsePositive(strValue, qint64(100) * 365 * 24 * 3600, m_nTokenTtl)) {
                strError = QStringLiteral(
                               "--token-ttl wants a positive number of seconds, not '%1'")
                               .arg(strValue);
                return Parse::Error;
            }
        } else if (strName == QLatin1String("--login-rate")) {
            if (!parsePositive(strValue, 1000000, n)) {
                strError = QStringLiteral("--login-rate wants a positive number, not '%1'")
                               .arg(strValue);
                return Parse::Error;
            }
            m_nLoginRate = int(n);
        } else if (strName == QLatin1String("--max-per-client")) {
            if (!parsePositive(strValue, 100000, n)) {
                strError = QStringLiteral("--max-per-client wants a positive number, not '%1'")
                               .arg(strValue);
                return Parse::Error;
            }
            m_nMaxPerClient = int(n);
        } else if (strName == QLatin1String("--trusted-proxy")) {
            for (const QString &strAddress : strValue.split(QLatin1Char(','))) {
                const QString strNormal = ForwardedFor::normalAddress(strAddress);
                if (strNormal.isEmpty() || strAddress.contains(QLatin1Char(']'))
                    || strAddress.count(QLatin1Char(':')) == 1) {
                    strError = QStringLiteral("--trusted-proxy wants IP addresses, not '%1'")
                                   .arg(strValue);
                    return Parse::Error;
                }
                m_lstTrustedProxies << strNormal;
            }
        } else if (strName == QLatin1String("--test-clock")) {
            if (QFileInfo(strValue).size() < 8) {
                strError = QStringLiteral("--test-clock wants a file of at least 8 bytes, not '%1'")
                               .arg(strValue);
                return Parse::Error;
            }
            m_strTestClock = strValue;
        } else if (strName == QLatin1String("--mail-spool")) {
            if (!QFileInfo(strValue).isDir()) {
                strError = QStringLiteral("--mail-spool wants an existing folder, not '%1'")
                               .arg(strValue);
                return Parse::Error;
            }
            m_strMailSpool = QFileInfo(strValue).absoluteFilePath();
        } else if (strName == QLatin1String("--threads")) {
            if (!parsePositive(strValue, 1024, n)) {
                strError = QStringLiteral("--threads wants a number from 1 to 1024, not '%1'")
                               .arg(strValue);
                return Parse::Error;
            }
            m_nThreads = int(n);
        }
    }
    if (m_strDb.isEmpty())
        m_strDb = defaultDb();
    return Parse::Ok;
}
