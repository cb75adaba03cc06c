#pragma once
// The setup window as a model: every control by its form name (array
// members as "DebugLog_0"), with its value, caption, enabled and visible
// state. The window's logic (loading, enabling rules, Update, buttons) works
// on this model, so it runs and is tested without widgets; the dialog only
// mirrors it (setupdialog.h).
//
// A check box's Click runs whenever its value changes, also when code sets
// it, as the window's load relies on. Text boxes hold their text, check
// boxes, option buttons, labels and buttons their caption in text().
// An unknown name is a programming error: std::out_of_range.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

enum class ControlKind { Check, Text, Label, Button, Option, Combo };

struct ControlValue
{
    ControlKind kind = ControlKind::Label;
    QString text;
    bool checked = false;
    int index = -1;          // combo box: selected entry, -1 none
    QStringList items;       // combo box entries
    bool enabled = true;
    bool visible = true;
    bool readOnly = false;   // a text box that only shows its value
    int width = 0;           // twips, where the rules set one
    QString stored;          // the stored text the load read (unchanged)
    bool loadedChecked = false;
};

class SetupForm
{
public:
    void add(const QString &name, ControlKind kind, const QString &caption = QString());
    bool has(const QString &name) const { return m_controls.contains(name); }
    const ControlValue &control(const QString &name) const;
    QStringList names() const { return m_order; }

    QString text(const QString &name) const { return control(name).text; }
    void setText(const QString &name, const QString &text);
    bool checked(const QString &name) const { return control(name).checked; }
    // Runs the box's Click when the value changes; an option button clears
    // the other members of its array.
    void setChecked(const QString &name, bool checked);
    int index(const QString &name) const { return control(name).index; }
    // Throws std::out_of_range for a position below -1 or past the entries.
    void setIndex(const QString &name, int index);
    void setItems(const QString &name, const QStringList &items);
    bool enabled(const QString &name) const { return control(name).enabled; }
    void setEnabled(const QString &name, bool enabled);
    bool visible(const QString &name) const { return control(name).visible; }
    void setVisible(const QString &name, bool visible);
    void setWidth(const QString &name, int width);
    void setReadOnly(const QString &name, bool readOnly);
    void setStored(const QString &name, const QString &stored);

    // The Click event of a control (check boxes: run by setChecked).
    void onClick(const QString &name, std::function<void()> handler) { m_clicks.insert(name, std::move(handler)); }
    // Runs a control's Click event (buttons, a click into a text box).
    void click(const QString &name);
    // Told of every change of a control (the dialog mirrors it).
    std::function<void(const QString &name)> changed;

private:
    ControlValue &mut(const QString &name);
    void notify(const QString &name);

    QHash<QString, ControlValue> m_controls;
    QStringList m_order;
    QHash<QString, std::function<void()>> m_clicks;
};

// "DebugLog_0" for member 0 of the array DebugLog.
QString member(const char *array, int index);
