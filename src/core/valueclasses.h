#pragma once
// Small value classes that carry data between the plug-in's modules.

#include <QString>
#include <QStringList>
#include <QVariant>

// String builder for pages, status strings and long texts: pieces are kept
// and joined once when the value is read.
class FastString
{
public:
    FastString() { Reset(); }
    void Reset()
    {
        m_parts.clear();
        m_parts.reserve(101);
    }
    void Add(const QString &piece) { m_parts.append(piece); }
    void Add(const char *piece) { m_parts.append(QString::fromUtf8(piece)); }
    void Add(qint64 number) { m_parts.append(QString::number(number)); }
    void Add(int number) { m_parts.append(QString::number(number)); }
    QString value() const { return m_parts.join(QString()); }
    qsizetype count() const { return m_parts.size(); }

private:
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
