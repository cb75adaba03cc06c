/*
 * Turns device records into JSON text and back. Two tables pair each text or whole-number member's
 * JSON name with its field, and both directions loop over them; ref, code and lastchange are
 * handled by hand. Reading goes from the parsed array to one record per usable entry, then fills
 * in its members, and damage met on the way is collected as text instead of stopping the rest.
 */
#include "platform/host/devicerecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace host {
namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// The text and whole-number members, as data, so writing and reading agree.
struct TextMember
{
    const char *name;
    QString DeviceRecord::*field;
};
struct IntMember
{
    const char *name;
    qint32 DeviceRecord::*field;
};
// Changing a name here orphans the value in existing files: a missing member is no problem to the
// reader, so the field would silently keep its default.
const TextMember kTextMembers[] = {
    {"hc", &DeviceRecord::hc},
    {"DC", &DeviceRecord::DC},
    {"Name", &DeviceRecord::Name},
    {"Location", &DeviceRecord::Location},
    {"Interface", &DeviceRecord::Interface},
    {"dev_type_string", &DeviceRecord::dev_type_string},
    {"string", &DeviceRecord::string},
    {"iomisc", &DeviceRecord::iomisc},
    {"Values", &DeviceRecord::Values},
};
const IntMember kIntMembers[] = {
    {"misc", &DeviceRecord::misc},
    {"iotype", &DeviceRecord::iotype},
    {"value", &DeviceRecord::value},
    {"status", &DeviceRecord::status},
};

// True for 12 or 12.0, false for 12.5, "12" and 2147483648; the bounds are those of qint32, so
// callers can narrow an accepted value without loss.
bool isWholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return d == double(qint64(d)) && d >= -2147483648.0 && d <= 2147483647.0;
}

// Fills a record whose ref is already set, since the problem texts quote it. An absent member is
// accepted quietly; one of the wrong type is reported and its field left as it was.
void readMembers(const QJsonObject &o, DeviceRecord &d, int index, QStringList &problems)
{
    const auto bad = [&](const char *name) {
        problems << QStringLiteral("entry %1 (ref %2): member %3 unreadable").arg(index).arg(d.ref).arg(QLatin1String(name));
    };
    for (const TextMember &m : kTextMembers) {
        const QJsonValue v = o.value(QLatin1String(m.name));
        if (v.isString())
            d.*m.field = v.toString();
        else if (isWholeNumber(v)) // files written when the misc text was a number
            d.*m.field = QString::number(qint64(v.toDouble()));
        else if (!v.isUndefined())
            bad(m.name);
    }
    for (const IntMember &m : kIntMembers) {
        const QJsonValue v = o.value(QLatin1String(m.name));
        if (isWholeNumber(v))
            d.*m.field = qint32(v.toDouble());
        else if (!v.isUndefined())
            bad(m.name);
    }
    const QJsonValue lc = o.value(QLatin1String("lastchange"));
    if (lc.isString()) {
        // Text without an offset is taken as local time, which is how devicesToJson writes it;
        // text with "Z" or an offset is converted.
        d.lastchange = QDateTime::fromString(lc.toString(), Qt::ISODate).toLocalTime();
        if (!d.lastchange.isValid())
            bad("lastchange");
    } else if (!lc.isUndefined() && !lc.isNull()) {
        bad("lastchange");
    }
}

} // namespace

QByteArray devicesToJson(const std::vector<std::shared_ptr<DeviceRecord>> &devices)
{
    QJsonArray array;
    for (const auto &d : devices) {
        QJsonObject o;
        o.insert(QLatin1String("ref"), d->ref);
        for (const TextMember &m : kTextMembers)
            o.insert(QLatin1String(m.name), (*d).*m.field);
        // Derived from hc and DC, and not read back: editing it in the file changes nothing.
        o.insert(QLatin1String("code"), d->code());
        for (const IntMember &m : kIntMembers)
            o.insert(QLatin1String(m.name), (*d).*m.field);
        // Whole seconds only, so milliseconds are lost in a round trip. A time never set becomes
        // null, which the reader accepts without a problem.
        o.insert(QLatin1String("lastchange"),
                 d->lastchange.isValid() ? QJsonValue(d->lastchange.toLocalTime().toString(kTimeFormat))
                                         : QJsonValue(QJsonValue::Null));
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

DeviceFileContent devicesFromJson(const QByteArray &json)
{
    DeviceFileContent out;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError) {
        out.problems << QStringLiteral("not JSON: %1 at offset %2").arg(err.errorString()).arg(err.offset);
        return out;
    }
    if (!doc.isArray()) {
        out.problems << QStringLiteral("not a JSON array");
        return out;
    }
    const QJsonArray array = doc.array();
    QSet<int> refs;
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        const QJsonValue ref = o.value(QLatin1String("ref"));
        // The first entry with a ref wins: of two entries with ref 3, the second is skipped.
        if (!array.at(i).isObject() || !isWholeNumber(ref) || ref.toInt() <= 0 || refs.contains(ref.toInt())) {
            out.problems << QStringLiteral("entry %1 skipped: no usable, unique ref").arg(i);
            continue;
        }
        auto d = std::make_shared<DeviceRecord>();
        d->ref = ref.toInt();
        refs.insert(d->ref);
        readMembers(o, *d, i, out.problems);
        out.devices.push_back(std::move(d));
    }
    return out;
}

} // namespace host
