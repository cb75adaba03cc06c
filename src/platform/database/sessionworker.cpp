// The two sides of a session of a pool: the loop's, which hands each call
// to its connection's thread and waits for it, and the worker's, which
// holds the connection and runs the calls as a session on its own would.

#include "platform/database/session.h"

#include "platform/database/connectionpool.h"
#include "platform/database/dbworker.h"
#include "platform/database/errorkind.h"
#include "platform/database/workercall.h"

#include <QScopeGuard>
#include <libpq-fe.h>

namespace dbaccess {

namespace {

// Rows the driver reads handed to the caller at a time (a read that libpq
// does not take: its batches are libpq's own).
constexpr qsizetype DriverBatchRows = 2000;

} // namespace

void Session::handOff(const std::function<void(WorkerCall &)> &job, const std::function<void(RowBatch &)> &take) const
{
    ConnectionPool &pool = *m_spec.pool;
    auto call = std::make_shared<WorkerCall>();
    m_worker->post([call, job] {
        // A call its caller gave up before it began is not made.
        if (!call->stopped()) {
            try {
                job(*call);
            } catch (...) {
                call->fail(std::current_exception());
            }
        }
        call->finish();
    });
    bool done = false;
    try {
        done = call->await(pool.makeCallWait(), take);
    } catch (...) {
        // The sink failed: the read was stopped.
        m_lastOk = false;
        throw;
    }
    if (!done) {
        // The service stops: what is out is cancelled on its server, and
        // the worker finishes the call on its own.
        m_lastOk = false;
        call->cancel();
        throw platform::DatabaseError(platform::DatabaseError::Kind::Connection,
                                      QStringLiteral("%1: a call was given up as the service stops")
                                          .arg(m_spec.describe()),
                                      QString::fromLatin1(CallAbandoned), QString());
    }
    try {
        call->settle();
    } catch (...) {
        m_lastOk = false;
        throw;
    }
    m_lastOk = true;
}

void Session::onWorker(std::function<void(Session &)> call, const std::function<void(RowBatch &)> &take)
{
    ConnectionPool &pool = *m_spec.pool;
    const AnswerDeadline::Terms terms = pool.terms();
    // A page past the point where its reads give up reads no more: it
    // answers with what it has.
    if (terms.patience == Patience::PageRead && terms.over(AnswerDeadline::nowNs())) {
        m_lastOk = false;
        failOverBound(terms);
    }
    handOff(
        [remote = m_remote, terms, answers = pool.answers(m_spec), call = std::move(call)](WorkerCall &c) {
            remote->m_call = &c;
            remote->m_callTerms = terms;
            remote->m_serverAnswers = answers;
            const auto done = qScopeGuard([&] {
                c.setConnection(nullptr);
                remote->m_call = nullptr;
                remote->m_callTerms.reset();
                remote->m_handBatches = false;
            });
            remote->attach();
            c.setConnection(remote->m_pg, remote->m_children);
            call(*remote);
        },
        take);
}

void Session::tellPool(std::function<void(ConnectionPool &)> effect) const
{
    if (!m_spec.pool)
        return;
    if (m_call) {
        m_call->note([pool = m_spec.pool, effect = std::move(effect)] { effect(*pool); });
        return;
    }
    // The worker's side between calls (a session ending): the pool is the
    // loop's, and learns it from the next call instead.
    if (m_idle)
        return;
    effect(*m_spec.pool);
}

void Session::readForCaller(const QString &sql, const QVariantList &binds)
{
    WorkerCall &call = *m_call;
    m_handBatches = true;
    const bool read = readPostgres(sql, binds, {});
    m_handBatches = false;
    if (read)
        return;
    RowBatch batch;
    queryEach(sql, binds, [&](const Row &row) {
        batch.rows << row;
        if (batch.rows.size() >= DriverBatchRows)
            call.handOver(std::exchange(batch, RowBatch{}));
    });
    if (!batch.rows.isEmpty())
        call.handOver(std::move(batch));
}

void Session::queryRowsRemote(const QString &sql, const QVariantList &binds,
                              const std::function<void(const RowView &)> &sink)
{
    onWorker([sql, binds](Session &s) { s.readForCaller(sql, binds); },
             [&sink](RowBatch &batch) {
                 if (batch.pg) {
                     sinkBatch(batch.pg.get(), sink);
                     return;
                 }
                 for (const Row &row : std::as_const(batch.rows))
                     sink(RowView(row));
             });
}

void Session::queryEachRemote(const QString &sql, const QVariantList &binds,
                              const std::function<void(const Row &)> &sink)
{
    onWorker(
        [sql, binds](Session &s) {
            WorkerCall &call = *s.m_call;
            RowBatch batch;
            s.queryEach(sql, binds, [&](const Row &row) {
                batch.rows << row;
                if (batch.rows.size() >= DriverBatchRows)
                    call.handOver(std::exchange(batch, RowBatch{}));
            });
            if (!batch.rows.isEmpty())
                call.handOver(std::move(batch));
        },
        [&sink](RowBatch &batch) {
            for (const Row &row : std::as_const(batch.rows))
                sink(row);
        });
}

PreparedInsert &Session::keptInsert(const QString &sql, const QString &table, const QStringList &columns)
{
    const auto found = m_inserts.find(sql);
    if (found != m_inserts.end())
        return *found->second;
    auto made = std::make_unique<PreparedInsert>(*this, table, columns);
    return *m_inserts.emplace(sql, std::move(made)).first->second;
}

} // namespace dbaccess
