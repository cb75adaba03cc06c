// Grouped queries folded while reading.
#include "platform/database/integerfold.h"

#include <algorithm>
#include <map>
#include <vector>

namespace dbaccess {

std::optional<QList<Row>> FoldGroupedRows(Session &s, const GroupedQuery &q)
{
    if (s.provider() != Provider::SQLite)
        return std::nullopt;
    struct Unfit
    {
    };
    struct Group
    {
        QByteArray firstDate; // the least date text as UTF-8, as MIN (bytewise) gives it
        std::vector<IntegerFold> folds;
    };
    const QString sql = QStringLiteral("SELECT ") + QStringList({q.grouping.groupBy, q.date, q.terms.join(QStringLiteral(", "))})
                                                         .join(QStringLiteral(", "))
        + QStringLiteral(" FROM ") + q.table + q.where;
    const int n = int(q.terms.size());
    std::map<qint64, Group> groups;
    Group *last = nullptr;
    qint64 lastKey = 0;
    try {
        s.queryRows(sql, q.binds, [&](const RowView &row) {
            const std::optional<qint64> key = row.integer(0);
            const QByteArrayView date = row.utf8(1);
            if (!key || date.isNull())
                throw Unfit();
            if (!last || *key != lastKey) {
                Group &g = groups[*key];
                if (g.folds.empty()) {
                    g.folds.resize(size_t(n));
                    g.firstDate = date.toByteArray();
                }
                last = &g;
                lastKey = *key;
            }
            if (date.compare(last->firstDate) < 0)
                last->firstDate = date.toByteArray();
            for (int k = 0; k < n; ++k) {
                last->folds[size_t(k)].add(row, k + 2, q.skipZero);
                if (!last->folds[size_t(k)].exact())
                    throw Unfit();
            }
        });
    } catch (const Unfit &) {
        return std::nullopt;
    }
    // Each group's text from its least date, by the expression the grouped
    // query selects.
    const QString textSql = QStringLiteral("SELECT ") + q.grouping.select + QStringLiteral(" FROM (SELECT ? AS ") + q.date
        + QLatin1Char(')');
    QList<Row> rows;
    rows.reserve(qsizetype(groups.size()));
    for (const auto &[key, g] : groups) {
        Row row{s.scalar(textSql, {QString::fromUtf8(g.firstDate)}).value_or(QVariant())};
        for (const IntegerFold &f : g.folds)
            row << (q.aggregate == QLatin1String("MIN") ? f.min() : q.aggregate == QLatin1String("MAX") ? f.max() : f.avg());
        rows << row;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.at(0).isNull() != b.at(0).isNull())
            return a.at(0).isNull();
        return a.at(0).toString() < b.at(0).toString();
    });
    return rows;
}

} // namespace dbaccess
