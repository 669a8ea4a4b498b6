#include "backup.h"
#include "draftstore.h"
#include "exporter.h"
#include "importer.h"
#include "notemgt.h"
#include "settings.h"
#include "startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <vector>

// Puts the diary file out of reach and back, for the tests of failing saves: a folder in
// its place cannot be opened, so every request fails until it is mended. Reads backups.
// Keeps the store's worker busy for a while, so that a save waits in its queue.
class CStoreFault : public QObject
{
    Q_OBJECT

public:
    CStoreFault(const QString &strDbFile, CDbMgt &dbMgt)
        : m_strDbFile(strDbFile)
        , m_dbMgt(dbMgt)
    {}

    // A read that takes the worker a second or more (nobody waits for its answer).
    Q_INVOKABLE void occupyStore()
    {
        m_dbMgt.queryPrepared(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT"
                                             " x + 1 FROM c WHERE x < 8000000)"
                                             " SELECT count(*) FROM c"),
                              {});
    }

    Q_INVOKABLE void breakDiary()
    {
        QFile::remove(m_strDbFile);
        QDir().mkpath(m_strDbFile);
    }
    Q_INVOKABLE void mendDiary() { QDir(m_strDbFile).removeRecursively(); }
    // The live notes of another diary file (a backup), -1 when it cannot be read.
    Q_INVOKABLE int liveNotesIn(const QString &strFile)
    {
        int nCount = -1;
        const QString strName = QStringLiteral("liveNotesIn");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), strName);
            db.setDatabaseName(strFile);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (QFile::exists(strFile) && db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral(
                        "SELECT count(*) FROM note WHERE deleted IS NULL OR deleted != 1"))
                    && query.next())
                    nCount = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(strName);
        return nCount;
    }

private:
    QString m_strDbFile;
    CDbMgt &m_dbMgt;
};

// Hands the QML tests the real back end: a note manager and settings that live in
// temporary folders, reachable as "noteMgt" and "settings" as in the application.
class Setup : public QObject
{
    Q_OBJECT

public:
    Setup()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Greyfen Software"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("greyfen.example"));
        Startup::registerTypes();
        Startup::addImageProviders(*engine);
        m_pSettings = std::make_unique<CSettings>(QStringLiteral("Greyfen Software"),
                                                  QStringLiteral("kelpo-qmltest"));
        g_pSettings = m_pSettings.get();
        // No note service: requests to it are refused at once on a loopback port that the
        // system handed out and that nobody listens on any more.
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, 0)) {
            const quint16 nPort = server.serverPort();
            server.close();
            m_pSettings->setServerUrl(QStringLiteral("http://127.0.0.1:%1/mobile/").arg(nPort));
        }
        // A data folder of this run: test runs in parallel never share a local.db.
        m_pNoteMgt = std::make_unique<CNoteMgt>(m_dir.filePath(QStringLiteral("data")), 60000);
        engine->rootContext()->setContextProperty(QStringLiteral("noteMgt"), m_pNoteMgt.get());
        engine->rootContext()->setContextProperty(QStringLiteral("settings"), m_pSettings.get());
        m_pBackup = std::make_unique<CBackup>(m_pNoteMgt->localStore());
        m_pExporter = std::make_unique<CExporter>(m_pNoteMgt->localStore());
        m_pImporter = std::make_unique<CImporter>(m_pNoteMgt->localStore());
        engine->rootContext()->setContextProperty(QStringLiteral("backup"), m_pBackup.get());
        engine->rootContext()->setContextProperty(QStringLiteral("diaryExport"), m_pExporter.get());
        engine->rootContext()->setContextProperty(QStringLiteral("diaryImport"), m_pImporter.get());
        m_pDrafts = std::make_unique<CDraftStore>(m_dir.filePath(QStringLiteral("data")));
        engine->rootContext()->setContextProperty(QStringLiteral("drafts"), m_pDrafts.get());
        m_pEngine = engine;
        engine->rootContext()->setContextProperty(QStringLiteral("qmlTestSetup"), this);
        m_pStoreFault = std::make_unique<CStoreFault>(m_dir.filePath(
                                                          QStringLiteral("data/local.db")),
                                                      m_pNoteMgt->localStore());
        engine->rootContext()->setContextProperty(QStringLiteral("storeFault"), m_pStoreFault.get());
    }

    // The drafts as the next start finds them: a new store on the same folder, whose
    // drafts left over are those written so far.
    Q_INVOKABLE void restartDrafts()
    {
        m_lstOldDrafts.push_back(std::move(m_pDrafts));
        m_pDrafts = std::make_unique<CDraftStore>(m_dir.filePath(QStringLiteral("data")));
        m_pEngine->rootContext()->setContextProperty(QStringLiteral("drafts"), m_pDrafts.get());
    }

    void cleanupTestCase()
    {
        m_pDrafts.reset();
        m_lstOldDrafts.clear();
        m_pImporter.reset();
        m_pExporter.reset();
        m_pBackup.reset();
        m_pStoreFault.reset();
        m_pNoteMgt.reset();
        g_pSettings = nullptr;
        m_pSettings.reset();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<CSettings> m_pSettings;
    std::unique_ptr<CNoteMgt> m_pNoteMgt;
    std::unique_ptr<CBackup> m_pBackup;
    std::unique_ptr<CExporter> m_pExporter;
    std::unique_ptr<CImporter> m_pImporter;
    std::unique_ptr<CDraftStore> m_pDrafts;
    // Replaced by restartDrafts(); kept while QML may still hold them.
    std::vector<std::unique_ptr<CDraftStore>> m_lstOldDrafts;
    QQmlEngine *m_pEngine = nullptr;
    std::unique_ptr<CStoreFault> m_pStoreFault;
};

QUICK_TEST_MAIN_WITH_SETUP(kelpo, Setup)
#include "tst_qml.moc"
