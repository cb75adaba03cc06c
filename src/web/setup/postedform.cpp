/*
 * Finds the input, select and option tags in a page's built HTML with one shared pattern and uses
 * them in two ways. One walk rewrites the tags so that a refused post shows its posted values
 * again. The other reads what the controls would post as shown and condenses that into a digest
 * the form carries. When the post arrives, that digest is compared with the posted fields and with
 * the controls of the page built anew, which tells a user's change from one saved meanwhile. Field
 * names are lower-cased throughout, so that posted form, digest and page can be matched by name.
 */
#include "web/setup/postedform.h"

#include "core/plugincontext.h"
#include "web/framework/formvalue.h"
#include "web/framework/hostwebfiles.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

namespace {

// One attribute of a tag: where it stands in the tag's text (its value's
// span, quotes included) and what it holds.
struct Attribute
{
    QString name;          // lower case
    qsizetype from = 0;    // the attribute, leading blanks included
    qsizetype to = 0;      // just past it
    qsizetype valueFrom = -1, valueTo = -1; // the written value, quotes included
    QString value;         // unescaped, without quotes
};

// The ampersand comes last so that text is unescaped once only: "&amp;lt;" becomes "&lt;".
// Replaced first, it would go on to become "<".
QString unescaped(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The attributes of a whole tag text ("<input ...>"). As a browser reads
// it, an attribute may follow a quoted value without a blank (the groups
// page's "name='A...'value='0'").
QList<Attribute> attributesOf(const QString &tag)
{
    // Group 1 is the name and group 2 the value with its quotes. The look-behind lets a match
    // start right after a closing quote; an unquoted value ends at a blank, a quote or '>'.
    static const QRegularExpression attr(
        QStringLiteral("(?:\\s+|(?<=['\"]))([A-Za-z][A-Za-z0-9_:-]*)(?:\\s*=\\s*('[^']*'|\"[^\"]*\"|[^\\s'\">]+))?"));
    QList<Attribute> out;
    // Matching starts behind the tag's own name, so "input" is not taken for an attribute, and the
    // blank found here belongs to the first attribute's span.
    const qsizetype open = tag.indexOf(QRegularExpression(QStringLiteral("[\\s>]")));
    for (auto it = attr.globalMatch(tag, std::max<qsizetype>(open, 0)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Attribute a;
        a.name = m.captured(1).toLower();
        a.from = m.capturedStart();
        a.to = m.capturedEnd();
        // A bare flag such as "checked" has no second group and keeps valueFrom at -1. An empty
        // value='' captures its two quotes, so it does have a span that can be replaced.
        if (m.capturedLength(2) > 0) {
            a.valueFrom = m.capturedStart(2);
            a.valueTo = m.capturedEnd(2);
            QString v = m.captured(2);
            if (v.size() >= 2 && (v.startsWith(QLatin1Char('\'')) || v.startsWith(QLatin1Char('"'))))
                v = v.mid(1, v.size() - 2);
            a.value = unescaped(v);
        }
        out << a;
    }
    return out;
}

// The result points into the list, which must outlive it. Names are stored in lower case, so the
// name asked for must be lower case too; of duplicates the first one counts.
const Attribute *find(const QList<Attribute> &attrs, const char *name)
{
    for (const Attribute &a : attrs) {
        if (a.name == QLatin1String(name))
            return &a;
    }
    return nullptr;
}

// A missing attribute and an empty one both give an empty text; callers that must tell them apart
// ask find() first.
QString valueOf(const QList<Attribute> &attrs, const char *name)
{
    const Attribute *a = find(attrs, name);
    return a ? a->value : QString();
}

// The tag with a flag attribute ("checked", "selected") set or cleared and
// `add` before its end; everything else as the page wrote it.
QString withFlag(const QString &tag, const QList<Attribute> &attrs, const char *flag, bool on, const QString &add)
{
    QString out = tag;
    // From the end, so that earlier spans stay where they are.
    for (qsizetype i = attrs.size() - 1; i >= 0; --i) {
        // The span includes the leading blank, so removal leaves no gap: "<input type='radio'
        // checked value='2'>" set on becomes "<input type='radio' value='2' checked>". Clearing
        // first keeps the flag from standing there twice.
        if (attrs.at(i).name == QLatin1String(flag))
            out.remove(attrs.at(i).from, attrs.at(i).to - attrs.at(i).from);
    }
    out.chop(1); // '>'
    return out + (on ? QLatin1Char(' ') + QLatin1String(flag) : QString()) + add + QLatin1Char('>');
}

// The tag with its value attribute holding `value`, written where and as
// the page wrote it ("value ='...'" stays so).
QString withValue(const QString &tag, const QList<Attribute> &attrs, const QString &value, const QString &add)
{
    const QString quoted = QLatin1Char('\'') + HtmlText(value) + QLatin1Char('\'');
    QString out = tag;
    const Attribute *a = find(attrs, "value");
    // Only the value's span is exchanged. It lies before the closing '>', so cutting that off
    // afterwards does not disturb it.
    if (a && a->valueFrom >= 0)
        out.replace(a->valueFrom, a->valueTo - a->valueFrom, quoted);
    out.chop(1);
    if (!a)
        out += QStringLiteral(" value=") + quoted;
    return out + add + QLatin1Char('>');
}

QString marked(const QString &tag, const QString &add)
{
    return add.isEmpty() ? tag : tag.left(tag.size() - 1) + add + QLatin1Char('>');
}

const QString kMark = QStringLiteral(" aria-invalid='true' style='outline:2px solid #c00'");

// Rewrites one tag at a time, in page order. select() must come before the options it governs and
// endSelect() after them, because an option tag does not name its pull-down.
class Refill
{
public:
    Refill(const PostedForm &posted, const QStringList &refused) : m_posted(posted)
    {
        for (const QString &r : refused)
            m_refused.insert(r.toLower());
    }

    QString input(const QString &tag) const
    {
        const QList<Attribute> attrs = attributesOf(tag);
        const QString name = valueOf(attrs, "name");
        // An input without a type is a text box, as in HTML. Types not handled below, password and
        // hidden among them, keep their value and can only gain the mark.
        const QString type = find(attrs, "type") ? valueOf(attrs, "type").toLower() : QStringLiteral("text");
        const QString mark = m_refused.contains(name.toLower()) ? kMark : QString();
        if (type == u"text" && m_posted.has(name))
            return withValue(tag, attrs, m_posted.value(name), mark);
        // Unlike the other kinds this asks for no has(): an unticked box is absent from a post, so
        // absence must clear the tick.
        if (type == u"checkbox")
            return withFlag(tag, attrs, "checked", !m_posted.value(name).isEmpty(), mark);
        // A group without any posted value keeps the choice the page wrote. Otherwise the one
        // button whose value equals the post is set and its siblings are cleared.
        if (type == u"radio" && m_posted.has(name))
            return withFlag(tag, attrs, "checked", m_posted.value(name) == valueOf(attrs, "value"), mark);
        return marked(tag, mark);
    }

    QString select(const QString &tag)
    {
        m_select = valueOf(attributesOf(tag), "name");
        return marked(tag, m_refused.contains(m_select.toLower()) ? kMark : QString());
    }

    // text: what follows the tag up to the next one. An option without a
    // value attribute posts its text, as a browser sends it.
    QString option(const QString &tag, QStringView text) const
    {
        const QList<Attribute> attrs = attributesOf(tag);
        // Outside a named pull-down, or when the post lacks its field, the page's own selection
        // stands.
        if (m_select.isEmpty() || !m_posted.has(m_select))
            return tag;
        const QString value = find(attrs, "value") ? valueOf(attrs, "value") : unescaped(text.toString()).simplified();
        return withFlag(tag, attrs, "selected", value == m_posted.value(m_select), QString());
    }

    void endSelect() { m_select.clear(); }

private:
    // Held by reference, so the posted form must outlive this object.
    const PostedForm &m_posted;
    QSet<QString> m_refused;
    QString m_select; // name of the pull-down being read
};

// The text from `from` up to the next tag.
QStringView textAfter(const QString &html, qsizetype from)
{
    // Without a further tag the rest of the page is the text. The view points into html, which
    // must stay unchanged while it is used.
    const qsizetype next = html.indexOf(QLatin1Char('<'), from);
    return QStringView(html).mid(from, (next < 0 ? html.size() : next) - from);
}

} // namespace

const char *const kShownFormField = "ShownForm";

namespace {

// Group 1 holds the slash of a closing tag and group 2 the kind. Both walks over a page share this
// pattern, so they see the same controls.
const QRegularExpression &controlTag()
{
    // Our pages escape '<' and '>' in every value they write, so a tag ends
    // at the first '>'.
    static const QRegularExpression tag(QStringLiteral("<(/?)(input|select|option)\\b([^>]*)>"),
                                        QRegularExpression::CaseInsensitiveOption);
    return tag;
}

// What a pull-down posts as shown: its chosen option, else its first.
struct ShownSelect
{
    QString name;
    QString first;
    QString chosen;
    bool hasFirst = false;
    bool hasChosen = false;
};

void addShownInput(ShownControls &out, const QList<Attribute> &attrs)
{
    const QString name = valueOf(attrs, "name").toLower();
    const QString type = find(attrs, "type") ? valueOf(attrs, "type").toLower() : QStringLiteral("text");
    static const QStringList notTyped{QStringLiteral("hidden"), QStringLiteral("submit"), QStringLiteral("button"),
                                      QStringLiteral("image"),  QStringLiteral("reset"),  QStringLiteral("file")};
    if (name.isEmpty() || find(attrs, "disabled") || notTyped.contains(type))
        return;
    // Taking the entry here creates it even if nothing is added below: an unticked box thus leaves
    // an empty list, which differs from a control the page does not have. Buttons of one group
    // share the entry.
    QStringList &values = out[name];
    if (type == u"checkbox" || type == u"radio") {
        // A ticked control without a value attribute posts "on", as browsers do.
        if (find(attrs, "checked"))
            values << (find(attrs, "value") ? valueOf(attrs, "value") : QStringLiteral("on"));
        return;
    }
    // An empty text box adds an empty string, not an empty list, because it does post its field.
    values << valueOf(attrs, "value");
}

// A short digest of a posted value: the form says what it showed without
// carrying the text into the page a second time.
QString digestOf(const QString &value)
{
    // Nine bytes give exactly twelve Base64 characters without padding. The URL alphabet has
    // neither ':' nor ';', and twelve characters can't equal the one-character mark for a control
    // that posts nothing.
    return QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256)
                                   .left(9)
                                   .toBase64(QByteArray::Base64UrlEncoding));
}

const QString kPostsNothing = QStringLiteral("-");

} // namespace

