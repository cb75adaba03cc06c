#pragma once
// The group chart's data points folded while rows are read: per data point
// and column the last value shown there in the order the rows come, and per
// column the extremes of every value shown, the first shown value that is
// no finite number and the row it was first shown from; with the first row
// whose date is none. A year of minute rows then never lives in memory.
//
// The chart folds its own read so; the statistics pass folds the page's one
// read of the window so for the chart that follows it (HandedPoints), and
// the chart takes the columns of its series from that fold.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace trends {

class PointFold
{
public:
    static constexpr qint64 NoDate = std::numeric_limits<qint64>::min();
    struct Column
    {
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
        std::optional<double> odd;  // the first value shown that is no finite number
        qsizetype firstShown = -1;  // the row it was first shown from
    };

    PointFold() = default;
    // `points` data points (0 .. points - 1). skipZero: per column, whether a
    // 0 is left out (not shown); columns beyond it are not shown.
    PointFold(int points, std::vector<unsigned char> skipZero) : m_points(points), m_skipZero(std::move(skipZero)) {}

    // Before the first row: the value columns of each row.
    void setColumns(int columns);
    int columns() const { return m_columns; }
    int points() const { return m_points; }
    qsizetype rows() const { return m_rows; }
    const std::vector<unsigned char> &skipZero() const { return m_skipZero; }

    // One row at data point `point` (NoDate: the row's date is none; beyond
    // 0 .. points - 1 the row is counted and not shown). valueOf(n) reads
    // value column n (from 0) of the row as a number, or none.
    template <class ValueOf>
    void add(qint64 point, ValueOf &&valueOf);

    // Per data point, `columns` each: the last value shown there.
    const std::vector<double> &values() const { return m_values; }
    const std::vector<unsigned char> &present() const { return m_present; }
    const std::vector<Column> &columnFolds() const { return m_folds; }
    qsizetype firstRowWithoutDate() const { return m_noDate; }

    // The fold of the columns given (indexes into this fold's columns), in
    // that order, as a read of only those columns would have folded them.
    PointFold pick(const std::vector<int> &columns) const;

private:
    int m_points = 0;
    int m_columns = 0;
    std::vector<unsigned char> m_skipZero;
    std::vector<double> m_values;
    std::vector<unsigned char> m_present;
    std::vector<Column> m_folds;
    qsizetype m_rows = 0;
    qsizetype m_noDate = -1;
};

template <class ValueOf>
void PointFold::add(qint64 point, ValueOf &&valueOf)
{
    const qsizetype row = m_rows++;
    if (point == NoDate) {
        if (m_noDate < 0)
            m_noDate = row;
        return;
    }
    if (point < 0 || point >= m_points)
        return;
    const int shown = std::min(m_columns, int(m_skipZero.size()));
    const size_t first = size_t(point) * size_t(m_columns);
    for (int n = 0; n < shown; ++n) {
        const std::optional<double> v = valueOf(n);
        if (!v || (*v == 0 && m_skipZero[size_t(n)]))
            continue;
        m_values[first + size_t(n)] = *v;
        m_present[first + size_t(n)] = 1;
        Column &c = m_folds[size_t(n)];
        if (c.firstShown < 0)
            c.firstShown = row;
        if (!std::isfinite(*v)) {
            if (!c.odd)
                c.odd = *v;
            continue;
        }
        c.low = std::min(c.low, *v);
        c.high = std::max(c.high, *v);
    }
}

// The chart's points of a window folded by the statistics pass's read of
// it, handed to the chart of the same page with what tells whether they
// still hold.
struct HandedPoints
{
    QString key;         // the window read and its data points (PointsKey)
    QList<int> groupSlots; // the group slot of each column of the fold
    QStringList columns; // as stored, in the fold's order
    qint64 newestId = 0; // the table's newest ID, asked before the read (0: none)
    quint64 rowsRewritten = 0;
    QDateTime readAt;
    PointFold fold;
};

} // namespace trends
