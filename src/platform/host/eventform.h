#pragma once
// One trigger or action form of the event editor: built from the plug-in's
// form description, filled from a stored string or from a post, placed by
// the plug-in, rendered as HTML, and turned back into the string to store.
//
// The stored string is the plug-in's name, the form's title, then the value
// of every control of the form in order (a list's chosen entry, a text
// box's text, "1" or "0" for a check box), joined by the character of code
// 2. Posted values are refused when they hold a control character (they
// would add fields of their own making) or, for a list, are not one of its
// entries; a stored entry that has left a list (a device since deleted)
// stays offered so that editing keeps it.
//
// Positions and sizes of the plug-in's placement are twips (15 to a pixel).
// Before the plug-in places them the host stacks the rows one under the
// other; a label of a repeat row that the plug-in leaves there is not shown.
// The page keeps the placement's order, not its pixels: controls of about
// the same top form a row, ordered from the left, and rows flow (wrapping
// on a narrow screen), so no label is covered or cut whatever the fonts.

#include "platform/host/formcontrollist.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

namespace host {

class EventForm
{
public:
    using Field = std::function<QString(const QString &name)>;
    using Placer = std::function<void(FormControls &)>;

    // The form of a description with its controls in the host's layout.
    explicit EventForm(const QString &description);

    QString title() const { return m_controls.title(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    // Values from a stored string (fields from the third on).
    void fill(const QString &stored);
    // Values from a post: field prefix + position. False with *error when a
    // value is refused.
    bool fillFromPost(const Field &field, const QString &prefix, QString *error);
    // Lets the plug-in place the controls (and change their texts).
    void place(const Placer &placer);
    // The string to store for plugin.
    QString toStored(const QString &plugin) const;
    // The controls as HTML inputs named prefix + position, in flowing rows.
    QString html(const QString &prefix) const;
    // The positions shown, by row of the placement (top to bottom), each
    // row from the left.
    QList<QList<int>> rows() const;

private:
    QString controlHtml(int position, const QString &prefix) const;
    bool isValue(int position) const;

    mutable FormControlList m_controls; // record() has no const form
    QList<int> m_values;     // positions of the value controls
    QList<bool> m_checked;   // by position (check boxes)
    QList<QRect> m_hostPlace; // the host's layout, by position
};

} // namespace host
