#pragma once
// The repair a page or chart routine runs once after a query on a logging
// table failed for a reason it does not know: every NULL of the column
// becomes 0, then the caller runs its query once more. Errors of the update
// itself are dropped; the caller learns of them when its retry fails again.

#include <QString>

struct PluginContext;
namespace dbaccess { class Session; }

void FixTable(PluginContext &ctx, dbaccess::Session &session, const QString &table, const QString &field,
              const QString &errorText);
