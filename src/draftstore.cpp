#include "draftstore.h"

#include "kelpolog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kKind = QStringLiteral("kelpo-note-draft");
constexpr int kVersion = 1;
const QString kPrefix = QStringLiteral("note-");
const QString kSuffix = QStringLiteral(".json");

// A rename is durable once the folder that holds the name is on the disk too.
void syncFolder(const QString &strDir)
{
    const int fd = ::open(QFile::encodeName(strDir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QString utcStamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmsszzz"));
}

} // namespace

CDraftStore::CDraftStore(const QString &strDataDir, QObject *parent)
    : QObject(parent)
    , m_strDir(QDir(strDataDir).absoluteFilePath(QStringLiteral("drafts")))
{
    // The latest written first: that is the one the user was at last.
    const QFileInfoList lstFiles = QDir(m_strDir).entryInfoList({kPrefix + QLatin1Char('*')
                                                                 + kSuffix},
                                                                QDir::Files,
                                                                QDir::Time);
    for (const QFileInfo &info : lstFiles) {
        const QString strId = info.completeBaseName().mid(kPrefix.size());
        if (isId(strId))
            m_lstLeftOver << strId;
    }
}

QString CDraftStore::folder() const
{
    return m_strDir;
}

QString CDraftStore::file(const QString &strId) const
{
    return QDir(m_strDir).absoluteFilePath(kPrefix + strId + kSuffix);
}

QStringList CDraftStore::leftOver() const
{
    QStringList lst;
    for (const QString &strId : m_lstLeftOver) {
        if (QFileInfo::exists(file(strId)))
            lst << strId;
    }
    return lst;
}

QStringList CDraftStore::ids() const
{
    QStringList lst;
    for (const QString &strName :
         QDir(m_strDir).entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Time)) {
        const QString strId = QFileInfo(strName).completeBaseName().mid(kPrefix.size());
        if (isId(strId))
            lst << strId;
    }
    return lst;
}

QString CDraftStore::lastError() const
{
    return m_strLastError;
}

QString CDraftStore::write(const QString &strId, const QVariantMap &mapDraft)
{
    QString strTarget = strId;
    if (strTarget.isEmpty())
        strTarget = utcStamp() + QLatin1Char('-')
                    + QString::number(QRandomGenerator::global()->bounded(0x10000u), 16)
                          .rightJustified(4, QLatin1Char('0'));
    if (!isId(strTarget)) {
        fail(tr("The draft of the note cannot be kept: \"%1\" names no draft.").arg(strTarget));
        return QString();
    }
    if (!QDir().mkpath(m_strDir)) {
        fail(tr("The draft of the note cannot be kept: the folder %1 cannot be made.")
                 .arg(QDir::toNativeSeparators(m_strDir)));
        return QString();
    }
    QVariantMap map = mapDraft;
    map.insert(QStringLiteral("kind"), kKind);
    map.insert(QStringLiteral("version"), kVersion);
    map.insert(QStringLiteral("written_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    const QByteArray baData = QJsonDocument(QJsonObject::fromVariantMap(map))
                                  .toJson(QJsonDocument::Compact);
    const QString strFile = file(strTarget);
    const bool bNew = !QFileInfo::exists(strFile);
    // Written beside the draft and renamed over it only once it is on the disk.
    QSaveFile saveFile(strFile);
    if (!saveFile.open(QIODevice::WriteOnly) || saveFile.write(baData) != baData.size()
        || !saveFile.flush() || ::fsync(saveFile.handle()) != 0 || !saveFile.commit()) {
        const QString strReason = saveFile.errorString();
        saveFile.cancelWriting();
        fail(tr("The draft of the note cannot be written to %1: %2")
                 .arg(QDir::toNativeSeparators(strFile), strReason));
        return QString();
    }
    syncFolder(m_strDir);
    m_strLastError.clear();
    if (bNew)
        emit draftsChanged();
    return strTarget;
}

QVariantMap CDraftStore::read(const QString &strId)
{
    const QString strFile = file(strId);
    if (!isId(strId) || !QFileInfo::exists(strFile)) {
        m_strLastError.clear();
        return {};
    }
    QFile draft(strFile);
    if (!draft.open(QIODevice::ReadOnly)) {
        fail(tr("The draft of a note cannot be read from %1: %2")
                 .arg(QDir::toNativeSeparators(strFile), draft.errorString()));
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(draft.readAll(), &error);
    draft.close();
    const QVariantMap map = doc.object().toVariantMap();
    QString strDamage;
    if (error.error != QJsonParseError::NoError)
        strDamage = error.errorString();
    else if (!doc.isObject() || map.value(QStringLiteral("kind")).toString() != kKind)
        strDamage = tr("it is no draft of a note");
    else if (map.value(QStringLiteral("version")).toInt() != kVersion)
        strDamage = tr("it is of another version of Kelpo");
    else if (map.value(QStringLiteral("content")).type() != QVariant::String
             || map.value(QStringLiteral("set_at")).type() != QVariant::String)
        strDamage = tr("its text or day is missing");
    if (strDamage.isEmpty()) {
        m_strLastError.clear();
        return map;
    }
    // Under a name of its own, which no draft is given: kept for whoever can mend it.
    const QString strAside = QDir(m_strDir).absoluteFilePath(
        QStringLiteral("damaged-%1-%2.json").arg(strId, utcStamp()));
    if (QFile::rename(strFile, strAside)) {
        syncFolder(m_strDir);
        emit draftsChanged();
        fail(tr("The draft of a note cannot be opened (%1); it was put aside as %2.")
                 .arg(strDamage, QDir::toNativeSeparators(strAside)));
    } else {
        fail(tr("The draft of a note cannot be opened (%1); it stays in %2.")
                 .arg(strDamage, QDir::toNativeSeparators(strFile)));
    }
    return {};
}

bool CDraftStore::remove(const QString &strId)
{
    const QString strFile = file(strId);
    if (!isId(strId) || !QFileInfo::exists(strFile))
        return true;
    QFile draft(strFile);
    if (!draft.remove())
        return fail(tr("The draft of the note cannot be removed from %1: %2")
                        .arg(QDir::toNativeSeparators(strFile), draft.errorString()));
    syncFolder(m_strDir);
    m_strLastError.clear();
    emit draftsChanged();
    return true;
}

bool CDraftStore::fail(const QString &strError)
{
    // A disk that is full fails the draft at every pause in typing: told once, until a
    // draft is written again.
    const bool bNews = strError != m_strLastError;
    m_strLastError = strError;
    qCWarning(lcStore) << strError;
    if (bNews)
        emit failed(strError);
    return false;
}

// Ids are made here: a time and a number, nothing that could leave the folder.
bool CDraftStore::isId(const QString &strId)
{
    static const QRegularExpression reId(QStringLiteral("^[0-9a-f-]{1,64}$"));
    return reId.match(strId).hasMatch();
}
