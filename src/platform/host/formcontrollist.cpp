/*
 * Parses the text of a form description into a title and a flat run of control records, then hands
 * the records out by position. Rows are taken in order, and the last list or text box is carried
 * along with its label so that a repeat row can copy both. A row of unknown type leaves a problem
 * text instead of records, and parsing goes on.
 */
#include "platform/host/formcontrollist.h"

namespace host {
namespace {

FormControlRecord label(const QString &caption)
{
    FormControlRecord r;
    r.kind = FormControlRecord::Label;
    r.value = caption;
    return r;
}

} // namespace

FormControlList FormControlList::fromDescription(const QString &description)
{
    FormControlList list;
    const QStringList lines = description.split(QChar(13));
    FormControlRecord previous;
    QString previousLabel;
    bool havePrevious = false;
    for (int i = 0; i < lines.size(); ++i) {
        QStringList fields = lines[i].split(QChar(9));
        // The first line carries the title before its TAB, the others two
        // TABs before the body.
        if (i == 0)
            list.m_title = fields.takeFirst();
        else if (fields.size() >= 2)
            fields = fields.mid(2);
        const QString type = fields.value(0);
        if (type == QLatin1String("5") && havePrevious) {
            list.m_controls.push_back(label(previousLabel));
            list.m_controls.push_back(previous);
            continue;
        }
        FormControlRecord control;
        if (type == QLatin1String("1")) {
            control.kind = FormControlRecord::List;
            // The fields are now type, option text, label, then items: 1, an option, Room, Hall,
            // Attic gives the label Room and the items Hall and Attic.
            control.items = fields.mid(3);
        } else if (type == QLatin1String("2")) {
            control.kind = FormControlRecord::TextBox;
        } else if (type == QLatin1String("3")) {
            control.kind = FormControlRecord::CheckBox;
            control.value = fields.value(2);
            list.m_controls.push_back(control);
            havePrevious = false;
            continue;
        } else {
            list.m_problems << QStringLiteral("row %1: unknown control type \"%2\"").arg(i).arg(type);
            continue;
        }
        previousLabel = fields.value(2);
        list.m_controls.push_back(label(previousLabel));
        list.m_controls.push_back(control);
        previous = control;
        havePrevious = true;
    }
    return list;
}

FormControlRecord &FormControlList::record(int position)
{
    // Positions count from 1: with three records, 1 reads index 0 and 3 reads index 2, while 0 and
    // 4 throw.
    if (position < 1 || position > Count())
        throw platform::HostError(QStringLiteral("form control %1 does not exist").arg(position));
    return m_controls[size_t(position - 1)];
}

} // namespace host
