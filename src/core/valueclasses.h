#pragma once
// Small value classes that carry data between the plug-in's modules.

#include "core/vbconvert.h"

#include <QString>
#include <QStringList>
#include <concepts>

// String builder for pages, status strings, SQL and long texts: pieces are
// kept in the order added and joined once when the value is read. Numbers
// and Booleans are joined in their default text form (shortest number text,
// "True"/"False"). Reset forgets everything and starts afresh.
class FastString
{
public:
    FastString() { Reset(); }
    void Reset()
    {
        m_parts.clear();
        m_parts.reserve(kGrowth);
    }
    void Add(const QString &piece) { m_parts.append(piece); }
    void Add(QStringView piece) { m_parts.append(piece.toString()); }
    void Add(QLatin1String piece) { m_parts.append(QString(piece)); }
    void Add(const char *piece) { m_parts.append(QString::fromUtf8(piece)); }
    void Add(QChar piece) { m_parts.append(QString(piece)); }
    void Add(char piece) { m_parts.append(QString(QLatin1Char(piece))); }
    void Add(char16_t piece) { m_parts.append(QString(QChar(piece))); }
    void Add(int number) { m_parts.append(NumberText(number)); }
    void Add(qint64 number) { m_parts.append(NumberText(number)); }
    void Add(double number) { m_parts.append(NumberText(number)); }
    void Add(float number) { m_parts.append(NumberText(number)); }
    // Only a real bool: a pointer must never turn into "True".
    template<typename T>
        requires std::same_as<T, bool>
    void Add(T flag) { m_parts.append(BoolText(flag)); }
    QString value() const { return m_parts.join(QString()); }
    qsizetype count() const { return m_parts.size(); }

private:
    // Room is made in steps of this many pieces.
    static constexpr qsizetype kGrowth = 100;
    QStringList m_parts;
};

// One mapped device of the settings load.
struct Sensor
{
    QString DC;
    QString SerialNumber;
    qint16 SerialNumberIndex = -1;
    qint16 DatabaseIndex = 0;
};

// State of one 8-channel 1-Wire switch.
struct DS2408
{
    qint16 SwitchMask = 255;
    qint16 value = 0;
};

// One on/off series of a chart.
struct DiscreteProperty
{
    QString FieldName;
    qint16 SensorIndex = 0;
};

struct KeyValuePair
{
    QString key;
    QString value;
};
