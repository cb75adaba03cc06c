#pragma once
// What a page or chart routine does once after a query on a logging table
// failed for a reason it does not know, before it runs its query once more.
// It changes nothing in the table: a missing reading (NULL) is stored so on
// purpose, and neither database fails an aggregate over it, so there is
// nothing to repair. A database that did not answer (locked, server away)
// counts towards the outage; any other failure (a statement the server
// cancelled, say) is logged with the table and column. Either way the page
// says the database is busy rather than showing the gap as no data.

#include <QString>
#include <exception>

struct PluginContext;
namespace dbaccess { class Session; }

// A read a page gives up: a database that did not answer counts towards
// the outage (one line per outage); any other failure is logged naming
// `what`. Both make the page say the database is busy.
void NoteReadNotMade(PluginContext &ctx, const QString &what, const std::exception &error);

void FixTable(PluginContext &ctx, dbaccess::Session &session, const QString &table, const QString &field,
              const std::exception &error);
