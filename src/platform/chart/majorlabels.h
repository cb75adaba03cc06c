#pragma once
// An axis that can keep some labels before others where they would touch:
// the labels that mark a boundary (a new day, a new month) stay and the
// ones between them give way. Not every charting component lays out its
// labels itself; a caller asks for this capability beside chart::Axis and
// goes without it when the axis has none.

#include <QList>

namespace chart {

class MajorLabels
{
public:
    virtual ~MajorLabels() = default;
    // The data indexes whose labels mark a boundary.
    virtual void setMajorLabels(const QList<int> &indexes) = 0;
};

} // namespace chart
