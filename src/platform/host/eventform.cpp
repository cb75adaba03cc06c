#include "platform/host/eventform.h"

#include "platform/host/hosttext.h"

#include <algorithm>

namespace host {
namespace {

constexpr int kTwipsPerPixel = 15;
constexpr int kRowTwips = 400;
constexpr int kControlHeight = 300;
const QChar kSeparator(2);

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

bool isChecked(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && v != 0;
}

QString px(int twips)
{
    return QString::number(twips / kTwipsPerPixel);
}

QString alignment(int a)
{
    return a == 1 ? QStringLiteral("right") : a == 2 ? QStringLiteral("center") : QStringLiteral("left");
}

} // namespace

EventForm::EventForm(const QString &description) : m_controls(FormControlList::fromDescription(description))
{
    // The host's layout: one form row per line, the label left, its control
    // beside it, a check box alone at the left.
    int row = 0;
    for (int p = 1; p <= m_controls.Count(); ++p) {
        FormControlRecord &c = m_controls.record(p);
        const int top = 50 + row * kRowTwips;
        c.height = kControlHeight;
        if (c.kind == FormControlRecord::Label) {
            c.left = 50;
            c.width = 3000;
            c.top = top;
        } else {
            c.left = c.kind == FormControlRecord::CheckBox ? 50 : 3100;
            c.width = c.kind == FormControlRecord::CheckBox ? 5000 : 4000;
            c.top = top;
            ++row;
            m_values.append(p);
        }
        if (c.kind == FormControlRecord::List && !c.items.isEmpty())
            c.value = c.items.constFirst();
        m_checked.append(false);
        m_hostPlace.append(QRect(c.left, c.top, c.width, c.height));
    }
}

bool EventForm::isValue(int position) const
{
    return m_values.contains(position);
}

void EventForm::fill(const QString &stored)
{
    const QStringList fields = stored.split(kSeparator);
    for (int i = 0; i < m_values.size(); ++i) {
        const int p = m_values.at(i);
        FormControlRecord &c = m_controls.record(p);
        const QString v = fields.value(i + 2);
        if (c.kind == FormControlRecord::CheckBox) {
            m_checked[p - 1] = isChecked(v);
            continue;
        }
        if (c.kind == FormControlRecord::List && !c.items.contains(v))
            c.items.append(v);
        c.value = v;
    }
}

bool EventForm::fillFromPost(const Field &field, const QString &prefix, QString *error)
{
    for (const int p : std::as_const(m_values)) {
        FormControlRecord &c = m_controls.record(p);
        const QString v = field(prefix + QString::number(p));
        if (c.kind == FormControlRecord::CheckBox) {
            m_checked[p - 1] = !v.isEmpty();
            continue;
        }
        const QString caption = p > 1 ? m_controls.record(p - 1).value : QString();
        if (hasControlCharacter(v)) {
            *error = QStringLiteral("\"%1\" holds a control character.").arg(caption.trimmed());
            return false;
        }
        if (c.kind == FormControlRecord::List && !c.items.contains(v)) {
            *error = QStringLiteral("\"%1\" is not one of the choices of \"%2\".").arg(v.left(80), caption.trimmed());
            return false;
        }
        c.value = v;
    }
    return true;
}

void EventForm::place(const Placer &placer)
{
    placer(m_controls);
}

QString EventForm::toStored(const QString &plugin) const
{
    QStringList fields{plugin, title()};
    for (const int p : m_values) {
        const FormControlRecord &c = m_controls.record(p);
        fields << (c.kind == FormControlRecord::CheckBox ? QString(m_checked.at(p - 1) ? QStringLiteral("1") : QStringLiteral("0"))
                                                         : c.value);
    }
    return fields.join(kSeparator);
}

QString EventForm::html(const QString &prefix) const
{
    FormControlList &controls = m_controls;
    QString out;
    int bottom = 0;
    for (int p = 1; p <= controls.Count(); ++p) {
        const FormControlRecord &c = controls.record(p);
        const bool unplaced = QRect(c.left, c.top, c.width, c.height) == m_hostPlace.at(p - 1);
        if (c.kind == FormControlRecord::Label && (c.value.trimmed().isEmpty() || (c.repeat && unplaced)))
            continue;
        bottom = std::max(bottom, c.top + std::max(c.height, kControlHeight));
        const QString style = QStringLiteral("position:absolute;left:%1px;top:%2px;%3text-align:%4")
                                  .arg(px(c.left), px(c.top),
                                       c.width > 0 ? QStringLiteral("width:%1px;").arg(px(c.width)) : QString(),
                                       alignment(c.alignment));
        const QString name = htmlEscape(prefix + QString::number(p));
        switch (c.kind) {
        case FormControlRecord::Label:
            out += QStringLiteral("<span style=\"%1;white-space:nowrap\">%2</span>\n").arg(style, htmlEscape(c.value));
            break;
        case FormControlRecord::TextBox:
            out += QStringLiteral("<input type=\"text\" name=\"%1\" value=\"%2\" style=\"%3\" aria-label=\"%4\">\n")
                       .arg(name, htmlEscape(c.value), style, htmlEscape(p > 1 ? controls.record(p - 1).value.trimmed() : QString()));
            break;
        case FormControlRecord::CheckBox:
            out += QStringLiteral("<label style=\"%1;white-space:nowrap\"><input type=\"checkbox\" name=\"%2\" value=\"1\"%3> %4</label>\n")
                       .arg(style, name, m_checked.at(p - 1) ? QStringLiteral(" checked") : QString(), htmlEscape(c.value));
            break;
        case FormControlRecord::List: {
            QString options;
            for (const QString &item : c.items) {
                options += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                               .arg(htmlEscape(item), item == c.value ? QStringLiteral(" selected") : QString(),
                                    item.trimmed().isEmpty() ? QStringLiteral("&nbsp;") : htmlEscape(item));
            }
            out += QStringLiteral("<select name=\"%1\" style=\"%2\">%3</select>\n").arg(name, style, options);
            break;
        }
        }
    }
    return QStringLiteral("<div class=\"eventform\" style=\"position:relative;height:%1px\">\n%2</div>\n")
        .arg(px(bottom + 200), out);
}

} // namespace host
