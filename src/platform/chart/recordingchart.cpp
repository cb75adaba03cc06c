// The recording charting component of the chart routines' tests.
#include "platform/chart/recordingchart.h"

namespace chart {

// Test double for the charting component: it draws nothing and turns calls into text. Each chart,
// layer, data set, axis and legend object is built on Recorder, and they share one ChartRecord, so
// the order of its calls is the order in which the chart code acted. A recorded method first
// passes its formatted arguments to Recorder::call, which appends the text and may throw, and only
// then stores state such as data sets or image paths. Tests then read the record through
// callsStartingWith, count and dataSet.
QString recordNumber(double v)
{
    if (isNoValue(v))
        return QStringLiteral("NoValue");
    // Rounding to 7 digits hides floating-point noise: 0.1 + 0.2 reads "0.3" and 33.0 reads "33".
    // Larger values turn to exponents, as 12345678 gives "1.234568e+07".
    return QString::number(v, 'g', 7);
}

// The match is on plain text, so "chart.addLineLayer" also finds the addLineLayer2 calls, and
// "layer1" finds those of layer10. End the prefix with "(" or "." to keep them apart.
QStringList ChartRecord::callsStartingWith(const QString &prefix) const
{
    QStringList out;
    for (const QString &c : calls) {
        if (c.startsWith(prefix))
            out << c;
    }
    return out;
}

// Gives the first data set of that name when several share it, or null when there is none. The
// pointer goes into the dataSets vector, so adding another data set may leave it dangling.
const RecordedDataSet *ChartRecord::dataSet(const QString &name) const
{
    for (const auto &d : dataSets) {
        if (d.name == name)
            return &d;
    }
    return nullptr;
}

namespace {

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString joined(std::initializer_list<QString> args)
{
    return QStringList(args).join(QStringLiteral(", "));
}

QString num(double v)
{
    return recordNumber(v);
}

// Colours, being qint32, take this overload and keep all their digits: 0xff0000 reads 16711680,
// where the double overload would give 1.671168e+07.
QString num(int v)
{
    return QString::number(v);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Shares ownership of the record, so the record outlives the chart objects that write to it.
class Recorder
{
public:
    Recorder(std::shared_ptr<ChartRecord> r, QString name) : m_r(std::move(r)), m_name(std::move(name)) {}
    void call(const QString &member, const QString &args) const
    {
        const QString what = m_name + QLatin1Char('.') + member;
        // Appended before the refusal check, so a refused call still shows in the record.
        m_r->calls << what + QLatin1Char('(') + args + QLatin1Char(')');
        // Compares the whole name, unlike the prefix searches: "layer1.addDataSet" refuses that
        // call on layer1 and not on layer2.
        if (m_r->refuse.contains(what))
            throw ChartError(what + QStringLiteral(" refused"));
    }
    ChartRecord &record() const { return *m_r; }
    std::shared_ptr<ChartRecord> shared() const { return m_r; }
    const QString &name() const { return m_name; }

private:
    std::shared_ptr<ChartRecord> m_r;
    QString m_name;
};

class RecLine : public Line
{
public:
    explicit RecLine(int dataSetId) : id(dataSetId) {}
    int id;
};

class RecDataSet : public DataSet, Recorder
{
public:
    RecDataSet(std::shared_ptr<ChartRecord> r, int id) : Recorder(std::move(r), QStringLiteral("dataset%1").arg(id)), m_id(id) {}
    void setLineWidth(int width) override
    {
        call(QStringLiteral("setLineWidth"), num(width));
        // Reached only when the call was not refused; otherwise the recorded width keeps its
        // earlier value.
        mine().lineWidth = width;
    }
    void setDataSymbol(int shape, int size) override
    {
        call(QStringLiteral("setDataSymbol"), joined({num(shape), num(size)}));
        mine().symbol = shape;
        mine().symbolSize = size;
    }
    void setUseYAxis2() override
    {
        call(QStringLiteral("setUseYAxis2"), QString());
        mine().useYAxis2 = true;
    }

private:
    // Looked up afresh by number, because a reference kept from earlier would dangle once dataSets
    // grows. Dataset1 sits at index 0, which holds as long as no entry is removed or reordered.
    RecordedDataSet &mine() { return record().dataSets[size_t(m_id - 1)]; }
    int m_id;
};

class RecLayer : public Layer, Recorder
{
public:
    RecLayer(std::shared_ptr<ChartRecord> r, int id, QString kind)
        : Recorder(std::move(r), QStringLiteral("layer%1").arg(id)), m_id(id), m_kind(std::move(kind))
    {
    }
    void set3d(int depth, int gap) override { call(QStringLiteral("set3d"), joined({num(depth), num(gap)})); }
    void setGapColor(qint32 color, int width) override
    {
        call(QStringLiteral("setGapColor"),
             joined({color == ChartApi::SameAsMainColor ? QStringLiteral("SameAsMainColor") : num(color), num(width)}));
    }
    void setJoinLimits(const QList<int> &limits) override
    {
        QStringList texts;
        for (int l : limits)
            texts << num(l);
        // Joined by spaces, so the list reads as one argument: limits 3 and 7 give
        // "setJoinLimits(3 7)".
        call(QStringLiteral("setJoinLimits"), texts.join(QLatin1Char(' ')));
    }
    void setLineWidth(int width) override { call(QStringLiteral("setLineWidth"), num(width)); }
    DataSet *addDataSet(const Values &values, qint32 color, const QString &name) override
    {
        // Counts the data sets of the whole record, not of this layer: after two on layer1, the
        // first on layer2 is dataset3. A refused call adds nothing, so its number is used again.
        const int id = int(record().dataSets.size()) + 1;
        call(QStringLiteral("addDataSet"),
             joined({QStringLiteral("<%1 values>").arg(values.size()), num(color), quoted(name)}));
        RecordedDataSet d;
        d.id = id;
        d.layer = m_id;
        d.layerKind = m_kind;
        d.values = values;
        d.color = color;
        d.name = name;
        record().dataSets.push_back(d);
        // m_sets and m_lines grow together, so one index fits both. Holding the objects by
        // unique_ptr keeps the pointers handed out valid when the vectors grow.
        m_sets.push_back(std::make_unique<RecDataSet>(shared(), id));
        m_lines.push_back(std::make_unique<RecLine>(id));
        return m_sets.back().get();
    }
    Line *GetLine(int index) override
    {
        call(QStringLiteral("GetLine"), num(index));
        // The index counts from 0 within this layer, while the line returned carries the
        // record-wide data set number.
        if (index < 0 || index >= int(m_lines.size()))
            throw ChartError(QStringLiteral("GetLine: no data set %1").arg(index));
        return m_lines[size_t(index)].get();
    }

private:
    int m_id;
    QString m_kind;
    std::vector<std::unique_ptr<RecDataSet>> m_sets;
    std::vector<std::unique_ptr<RecLine>> m_lines;
};

class RecAxis : public Axis, Recorder
{
public:
    using Recorder::Recorder;
    void setLabelStyle(const QString &font, double size) override
    {
        call(QStringLiteral("setLabelStyle"), joined({quoted(font), num(size)}));
    }
    void setTitle(const QString &text, const QString &font, double size) override
    {
        call(QStringLiteral("setTitle"), joined({quoted(text), quoted(font), num(size)}));
    }
    void setLinearScale(double lower, double upper, double step) override
    {
        call(QStringLiteral("setLinearScale"), joined({num(lower), num(upper), num(step)}));
    }
    void setLabelFormat(const QString &pattern) override { call(QStringLiteral("setLabelFormat"), quoted(pattern)); }
    void setLabels(const QStringList &labels) override
    {
        QStringList q;
        for (const QString &l : labels)
            q << quoted(l);
        call(QStringLiteral("setLabels"), QLatin1Char('[') + q.join(QStringLiteral(", ")) + QLatin1Char(']'));
        // Keeps the unquoted texts under the axis name; a later setLabels on the same axis
        // replaces them.
        record().labels[name()] = labels;
    }
    int getThickness() override
    {
        call(QStringLiteral("getThickness"), QString());
        return RecordedAxisThickness;
    }
};

class RecLegend : public Legend, Recorder
{
public:
    using Recorder::Recorder;
    void setBackground(qint32 color) override
    {
        call(QStringLiteral("setBackground"),
             color == ChartApi::Transparent ? QStringLiteral("Transparent") : num(color));
    }
    void setPos(int x, int y) override { call(QStringLiteral("setPos"), joined({num(x), num(y)})); }
    int getHeight() override
    {
        call(QStringLiteral("getHeight"), QString());
        int named = 0;
        for (const RecordedDataSet &d : record().dataSets)
            named += d.name.isEmpty() ? 0 : 1;
        // Rounds up to whole rows, counting only named data sets: 6 names give (6 + 4) / 5 = 2
        // rows, 26 pixels high, and no names give 0.
        const int rows = (named + RecordedLegendPerRow - 1) / RecordedLegendPerRow;
        return rows * RecordedLegendRow;
    }
};

class RecChart : public XYChart, Recorder
{
public:
    // The pointer is copied, not moved, into the base and each member, since all of them need it.
    explicit RecChart(std::shared_ptr<ChartRecord> r)
        : Recorder(r, QStringLiteral("chart")), m_legend(r, QStringLiteral("legend")), m_y(r, QStringLiteral("yaxis")),
          m_y2(r, QStringLiteral("yAxis2")), m_x(r, QStringLiteral("XAxis"))
    {
    }
    void setSize(int width, int height) override { call(QStringLiteral("setSize"), joined({num(width), num(height)})); }
    void setBackground(qint32 color, qint32 edge, int raised) override
    {
        call(QStringLiteral("setBackground"), joined({num(color), num(edge), num(raised)}));
    }
    void setPlotArea(int x, int y, int w, int h, qint32 bg, qint32 alt, qint32 edge, qint32 hg, qint32 vg) override
    {
        call(QStringLiteral("setPlotArea"),
             joined({num(x), num(y), num(w), num(h), num(bg), num(alt), num(edge), num(hg), num(vg)}));
    }
    Legend *addLegend(int x, int y, bool vertical, const QString &font, double size) override
    {
        call(QStringLiteral("addLegend"), joined({num(x), num(y), boolText(vertical), quoted(font), num(size)}));
        return &m_legend;
    }
    void addText(int x, int y, const QString &text, const QString &font, double size) override
    {
        call(QStringLiteral("addText"), joined({num(x), num(y), quoted(text), quoted(font), num(size)}));
    }
    // The axis accessors leave no text in the record; only calls made on the axis do.
    Axis *yaxis() override { return &m_y; }
    Axis *yAxis2() override { return &m_y2; }
    Axis *XAxis() override { return &m_x; }
    Layer *addLineLayer() override { return layer(QStringLiteral("addLineLayer")); }
    Layer *addLineLayer2() override { return layer(QStringLiteral("addLineLayer2")); }
    Layer *addarealayer() override { return layer(QStringLiteral("addarealayer")); }
    void addInterLineLayer(Line *a, Line *b, qint32 color) override
    {
        auto *la = dynamic_cast<RecLine *>(a);
        auto *lb = dynamic_cast<RecLine *>(b);
        // The cast gives null for a null pointer or another kind of Line. This throws before
        // call(), so nothing is recorded.
        if (!la || !lb)
            throw ChartError(QStringLiteral("addInterLineLayer: not a line of this chart"));
        call(QStringLiteral("addInterLineLayer"),
             joined({QStringLiteral("line%1").arg(la->id), QStringLiteral("line%1").arg(lb->id), num(color)}));
    }
    void makeChart(const QString &path) override
    {
        call(QStringLiteral("makeChart"), quoted(path));
        // A refused makeChart therefore appears in calls but not in madeCharts.
        record().madeCharts << path;
    }

private:
    // The kind serves both as the recorded method name and as the layerKind of the layer's data
    // sets.
    Layer *layer(const QString &kind)
    {
        const int id = int(m_layers.size()) + 1;
        call(kind, QString());
        m_layers.push_back(std::make_unique<RecLayer>(shared(), id, kind));
        return m_layers.back().get();
    }

    RecLegend m_legend;
    RecAxis m_y;
    RecAxis m_y2;
    RecAxis m_x;
    std::vector<std::unique_ptr<RecLayer>> m_layers;
};

} // namespace

// Recorded under the name "api", so the text reads "api.XYChart(600, 300)" and a refusal has to
// name "api.XYChart". It throws before a chart is built.
std::unique_ptr<chart::XYChart> RecordingChartApi::XYChart(int width, int height)
{
    Recorder(m_record, QStringLiteral("api")).call(QStringLiteral("XYChart"), joined({num(width), num(height)}));
    return std::make_unique<RecChart>(m_record);
}

} // namespace chart
