#include "draftstore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString str(const char *p)
{
    return QString::fromUtf8(p);
}

// A draft as the editor writes it: rich text with a picture inside, a title, the day, the
// note's UUID and the version it was opened at.
QVariantMap sampleDraft()
{
    return {{str("content"),
             str("<p>海藻の森 <b>kelp</b></p><img src=\"data:image/png;base64,iVBORw0KGgo=\">")},
            {str("title"), str("A walk")},
            {str("set_at"), str("2026-12-10")},
            {str("uuid"), str("{00000000-0000-4000-8000-0000000000d1}")},
            {str("opened_at"), str("2026-12-10 08:00:00")},
            {str("opened_md5"), str("0123456789abcdef0123456789abcdef")}};
}

QStringList filesIn(const QString &strDir)
{
    return QDir(strDir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestDraftStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writeReadAndRemove();
    void damagedDraftIsPutAside_data();
    void damagedDraftIsPutAside();
    void unwritableFolder();

private:
    std::unique_ptr<QTemporaryDir> m_pDir;
};

void TestDraftStore::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
}

void TestDraftStore::cleanup()
{
    m_pDir.reset();
}

void TestDraftStore::writeReadAndRemove()
{
    CDraftStore drafts(m_pDir->path());
    QSignalSpy spyChanged(&drafts, &CDraftStore::draftsChanged);
    QSignalSpy spyFailed(&drafts, &CDraftStore::failed);
    QCOMPARE(drafts.ids(), QStringList());
    QCOMPARE(drafts.read(str("20261210-080000000-0001")), QVariantMap());

    const QString strId = drafts.write(QString(), sampleDraft());
    QVERIFY(!strId.isEmpty());
    QCOMPARE(drafts.ids(), QStringList{strId});
    QCOMPARE(spyChanged.count(), 1);
    QVariantMap mapRead = drafts.read(strId);
    QVERIFY(!mapRead.take(str("written_at")).toString().isEmpty());
    mapRead.remove(str("kind"));
    mapRead.remove(str("version"));
    QCOMPARE(mapRead, sampleDraft());

    // Written again: the draft is replaced whole, and no temporary file stays behind.
    QVariantMap mapLater = sampleDraft();
    mapLater.insert(str("content"), str("<p>typed on</p>"));
    mapLater.remove(str("uuid"));
    QCOMPARE(drafts.write(strId, mapLater), strId);
    QCOMPARE(drafts.read(strId).value(str("content")).toString(), str("<p>typed on</p>"));
    QVERIFY(!drafts.read(strId).contains(str("uuid")));
    QCOMPARE(filesIn(drafts.folder()), QStringList{QFileInfo(drafts.file(strId)).fileName()});
    QCOMPARE(drafts.leftOver(), QStringList()); // written in this run

    // The next start finds it left over; a draft written then is another one, and the
    // one left over stays as it was.
    CDraftStore next(m_pDir->path());
    QCOMPARE(next.leftOver(), QStringList{strId});
    const QString strNext = next.write(QString(), sampleDraft());
    QVERIFY(!strNext.isEmpty() && strNext != strId);
    QCOMPARE(next.read(strId).value(str("content")).toString(), str("<p>typed on</p>"));
    QCOMPARE(next.leftOver(), QStringList{strId});

    QVERIFY(next.remove(strId));
    QVERIFY(!QFile::exists(next.file(strId)));
    QCOMPARE(next.leftOver(), QStringList());
    QCOMPARE(next.ids(), QStringList{strNext});
    QVERIFY(next.remove(strId));
    QCOMPARE(next.read(strId), QVariantMap());
    QCOMPARE(spyFailed.count(), 0);
    // Names that could reach out of the folder are no drafts.
    QVERIFY(drafts.write(str("../escape"), sampleDraft()).isEmpty());
    QCOMPARE(spyFailed.count(), 1);
}

void TestDraftStore::damagedDraftIsPutAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("cut short") << QByteArray(R"({"kind":"kelpo-note-draft","version":1,"cont)");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not an object") << QByteArray(R"(["kelpo-note-draft"])");
    QTest::newRow("another file") << QByteArray(R"({"content":"x","set_at":"2026-12-10"})");
    QTest::newRow("no text") << QByteArray(
        R"({"kind":"kelpo-note-draft","version":1,"set_at":"2026-12-10"})");
    QTest::newRow("a later version") << QByteArray(
        R"({"kind":"kelpo-note-draft","version":2,"content":"x","set_at":"2026-12-10"})");
}

// Never deleted: the damaged file is kept under a name of its own, the reason is told, and
// drafts are written as usual.
void TestDraftStore::damagedDraftIsPutAside()
{
    QFETCH(QByteArray, bytes);
    const QString strId = str("20261210-080000000-0001");
    {
        CDraftStore earlier(m_pDir->path());
        QVERIFY(QDir().mkpath(earlier.folder()));
        QFile file(earlier.file(strId));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    CDraftStore drafts(m_pDir->path());
    QCOMPARE(drafts.leftOver(), QStringList{strId});

    QSignalSpy spyFailed(&drafts, &CDraftStore::failed);
    QCOMPARE(drafts.read(strId), QVariantMap());
    QCOMPARE(spyFailed.count(), 1);
    const QStringList lstFiles = filesIn(drafts.folder());
    QCOMPARE(lstFiles.size(), 1);
    QVERIFY2(lstFiles.first().startsWith(str("damaged-") + strId), qPrintable(lstFiles.first()));
    QVERIFY2(spyFailed.first().first().toString().contains(lstFiles.first()),
             qPrintable(spyFailed.first().first().toString()));
    QCOMPARE(drafts.lastError(), spyFailed.first().first().toString());
    QFile aside(QDir(drafts.folder()).filePath(lstFiles.first()));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), bytes);
    QCOMPARE(drafts.leftOver(), QStringList());
    QCOMPARE(drafts.ids(), QStringList());

    const QString strNew = drafts.write(QString(), sampleDraft());
    QCOMPARE(drafts.read(strNew).value(str("title")).toString(), str("A walk"));
    QCOMPARE(filesIn(drafts.folder()).size(), 2);
}

// The drafts' folder cannot be made (a file has its name): the write says so, once.
void TestDraftStore::unwritableFolder()
{
    QFile blocker(m_pDir->filePath(str("drafts")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CDraftStore drafts(m_pDir->path());
    QSignalSpy spyFailed(&drafts, &CDraftStore::failed);
    QVERIFY(drafts.write(QString(), sampleDraft()).isEmpty());
    QCOMPARE(spyFailed.count(), 1);
    QVERIFY(!drafts.lastError().isEmpty());
    QCOMPARE(drafts.ids(), QStringList());
    // Tried again at the next pause in typing: told once, until a write works again.
    QVERIFY(drafts.write(QString(), sampleDraft()).isEmpty());
    QCOMPARE(spyFailed.count(), 1);
    QVERIFY(blocker.remove());
    QVERIFY(!drafts.write(QString(), sampleDraft()).isEmpty());
    QVERIFY(drafts.lastError().isEmpty());
    QVERIFY(QDir().mkpath(m_pDir->filePath(str("elsewhere"))));
    QVERIFY(QDir(m_pDir->path()).rename(str("drafts"), str("elsewhere/drafts")));
    QVERIFY(QFile(m_pDir->filePath(str("drafts"))).open(QIODevice::WriteOnly));
    QVERIFY(drafts.write(QString(), sampleDraft()).isEmpty());
    QCOMPARE(spyFailed.count(), 2);
}

QTEST_GUILESS_MAIN(TestDraftStore)
#include "tst_draftstore.moc"
