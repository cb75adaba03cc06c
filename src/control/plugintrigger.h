#pragma once
// The table of the plug-in's own triggers ("Temperature Controls" events of
// the host): what each trigger asks for, read from its trigger string, and
// the state its evaluation keeps between passes.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

struct PluginTriggerEntry
{
    // Definition, from the trigger string.
    QString TriggerString; // exactly as the host holds it; handed back on firing
    QString CompareDevice; // upper case before its colon, else the field as it is
    bool AndConditions = false;
    QString RateOfChange;
    QString UpperLimit;
    QString LowerLimit;
    bool IncreasesToUpper = false;
    bool DecreasesToLower = false;
    bool GoesOutside = false;
    bool GoesInside = false;
    bool DeltaAbove = false;
    bool DeltaBelow = false;
    qint16 TriggerDwell = 0;     // minutes
    qint16 RetriggerMinutes = 0; // minutes; 0 or less: no repetition

    // Evaluation state.
    bool Started = false;
    bool SampleEventTriggered = false;
    // Both start at the zero date of the classic date type.
    QDateTime DwellStart{QDate(1899, 12, 30), QTime(0, 0)};
    QDateTime TriggerRepeatTime{QDate(1899, 12, 30), QTime(0, 0)};
    float priorValue = 0;
};

struct PluginTriggerTable
{
    static constexpr int Capacity = 101;

    // The device column: one upper-case device code per loaded trigger; a
    // load that found none leaves one empty placeholder slot.
    QStringList TriggerDevice{QString()};
    // Triggers filled by the last load (entries 0 .. Loaded - 1). Entries
    // beyond keep what an earlier load left and are never evaluated.
    int Loaded = 0;
    std::array<PluginTriggerEntry, Capacity> Entry;
};
