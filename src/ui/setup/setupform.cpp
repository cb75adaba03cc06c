/*
 * Keeps the state of every control in a hash by name and tells the listener in changed when a
 * setter alters it. Setters reach a control through mut, which throws for an unknown name, so a
 * control must be added before it is used. Several setters return early on an equal value, so
 * writing the same value back ends there. Among the setters only setChecked goes on to run the
 * Click handler.
 */
#include "ui/setup/setupform.h"

#include <stdexcept>

// Adding a name again resets its value to the defaults but keeps its first place in the order.
void SetupForm::add(const QString &name, ControlKind kind, const QString &caption)
{
    if (!m_controls.contains(name))
        m_order << name;
    ControlValue v;
    v.kind = kind;
    v.text = caption;
    m_controls.insert(name, v);
}

const ControlValue &SetupForm::control(const QString &name) const
{
    const auto it = m_controls.constFind(name);
    if (it == m_controls.constEnd())
        throw std::out_of_range("setup window has no control " + name.toStdString());
    return *it;
}

ControlValue &SetupForm::mut(const QString &name)
{
    const auto it = m_controls.find(name);
    if (it == m_controls.end())
        throw std::out_of_range("setup window has no control " + name.toStdString());
    return *it;
}

void SetupForm::notify(const QString &name)
{
    if (changed)
        changed(name);
}

void SetupForm::setText(const QString &name, const QString &text)
{
    ControlValue &c = mut(name);
    if (c.text == text)
        return;
    c.text = text;
    notify(name);
}

void SetupForm::setChecked(const QString &name, bool checked)
{
    ControlValue &c = mut(name);
    if (c.checked == checked)
        return;
    c.checked = checked;
    if (c.kind == ControlKind::Option && checked) {
        // "DebugLog_1" gives the base "DebugLog_", which its array's other members share. They are
        // cleared directly, so they are notified but their Click does not run.
        const QString base = name.left(name.lastIndexOf(QLatin1Char('_')) + 1);
        for (const QString &other : std::as_const(m_order)) {
            if (other != name && other.startsWith(base) && m_controls[other].kind == ControlKind::Option
                && m_controls[other].checked) {
                m_controls[other].checked = false;
                notify(other);
            }
        }
    }
    notify(name);
    // Last, so the handler already finds the new value and the cleared siblings.
    click(name);
}

void SetupForm::setIndex(const QString &name, int index)
{
    ControlValue &c = mut(name);
    // With no entries only -1 passes; with three, -1 to 2.
    if (index < -1 || index >= c.items.size())
        throw std::out_of_range("invalid list position for " + name.toStdString());
    if (c.index == index)
        return;
    c.index = index;
    notify(name);
}

void SetupForm::setItems(const QString &name, const QStringList &items)
{
    ControlValue &c = mut(name);
    c.items = items;
    // The old position may not fit the new entries, so a selection has to be set after the items.
    c.index = -1;
    notify(name);
}

void SetupForm::setEnabled(const QString &name, bool enabled)
{
    ControlValue &c = mut(name);
    if (c.enabled == enabled)
        return;
    c.enabled = enabled;
    notify(name);
}

void SetupForm::setVisible(const QString &name, bool visible)
{
    ControlValue &c = mut(name);
    if (c.visible == visible)
        return;
    c.visible = visible;
    notify(name);
}

void SetupForm::setWidth(const QString &name, int width)
{
    mut(name).width = width;
    notify(name);
}

void SetupForm::setReadOnly(const QString &name, bool readOnly)
{
    mut(name).readOnly = readOnly;
    notify(name);
}

void SetupForm::setStored(const QString &name, const QString &stored)
{
    ControlValue &c = mut(name);
    c.stored = stored;
    // Takes the check state of this moment, so the loaded value must be set first.
    c.loadedChecked = c.checked;
}

void SetupForm::click(const QString &name)
{
    mut(name); // unknown names fail loudly
    const auto it = m_clicks.constFind(name);
    if (it != m_clicks.constEnd() && *it)
        (*it)();
}

QString member(const char *array, int index)
{
    return QLatin1String(array) + QLatin1Char('_') + QString::number(index);
}
