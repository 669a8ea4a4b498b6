#ifndef DRAFTSTORE_H
#define DRAFTSTORE_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Drafts of notes being written in the editor, kept as files beside the diary (the folder
// "drafts" in the data folder, one file note-<id>.json each), so that a crash or a kill of
// the program while a note is being written loses nothing typed. The editor writes its
// draft a moment after typing pauses and removes it when the note is stored or thrown
// away; drafts still there at the next start are offered for the editor (leftOver()).
// Each editing has a draft of its own, so a draft that waits for the user is never
// replaced by the next one.
//
// A draft is one JSON object: what the editor gives (its text as it holds it, rich text
// with the pictures inside, the title, the day, the note's UUID when the note is stored
// already, the version it was opened at), the kind and version of the file and when it
// was written. It is written to a temporary file that is flushed to the disk and then
// renamed over the last one (the folder flushed too), so a draft is always whole: the
// last one written or the one before. A file that cannot be read as a draft is put aside
// (damaged-<id>-<time>.json), never deleted, and the reason is told.
class CDraftStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList leftOver READ leftOver NOTIFY draftsChanged)

public:
    explicit CDraftStore(const QString &strDataDir, QObject *parent = nullptr);

    // The folder of the drafts, and the file of one.
    QString folder() const;
    QString file(const QString &strId) const;
    // The drafts that were there when the store was made (left by an earlier run), and are
    // still there: the latest written first.
    QStringList leftOver() const;
    // Every draft there now, the latest written first.
    Q_INVOKABLE QStringList ids() const;
    // Why the last write, read or removal failed; "" after one that worked.
    QString lastError() const;

    // Writes mapDraft (its values: texts, numbers, truth values) as the draft strId, or as
    // a new draft when strId is empty. Returns the draft's id; "", with failed() emitted,
    // when it could not be written (a draft written before stays as it was).
    Q_INVOKABLE QString write(const QString &strId, const QVariantMap &mapDraft);
    // The draft strId, or an empty map when there is none or it is damaged (then put aside
    // and failed() emitted). Besides what was written: "written_at" (UTC, ISO 8601).
    Q_INVOKABLE QVariantMap read(const QString &strId);
    // Removes the draft strId; true when it is gone.
    Q_INVOKABLE bool remove(const QString &strId);

signals:
    void draftsChanged();
    void failed(QString strError);

private:
    bool fail(const QString &strError);
    static bool isId(const QString &strId);

    QString m_strDir;
    QStringList m_lstLeftOver;
    QString m_strLastError;
};

#endif // DRAFTSTORE_H