ShownControls ControlsAsShown(const QString &html)
{
    ShownControls out;
    ShownSelect select;
    // Runs at a closing tag, at the next pull-down and at the end of the page, so one left
    // unclosed is still recorded. A pull-down without options gets an empty list.
    const auto endSelect = [&] {
        if (!select.name.isEmpty()) {
            QStringList &values = out[select.name];
            if (select.hasChosen || select.hasFirst)
                values << (select.hasChosen ? select.chosen : select.first);
        }
        select = ShownSelect();
    };
    for (auto it = controlTag().globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString kind = m.captured(2).toLower();
        if (!m.captured(1).isEmpty()) {
            if (kind == u"select")
                endSelect();
            continue;
        }
        const QList<Attribute> attrs = attributesOf(m.captured(0));
        if (kind == u"input") {
            addShownInput(out, attrs);
        } else if (kind == u"select") {
            endSelect();
            // A disabled pull-down leaves the name empty, so its options are passed over and
            // nothing is recorded for it.
            if (!find(attrs, "disabled"))
                select.name = valueOf(attrs, "name").toLower();
        } else if (!select.name.isEmpty()) {
            const QString value = find(attrs, "value") ? valueOf(attrs, "value")
                                                       : unescaped(textAfter(html, m.capturedEnd()).toString()).simplified();
            if (!select.hasFirst) {
                select.first = value;
                select.hasFirst = true;
            }
            // The first option marked selected counts; later ones do not replace it.
            if (find(attrs, "selected") && !select.hasChosen) {
                select.chosen = value;
                select.hasChosen = true;
            }
        }
    }
    endSelect();
    return out;
}

