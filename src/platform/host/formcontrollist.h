#pragma once
// The controls the event editor builds from a plug-in's form description,
// kept as plain records so the editor (or a test) can render or inspect
// them after the plug-in has placed them.
//
// Form description: the title, then rows; each row is TAB and its body, with
// CR and TAB between rows. A body is the control type, TAB, the option text,
// TAB, the label, then the list items each preceded by TAB. Types: 1 list,
// 2 text box, 3 check box, 5 a repeat of the control of the row above (its
// label is that row's label). A list or text-box row (and a repeat) gives a
// label and then its control; a check-box row gives the check box alone.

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

} // namespace host
