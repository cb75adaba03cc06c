/*
 * Carries the values of one form between the stored string, the posted fields and the HTML inputs.
 * Controls are known by their position, counted from 1, which also ends the input's name, so
 * fillFromPost reads back what html wrote. The constructor notes which controls hold a value and
 * where the host put them; fill or fillFromPost then set the values, and rows compares the current
 * places with the noted ones to see what the plug-in has moved.
 */
#include "platform/host/eventform.h"

#include "platform/host/hosttext.h"

#include <algorithm>

namespace host {
namespace {

constexpr int kTwipsPerPixel = 15;
constexpr int kRowTwips = 400;
constexpr int kControlHeight = 300;
// Controls whose tops differ by less than this share a row of the form.
constexpr int kSameRowTwips = 180;
const QChar kSeparator(2);

// A space (0x20) passes, while tabs, line breaks and DEL (0x7f) do not; kSeparator, code 2, falls
// in the refused range.
bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// The text is read as a number: "1", "-1" and " 2.5 " count as checked, while "0", an empty field
// and text that is no number count as unchecked.
bool isChecked(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && v != 0;
}

// Whole pixels, rounded down: 3000 twips give 200, 5000 give 333.
QString px(int twips)
{
    return QString::number(twips / kTwipsPerPixel);
}

} // namespace

EventForm::EventForm(const QString &description) : m_controls(FormControlList::fromDescription(description))
{
    // The host's layout: one form row per line, the label left, its control
    // beside it, a check box alone at the left.
    int row = 0;
    // m_checked and m_hostPlace gain one entry per control, labels included, so position p is
    // always at index p - 1.
    for (int p = 1; p <= m_controls.Count(); ++p) {
        FormControlRecord &c = m_controls.record(p);
        // A label does not advance the row, so the control after it gets the same top: label 1 and
        // text box 2 sit at 50, label 3 and list 4 at 450.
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
        // With value controls at positions 2 and 4, field 2 goes to position 2 and field 3 to
        // position 4. value() gives an empty text past the end, so a short string leaves the
        // remaining controls blank or unchecked.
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

// Checks and sets in one pass and stops at the first refusal, so after false the controls before
// the refused one already hold their posted values.
bool EventForm::fillFromPost(const Field &field, const QString &prefix, QString *error)
{
    for (const int p : std::as_const(m_values)) {
        FormControlRecord &c = m_controls.record(p);
        const QString v = field(prefix + QString::number(p));
        if (c.kind == FormControlRecord::CheckBox) {
            // Browsers leave an unchecked box out of the post, so an empty text is read as
            // unchecked and any other text as checked.
            m_checked[p - 1] = !v.isEmpty();
            continue;
        }
        // The message names a control by the text of the one just before it, normally its label;
        // position 1 has none.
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

// m_hostPlace stays as it was, so rows can still tell which controls the plug-in left alone.
void EventForm::place(const Placer &placer)
{
    placer(m_controls);
}

// Follows the order of m_values, as fill does, so both must change together.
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

QList<QList<int>> EventForm::rows() const
{
    FormControlList &controls = m_controls;
    QList<int> shown;
    for (int p = 1; p <= controls.Count(); ++p) {
        const FormControlRecord &c = controls.record(p);
        // Position and size must all equal the host's; a change to any of the four counts as
        // placed.
        const bool unplaced = QRect(c.left, c.top, c.width, c.height) == m_hostPlace.at(p - 1);
        if (c.kind == FormControlRecord::Label && (c.value.trimmed().isEmpty() || (c.repeat && unplaced)))
            continue;
        shown << p;
    }
    // Top first, then left; the description's order breaks ties, so a label
    // stays before the control it names.
    std::stable_sort(shown.begin(), shown.end(), [&](int a, int b) {
        const FormControlRecord &ca = controls.record(a);
        const FormControlRecord &cb = controls.record(b);
        return ca.top != cb.top ? ca.top < cb.top : ca.left < cb.left;
    });
    QList<QList<int>> out;
    int rowTop = 0;
    for (const int p : std::as_const(shown)) {
        const int top = controls.record(p).top;
        // rowTop is the top of the row's first control, not of the last one added, so a row cannot
        // creep downwards: of the tops 0, 100 and 190, the first two share a row and 190 starts a
        // new one.
        if (out.isEmpty() || top - rowTop >= kSameRowTwips) {
            out.append(QList<int>());
            rowTop = top;
        }
        out.last().append(p);
    }
    // Uneven tops can leave a row out of order: a control at top 50, left 3100 comes ahead of one
    // at top 100, left 50 until this second sort.
    for (QList<int> &row : out) {
        std::stable_sort(row.begin(), row.end(),
                         [&](int a, int b) { return controls.record(a).left < controls.record(b).left; });
    }
    return out;
}

QString EventForm::controlHtml(int p, const QString &prefix) const
{
    const FormControlRecord &c = m_controls.record(p);
    const QString name = htmlEscape(prefix + QString::number(p));
    // The plug-in's width is kept as a wish, never wider than the form.
    const QString width = c.width > 0 ? QStringLiteral(" style=\"width:min(%1px,100%)\"").arg(px(c.width)) : QString();
    switch (c.kind) {
    case FormControlRecord::Label:
        return QStringLiteral("<span class=\"label\">%1</span>").arg(htmlEscape(c.value));
    case FormControlRecord::TextBox:
        // One arg() call fills all the markers at once, so a "%1" typed into a value is not taken
        // for a marker.
        return QStringLiteral("<input type=\"text\" name=\"%1\" value=\"%2\"%3 aria-label=\"%4\">")
            .arg(name, htmlEscape(c.value), width,
                 htmlEscape(p > 1 ? m_controls.record(p - 1).value.trimmed() : QString()));
    case FormControlRecord::CheckBox:
        return QStringLiteral("<label class=\"check\"><input type=\"checkbox\" name=\"%1\" value=\"1\"%2> %3</label>")
            .arg(name, m_checked.at(p - 1) ? QStringLiteral(" checked") : QString(), htmlEscape(c.value));
    case FormControlRecord::List: {
        QString options;
        for (const QString &item : c.items) {
            // A blank entry is shown as a no-break space but posts its own text, which
            // fillFromPost looks up among the items.
            options += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                           .arg(htmlEscape(item), item == c.value ? QStringLiteral(" selected") : QString(),
                                item.trimmed().isEmpty() ? QStringLiteral("&nbsp;") : htmlEscape(item));
        }
        // A list is as wide as its longest choice, so no choice is cut, and
        // at least as wide as the plug-in asked.
        const QString least = c.width > 0 ? QStringLiteral(" style=\"min-width:min(%1px,100%)\"").arg(px(c.width)) : QString();
        return QStringLiteral("<select name=\"%1\"%2>%3</select>").arg(name, least, options);
    }
    }
    return QString();
}

QString EventForm::html(const QString &prefix) const
{
    // Rows flow: each row of the plug-in's placement is one wrapping line,
    // and a label stays together with the control right after it.
    QString out;
    for (const QList<int> &row : rows()) {
        out += QStringLiteral("<div class=\"formrow\">");
        for (int i = 0; i < row.size(); ++i) {
            const int p = row.at(i);
            const bool pairs = m_controls.record(p).kind == FormControlRecord::Label && i + 1 < row.size()
                && m_controls.record(row.at(i + 1)).kind != FormControlRecord::Label;
            if (pairs) {
                out += QStringLiteral("<span class=\"pair\">%1 %2</span>")
                           .arg(controlHtml(p, prefix), controlHtml(row.at(i + 1), prefix));
                // The control was written along with its label; without this step it would appear
                // twice.
                ++i;
            } else {
                out += controlHtml(p, prefix);
            }
        }
        out += QStringLiteral("</div>\n");
    }
    return QStringLiteral("<div class=\"eventform\">\n%1</div>\n").arg(out);
}

} // namespace host