QString ShownFormDigest(const ShownControls &shown)
{
    QStringList names = shown.keys();
    // The hash has no fixed order; sorting gives equal controls the same digest text.
    names.sort();
    QStringList parts;
    for (const QString &name : std::as_const(names)) {
        const QStringList &values = shown.value(name);
        // Encoding keeps ':' and ';' out of the name, so the parts can be split again. An unticked
        // box "log" gives "log:-"; two ticked boxes "1" and "3" are digested as "1, 3", the way
        // the post joins them.
        parts << QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char(':')
                     + (values.isEmpty() ? kPostsNothing : digestOf(values.join(QStringLiteral(", "))));
    }
    return parts.join(QLatin1Char(';'));
}

// Starts from the whole post and replaces only fields left as shown. If the form showed 5 and the
// page now shows 7, a posted 5 becomes 7, while a posted 6 stays 6.
PostedForm AsChangedByTheUser(const PostedForm &posted, const QString &digest, const ShownControls &now)
{
    PostedForm out = posted;
    const QStringList parts = digest.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype colon = part.lastIndexOf(QLatin1Char(':'));
        // Skips a part without a colon or without a name, so a foreign text changes nothing.
        if (colon <= 0)
            continue;
        const QString name = QUrl::fromPercentEncoding(part.left(colon).toLatin1()).toLower();
        const QString was = part.mid(colon + 1);
        const bool asShown = was == kPostsNothing ? !posted.has(name)
                                                  : posted.has(name) && digestOf(posted.value(name)) == was;
        // A control the page no longer shows keeps what was posted.
        if (!asShown || !now.contains(name))
            continue;
        const QStringList &current = now.value(name);
        // A control that posts nothing now must vanish from the form: a box shown ticked and left
        // so, but cleared by another save, would otherwise be ticked again.
        if (current.isEmpty())
            out.values.remove(name);
        else
            out.values.insert(name, current.join(QStringLiteral(", ")));
    }
    return out;
}

