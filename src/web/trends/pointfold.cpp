// Data points folded while rows are read.
#include "web/trends/pointfold.h"

namespace trends {

// Lays the values out point by point, with all columns of a point side by side, and blanks them
// and the column folds. add writes by this layout, so calling this after rows were added loses
// their values, while the row count stays.
void PointFold::setColumns(int columns)
{
    m_columns = std::max(0, columns);
    m_values.assign(size_t(std::max(0, m_points)) * size_t(m_columns), 0);
    m_present.assign(m_values.size(), 0);
    m_folds.assign(size_t(m_columns), Column{});
}

PointFold PointFold::pick(const std::vector<int> &columns) const
{
    std::vector<unsigned char> skipZero;
    for (const int c : columns)
        skipZero.push_back(c >= 0 && size_t(c) < m_skipZero.size() ? m_skipZero[size_t(c)] : 0);
    PointFold out(m_points, std::move(skipZero));
    out.setColumns(int(columns.size()));
    // Rows are counted whatever their columns hold, so both row numbers carry over unchanged.
    out.m_rows = m_rows;
    out.m_noDate = m_noDate;
    const size_t width = columns.size();
    for (size_t k = 0; k < width; ++k) {
        const int c = columns[k];
        // An index this fold does not have leaves its column blank, with nothing present.
        if (c < 0 || c >= m_columns)
            continue;
        out.m_folds[k] = m_folds[size_t(c)];
        for (size_t p = 0; p < size_t(std::max(0, m_points)); ++p) {
            out.m_values[p * width + k] = m_values[p * size_t(m_columns) + size_t(c)];
            out.m_present[p * width + k] = m_present[p * size_t(m_columns) + size_t(c)];
        }
    }
    return out;
}

} // namespace trends
