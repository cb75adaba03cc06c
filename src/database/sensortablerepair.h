#pragma once
// Repair of the sensor table after a refused periodic row, so that the row's
// single retry can land. What is done depends on the normalised error kind:
//
// - missing table: the sensor table is created (CreateTemperatureTable);
// - missing column: every listed column the table lacks is added as a
//   nullable integer (names matched without regard to case);
// - value refused, naming a column: that column is recreated without its
//   restriction, keeping its type and its values (missing values become 0);
// - anything else (dead server, out-of-range value, syntax): nothing.
//
// Writers are held off (the schema-change depth) while the layout changes.

#include "platform/errors.h"

#include <QStringList>

struct PluginContext;
namespace dbaccess { class Session; }

// `columns`: the columns of the refused row, in its order, as configured.
// Never raises; failures are logged " Resize Fields:".
void ResizeFields(PluginContext &ctx, dbaccess::Session &session, const QStringList &columns,
                  const platform::DatabaseError &error);