QHash<QString, ShownControlState> CompareWithShown(const PostedForm &posted, const QString &digest,
                                                   const ShownControls &now)
{
    QHash<QString, ShownControlState> out;
    const QStringList parts = digest.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype colon = part.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = QUrl::fromPercentEncoding(part.left(colon).toLatin1()).toLower();
        const QString was = part.mid(colon + 1);
        ShownControlState state;
        // The same test as in AsChangedByTheUser; the two must agree, or an answer would report
        // other fields than the merge kept.
        state.leftAsShown = was == kPostsNothing ? !posted.has(name)
                                                 : posted.has(name) && digestOf(posted.value(name)) == was;
        if (now.contains(name)) {
            const QStringList &current = now.value(name);
            // The form carries no value as shown, so the value now is digested the same way and
            // the digests are compared.
            const QString nowDigest = current.isEmpty() ? kPostsNothing : digestOf(current.join(QStringLiteral(", ")));
            state.changedMeanwhile = nowDigest != was;
        }
        out.insert(name, state);
    }
    return out;
}

QString KeptMeanwhileNote(const QString &caption, const QString &value)
{
    return caption + QStringLiteral(": kept ") + (value.isEmpty() ? QStringLiteral("(empty)") : value)
           + QStringLiteral(", saved meanwhile from another page");
}

// The inner request is held by reference and must outlive this one; the form is owned.
PostedFormRequest::PostedFormRequest(const host::WebRequest &inner, PostedForm form)
    : m_inner(inner), m_form(std::move(form))
{
    const QStringList keys = m_inner.FormKeys();
    for (const QString &k : keys) {
        // A field removed from the form disappears from the keys as well.
        if (m_form.has(k))
            m_keys << k;
    }
    for (auto it = m_form.values.cbegin(); it != m_form.values.cend(); ++it) {
        // The form's names are lower case and the inner ones as sent, so the letter case is
        // ignored here; "DeviceID" would otherwise be followed by "deviceid". The added names come
        // in hash order.
        if (!m_keys.contains(it.key(), Qt::CaseInsensitive))
            m_keys << it.key();
    }
}

PostedForm CurrentPostedForm(PluginContext &ctx)
{
    PostedForm form;
    // Without a request in service the form is empty.
    if (!ctx.web.gRequest)
        return form;
    const QStringList keys = ctx.web.gRequest->FormKeys();
    for (const QString &k : keys)
        form.values.insert(k.toLower(), GetFormValue(ctx, k));
    return form;
}

QString RefillControls(const QString &html, const PostedForm &posted, const QStringList &refused)
{
    const QRegularExpression &tag = controlTag();
    Refill refill(posted, refused);
    QString out;
    out.reserve(html.size() + 256);
    qsizetype from = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(from, m.capturedStart() - from);
        // Moved on before the tag is handled, because an option's text is read from this position.
        from = m.capturedEnd();
        const QString name = m.captured(2).toLower();
        if (!m.captured(1).isEmpty()) {
            // Forgets the pull-down's name, so that a later stray option is not set from its post.
            if (name == u"select")
                refill.endSelect();
            out += m.captured(0);
            continue;
        }
        if (name == u"input")
            out += refill.input(m.captured(0));
        else if (name == u"select")
            out += refill.select(m.captured(0));
        else
            out += refill.option(m.captured(0), textAfter(html, from));
    }
    // Copies what follows the last control, or the whole page if it has none.
    out += QStringView(html).mid(from);
    return out;
}
