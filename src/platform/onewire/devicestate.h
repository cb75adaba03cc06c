#pragma once
// What readDevice() hands back and the setters change: a snapshot of one
// device, filled as its properties are first asked for, plus the writes the
// setters queued for writeDevice(). Callers only pass it around; one state
// belongs to one container.

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace onewire {

class DeviceState
{
public:
    bool hasValue(const QString &property) const { return m_values.contains(property); }
    QString value(const QString &property) const { return m_values.value(property); }
    void setValue(const QString &property, const QString &text) { m_values.insert(property, text); }
    // Drops what was read or computed under that name.
    void forget(const QString &key) { m_values.remove(key); m_settings.remove(key); }

    // A later write of the same property replaces the earlier one in place.
    void queueWrite(const QString &property, const QString &text);
    QList<std::pair<QString, QString>> takeWrites();

    // Numbers that stay on our side: choices (resolution, A/D range) and
    // readings computed from what was read.
    bool hasSetting(const QString &key) const { return m_settings.contains(key); }
    double setting(const QString &key, double fallback = 0) const { return m_settings.value(key, fallback); }
    void setSetting(const QString &key, double value) { m_settings.insert(key, value); }

private:
    QHash<QString, QString> m_values;
    QList<std::pair<QString, QString>> m_writes;
    QHash<QString, double> m_settings;
};

inline void DeviceState::queueWrite(const QString &property, const QString &text)
{
    for (auto &w : m_writes) {
        if (w.first == property) {
            w.second = text;
            return;
        }
    }
    m_writes.append({property, text});
}

inline QList<std::pair<QString, QString>> DeviceState::takeWrites()
{
    return std::exchange(m_writes, {});
}

} // namespace onewire
