#pragma once
// The controls the event editor builds from a plug-in's form description,
// kept as plain records so the editor (or a test) can render or inspect
// them after the plug-in has placed them.
//
// Form description: the title, then rows; each row is TAB and its body, with
// CR and TAB between rows. A body is the control type, TAB, the option text,
// TAB, the label, then the list items each preceded by TAB. Types: 1 list,
// 2 text box, 3 check box, 5 a repeat of the control of the row above (with
// that row's label). A list or text-box row (and a repeat) gives a
// label and then its control; a check-box row (and its repeat) gives the
// check box alone.
// Header only, so plug-in tests can build forms without the host library.

#include "platform/host/api/formcontrols.h"

#include <QStringList>
#include <vector>

namespace host {

struct FormControlRecord : FormControl
{
    enum Kind { Label, List, TextBox, CheckBox };
    Kind kind = Label;
    int top = 0, left = 0, width = 0, height = 0, alignment = 0;
    QString value;     // the label's caption, a box's text, the list's choice
    QStringList items; // list entries
    bool repeat = false; // made by a repeat row (type 5)

    int Top() const override { return top; }
    void setTop(int v) override { top = v; }
    int Left() const override { return left; }
    void setLeft(int v) override { left = v; }
    int Width() const override { return width; }
    void setWidth(int v) override { width = v; }
    int Height() const override { return height; }
    void setHeight(int v) override { height = v; }
    int Alignment() const override { return alignment; }
    void setAlignment(int v) override { alignment = v; }
    QString text() const override { return value; }
    void setText(const QString &v) override { value = v; }
};

class FormControlList : public FormControls
{
public:
    // Builds the controls of a form description; a row of an unknown type
    // is left out and noted in problems().
    static FormControlList fromDescription(const QString &description);

    QString title() const { return m_title; }
    const QStringList &problems() const { return m_problems; }

    int Count() const override { return int(m_controls.size()); }
    FormControl &Item(int position) override { return record(position); }
    FormControlRecord &record(int position);

private:
    QString m_title;
    QStringList m_problems;
    std::vector<FormControlRecord> m_controls;
};


namespace formdetail {

inline FormControlRecord label(const QString &caption)
{
    FormControlRecord r;
    r.kind = FormControlRecord::Label;
    r.value = caption;
    return r;
}

} // namespace formdetail

inline FormControlList FormControlList::fromDescription(const QString &description)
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
            if (previous.kind != FormControlRecord::CheckBox) {
                list.m_controls.push_back(formdetail::label(previousLabel));
                list.m_controls.back().repeat = true;
            }
            list.m_controls.push_back(previous);
            list.m_controls.back().repeat = true;
            continue;
        }
        FormControlRecord control;
        if (type == QLatin1String("1")) {
            control.kind = FormControlRecord::List;
            control.items = fields.mid(3);
        } else if (type == QLatin1String("2")) {
            control.kind = FormControlRecord::TextBox;
        } else if (type == QLatin1String("3")) {
            control.kind = FormControlRecord::CheckBox;
            control.value = fields.value(2);
            list.m_controls.push_back(control);
            previous = control;
            havePrevious = true;
            continue;
        } else {
            list.m_problems << QStringLiteral("row %1: unknown control type \"%2\"").arg(i).arg(type);
            continue;
        }
        previousLabel = fields.value(2);
        list.m_controls.push_back(formdetail::label(previousLabel));
        list.m_controls.push_back(control);
        previous = control;
        havePrevious = true;
    }
    return list;
}

inline FormControlRecord &FormControlList::record(int position)
{
    if (position < 1 || position > Count())
        throw platform::HostError(QStringLiteral("form control %1 does not exist").arg(position));
    return m_controls[size_t(position - 1)];
}

} // namespace host
