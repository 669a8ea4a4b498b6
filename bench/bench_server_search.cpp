// The note service's search: 100 000 notes of one user (the diary of bench_search: half
// English, a third Chinese, the rest mixed), written into the service's database as an
// older service held them; the service's start derives their searched forms and indexes
// (timed). Then the five searches of bench_search through the notes room
// (CNotes::getNoteListByOffset, first page of 50, answer written out as JSON), beside the
// LIKE on the stored text that the service ran before; five rounds, medians.
//
//   bench_server_search sqlite:/path/server.db
//   bench_server_search postgresql://USER:PASSWORD@HOST:PORT/DBNAME

#include "notes.h"
#include "serverdb.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kNotes = 100000;
constexpr int kRounds = 5;

QString s(const char *p)
{
    return QString::fromUtf8(p);
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

int zipf(QRandomGenerator &rng, int nCount)
{
    const double dU = rng.generateDouble();
    return qBound(0, int(std::exp(dU * std::log(double(nCount) + 1))) - 1, nCount - 1);
}

const QString kRareEnglish = s("quokka");
const QString kCommonEnglish = s("weather");
const QString kCommonChinese = s("我们");
const QString kChinesePhrase = s("海阔天空");
const QString kRareChinese = s("麒麟");

struct Query
{
    const char *pLabel;
    QString strText;
};

const QVector<Query> kQueries = {
    {"a rare English word (5)", kRareEnglish},
    {"a common English word (about 50 000)", kCommonEnglish},
    {"a common 2-character Chinese word (about 28 000)", kCommonChinese},
    {"a 4-character Chinese phrase (100)", kChinesePhrase},
    {"a rare 2-character Chinese word (20)", kRareChinese},
};

QString noteText(QRandomGenerator &rng,
                 int i,
                 const QStringList &lstEnglish,
                 const QStringList &lstChinese)
{
    auto english = [&](int nChars) {
        QString str;
        while (str.size() < nChars)
            str += lstEnglish.at(zipf(rng, lstEnglish.size())) + QLatin1Char(' ');
        return str;
    };
    auto chinese = [&](int nChars) {
        QString str;
        while (str.size() < nChars)
            str += lstChinese.at(zipf(rng, lstChinese.size()));
        return str;
    };
    QString strText;
    const int nKind = i % 6;
    if (nKind <= 2)
        strText = english(950) + kCommonEnglish;
    else if (nKind <= 4)
        strText = chinese(330) + (rng.bounded(100) < 85 ? kCommonChinese : QString());
    else
        strText = english(450) + chinese(170);
    if (i % 20000 == 13)
        strText += QLatin1Char(' ') + kRareEnglish;
    if (i % 1000 == 17)
        strText += kChinesePhrase;
    if (i % 5000 == 19)
        strText += kRareChinese;
    return QStringLiteral("<p style=\"margin-top:0px;\">%1</p>").arg(strText.toHtmlEscaped());
}

bool fill(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(s("INSERT INTO users (name, name_key, email, email_key, pwd_hash, created_at)"
                  " VALUES ('bench', 'bench', 'bench@example.org', 'bench@example.org', 'x', 0)")))
        return false;
    QRandomGenerator rng(20261210);
    QStringList lstEnglish{s("the"), s("and"), s("walk"), s("river")};
    const char *const pSyllables[] = {"ka",
                                      "lo",
                                      "mi",
                                      "ren",
                                      "to",
                                      "sa",
                                      "vel",
                                      "dor",
                                      "pi",
                                      "an",
                                      "ber",
                                      "cu",
                                      "fin",
                                      "gal",
                                      "hu",
                                      "jo",
                                      "nes",
                                      "or"};
    while (lstEnglish.size() < 3000) {
        QString strWord;
        for (int i = 0, n = 2 + rng.bounded(2); i < n; ++i)
            strWord += QLatin1String(pSyllables[rng.bounded(int(std::size(pSyllables)))]);
        lstEnglish << strWord;
    }
    const QString strExcluded = kCommonChinese + kChinesePhrase + kRareChinese;
    QVector<QChar> vecChars;
    for (ushort c = 0x4e00; vecChars.size() < 1500; c += 7) {
        if (!strExcluded.contains(QChar(c)))
            vecChars << QChar(c);
    }
    QStringList lstChinese;
    while (lstChinese.size() < 6000) {
        QString strWord;
        for (int i = 0, n = 1 + int(rng.bounded(3)); i < n; ++i)
            strWord += vecChars.at(rng.bounded(vecChars.size()));
        lstChinese << strWord;
    }
    db.transaction();
    q.prepare(s("INSERT INTO note (uuid, user_id, set_at, created_at, updated_at, title,"
                " content, content_size, md5) VALUES (?, (SELECT id FROM users"
                " WHERE name = 'bench'), ?, ?, ?, '', ?, ?, '')"));
    const QDate dtFirst(2015, 1, 1);
    for (int i = 0; i < kNotes; ++i) {
        const QDate dt = dtFirst.addDays(rng.bounded(3650));
        const QString strContent = noteText(rng, i, lstEnglish, lstChinese);
        q.addBindValue(
            QStringLiteral("{00000000-0000-0000-0000-%1}").arg(i, 12, 10, QLatin1Char('0')));
        q.addBindValue(dt.toString(s("yyyy-MM-dd 00:00:00")));
        q.addBindValue(dt.toString(s("yyyy-MM-dd 12:00:00")));
        q.addBindValue(dt.toString(s("yyyy-MM-dd 12:00:00")));
        q.addBindValue(strContent);
        q.addBindValue(strContent.toUtf8().size());
        if (!q.exec()) {
            std::fprintf(stderr, "insert: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    // Written without searched forms, as an older service held them.
    return db.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_server_search sqlite:/path | postgresql://...\n");
        return 2;
    }
    const QString strUrl = QString::fromLocal8Bit(argv[1]);
    if (strUrl.startsWith(s("sqlite:")))
        QFile::remove(strUrl.mid(7));
    bool bPostgres = false;
    {
        CServerDb serverDb(strUrl);
        QString strError;
        if (!serverDb.open(strError)) {
            std::fprintf(stderr, "%s\n", qPrintable(strError));
            return 1;
        }
        bPostgres = serverDb.isPostgres();
        QSqlDatabase db = serverDb.connection(strError);
        QSqlQuery q(db);
        q.exec(s("DELETE FROM note"));
        q.exec(s("DELETE FROM users WHERE name = 'bench'"));
        QElapsedTimer t;
        t.start();
        if (!fill(db))
            return 1;
        std::printf("%d notes written in %.1f s\n", kNotes, double(t.elapsed()) / 1000);
    }

    // The start of the service: the searched forms and their index.
    QElapsedTimer t;
    t.start();
    CServerDb serverDb(strUrl);
    QString strError;
    if (!serverDb.open(strError)) {
        std::fprintf(stderr, "%s\n", qPrintable(strError));
        return 1;
    }
    std::printf("Searched forms of %d notes derived and indexed at the service's start in %.1f s\n",
                kNotes,
                double(t.elapsed()) / 1000);
    QSqlDatabase db = serverDb.connection(strError);
    QSqlQuery q(db);
    if (bPostgres)
        q.exec(s("ANALYZE note"));
    q.exec(s("SELECT id FROM users WHERE name = 'bench'"));
    q.next();
    const int nUserId = q.value(0).toInt();
    q.finish();

    CNotes notes(serverDb);
    QVector<QVector<double>> vecService(kQueries.size()), vecLike(kQueries.size());
    QVector<int> vecHits(kQueries.size());
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        for (int i = 0; i < kQueries.size(); ++i) {
            for (int r = 0; r < 3; ++r) {
                CServiceReply reply;
                reply.m_nUserId = nUserId;
                QElapsedTimer tq;
                tq.start();
                notes.getNoteListByOffset(db,
                                          {{s("limit"), s("50")},
                                           {s("offset"), s("0")},
                                           {s("search_string"), kQueries.at(i).strText}},
                                          reply);
                vecService[i] << double(tq.nsecsElapsed()) / 1e6;
                vecHits[i] = reply.m_baJson.count("\"uuid\"");
                serverDb.finishQueries();
            }
            // The search before: the stored text, LIKE (ILIKE on PostgreSQL).
            QElapsedTimer tl;
            tl.start();
            q.prepare(QStringLiteral("SELECT id, uuid, title, content FROM note WHERE user_id = ?"
                                     " AND (title %1 ? OR content %1 ?) ORDER BY updated_at DESC,"
                                     " id DESC LIMIT 50")
                          .arg(bPostgres ? s("ILIKE") : s("LIKE")));
            const QString strPattern = QLatin1Char('%') + kQueries.at(i).strText + QLatin1Char('%');
            q.addBindValue(nUserId);
            q.addBindValue(strPattern);
            q.addBindValue(strPattern);
            q.exec();
            while (q.next())
                (void) q.value(3).toString();
            q.finish();
            vecLike[i] << double(tl.nsecsElapsed()) / 1e6;
        }
    }
    std::printf("\n%s\n\n| Query | hits on page 1 | service (ms) | LIKE before (ms) "
                "|\n|---|---:|---:|---:|\n",
                bPostgres ? "PostgreSQL" : "SQLite");
    for (int i = 0; i < kQueries.size(); ++i)
        std::printf("| %s | %d | %.2f | %.1f |\n",
                    kQueries.at(i).pLabel,
                    vecHits.at(i),
                    median(vecService.at(i)),
                    median(vecLike.at(i)));
    return 0;
}
