#include "noteservice.h"

#include "notejson.h"
#include "wiretime.h"

#include "protocol.h"
#include "serverconfig.h"
#include "serverdb.h"
#include "validation.h"

CNoteService::CNoteService(CServerDb &db, const CServerConfig &config)
    : m_db(db)
    , m_accounts(db, config)
    , m_notes(db, config.m_nListTexts)
    , m_changes(db)
{}

const QHash<QString, CNoteService::CRoute> &CNoteService::routes()
{
    using namespace Protocol::Endpoint;
    static const QHash<QString, CRoute> hashRoutes = {
        {kRegisterUser, {&CAccounts::registerUser, nullptr}},
        {kLogin, {&CAccounts::login, nullptr}},
        {kForgotPwd, {&CAccounts::forgotPwd, nullptr}},
        {kResetPwd, {&CAccounts::resetPwd, nullptr}},
        {kReplaceNoteItem, {nullptr, &CNotes::replaceNoteItem}},
        {kInsertNoteItem, {nullptr, &CNotes::replaceNoteItem}},
        {kUpdateNoteItem, {nullptr, &CNotes::updateNoteItem}},
        {kCompareUpdateNoteItem, {nullptr, &CNotes::updateNoteItem}},
        {kGetNoteListByMonth, {nullptr, &CNotes::getNoteListByMonth}},
        {kGetNoteListByOffset, {nullptr, &CNotes::getNoteListByOffset}},
        {kGetNoteItem, {nullptr, &CNotes::getNoteItem}},
        {kGetNoteChanges, {nullptr, nullptr, &CNoteChanges::getNoteChanges}},
    };
    return hashRoutes;
}

CNoteService::CReply CNoteService::serve(const CRoute &route, CServiceRequest &request)
{
    CReply reply;
    m_db.beginRequest();
    QString strError;
    // (Asked first: the thread's connection may be one to the file that is gone.)
    if (m_db.fileReplaced()) {
        reply.m_nStatus = 503;
        reply.fail(QStringLiteral("The service cannot reach its database."));
        return reply;
    }
    QSqlDatabase db = m_db.connection(strError);
    if (!db.isOpen()) {
        reply.m_nStatus = 503;
        reply.fail(QStringLiteral("The service cannot reach its database."));
        return reply;
    }
    if (route.m_pAccounts) {
        request.m_hashLarge.clear();
        (m_accounts.*(route.m_pAccounts))(db, request.m_fields, request.m_strClient, reply);
    } else if (m_accounts.authenticate(db, request.m_fields, reply)) {
        for (auto itLarge = request.m_hashLarge.begin(); itLarge != request.m_hashLarge.end();
             ++itLarge) {
            request.m_fields.insert(itLarge.key(),
                                    Validation::fromUtf8(itLarge.value().constData(),
                                                         itLarge.value().size()));
            itLarge.value().clear();
        }
        request.m_hashLarge.clear();
        if (route.m_pChanges)
            (m_changes.*(route.m_pChanges))(db, request.m_fields, reply);
        else
            (m_notes.*(route.m_pNotes))(db, request.m_fields, reply);
    }
    m_db.finishQueries();
    return reply;
}

bool CNoteService::hasEndpoint(const QString &strEndpoint)
{
    return routes().contains(strEndpoint);
}

CNoteService::CReply CNoteService::handle(CServiceRequest &request)
{
    CReply reply;
    const auto it = routes().constFind(request.m_strEndpoint);
    if (it == routes().constEnd()) {
        reply.m_nStatus = 404;
        reply.fail(QStringLiteral("Unknown endpoint."));
        return reply;
    }
    reply = serve(*it, request);
    // A connection that the database ended while it was idle (a restart) fails the first
    // statement that uses it, before anything is done: the request is not failed for it,
    // but served again on a new connection.
    if (m_db.lostBeforeWork())
        reply = serve(*it, request);
    // The service's clock, so that a client can tell how far its own is off: for clients
    // that read times with their zone (older ones get the answers they know).
    if (request.m_fields.value(Protocol::Field::kTimes).trimmed() != Protocol::Field::kTimesUtc)
        return reply;
    const QString strNow = WireTime::wireForm(
        QDateTime::fromSecsSinceEpoch(Validation::nowSecs(), Qt::UTC));
    if (!reply.m_baJson.isEmpty())
        NoteJson::insertServerTime(reply.m_baJson, strNow);
    else
        reply.m_obj.insert(Protocol::Field::kServerTime, strNow);
    return reply;
}
