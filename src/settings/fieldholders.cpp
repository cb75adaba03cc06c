#include "settings/fieldholders.h"

#include <QStringList>
#include <algorithm>

namespace sensormap {

QHash<QString, QString> fieldHoldersAfterLoad(const QHash<QString, QString> &before,
                                              const QList<std::pair<QString, QString>> &entries,
                                              const std::function<bool(const QString &code)> &hasDevice)
{
    QHash<QString, QStringList> codesOf; // upper-case field -> upper-case codes, in file order
    QStringList fields;
    for (const auto &[code, field] : entries) {
        const QString f = field.trimmed().toUpper();
        const QString c = code.trimmed().toUpper();
        if (f.isEmpty() || c.isEmpty())
            continue;
        if (!codesOf.contains(f))
            fields << f;
        if (!codesOf[f].contains(c))
            codesOf[f] << c;
    }
    QHash<QString, QString> holders;
    for (const QString &f : std::as_const(fields)) {
        const QStringList &codes = codesOf[f];
        QString holder = before.value(f);
        if (!codes.contains(holder)) {
            holder = codes.constFirst();
            const auto withDevice = std::find_if(codes.cbegin(), codes.cend(), [&](const QString &c) {
                return codes.size() > 1 && hasDevice && hasDevice(c);
            });
            if (withDevice != codes.cend())
                holder = *withDevice;
        }
        holders.insert(f, holder);
    }
    return holders;
}

QString codeThatRenames(const QHash<QString, QString> &holders, const QString &field,
                        const QList<FieldGivenUp> &givenUp)
{
    if (givenUp.size() == 1)
        return givenUp.constFirst().newName.isEmpty() ? QString() : givenUp.constFirst().code;
    QStringList codes;
    for (const FieldGivenUp &g : givenUp)
        codes << g.code;
    const QString keeper = historyKeeper(holders, field, codes);
    for (const FieldGivenUp &g : givenUp)
        if (!keeper.isEmpty() && g.code.trimmed().compare(keeper, Qt::CaseInsensitive) == 0 && !g.newName.isEmpty())
            return g.code;
    return QString();
}

QString historyKeeper(const QHash<QString, QString> &holders, const QString &field, const QStringList &codes)
{
    const QString holder = holders.value(field.trimmed().toUpper());
    for (const QString &c : codes)
        if (!holder.isEmpty() && c.trimmed().compare(holder, Qt::CaseInsensitive) == 0)
            return c.trimmed();
    return QString();
}

} // namespace sensormap
