/*
 * Looks up 1-Wire families by code in a constant table and converts between the text and byte
 * forms of an address. Reading an address text goes through romOfAddress, which checks it and puts
 * the family code first; addressOfRom performs the opposite reversal.
 */
#include "families.h"

#include "pathcontainer.h"
#include "platform/errors.h"


namespace onewire {

using namespace detail;

// Codes in ascending order. DS1920 stands for the whole family 10
// (DS1820, DS18S20): the bus cycle reads them all alike.
static constexpr FamilyInfo kFamilies[] = {
    {0x01, "DS1990A", makePlain},
    {0x05, "DS2405", makeSwitch},
    {0x09, "DS1982", makePlain},
    {0x10, "DS1920", makeThermometer},
    {0x12, "DS2406", makeSwitch},
    {0x1D, "DS2423", makeCounter},
    {0x20, "DS2450", makeDS2450},
    {0x21, "DS1921", makeThermochron},
    {0x22, "DS1822", makeThermometer},
    {0x26, "DS2438", makeDS2438},
    {0x28, "DS18B20", makeThermometer},
    {0x29, "DS2408", makeSwitch},
    {0x30, "DS2760", makeDS2760},
    {0x3A, "DS2413", makeSwitch},
};

// The result points into the static table, so it stays valid and must not be deleted.
const FamilyInfo *findFamily(int code)
{
    for (const FamilyInfo &f : kFamilies) {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

QString familyName(int code)
{
    const FamilyInfo *f = findFamily(code);
    return f ? QString::fromLatin1(f->name) : QStringLiteral("Unknown");
}

bool isHexDigits(QStringView text, int digits)
{
    if (text.size() != digits)
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

static QByteArray romOfAddress(const QString &address)
{
    // The check comes first because fromHex skips characters that are not hex digits and would
    // quietly return other bytes.
    if (!isHexDigits(address, 16))
        throw platform::OneWireError(
            QStringLiteral("\"%1\" is not a 1-Wire address (16 hexadecimal digits)").arg(address));
    QByteArray bytes = QByteArray::fromHex(address.toLatin1());
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

int familyOfAddress(const QString &address)
{
    // char may be signed; without quint8 a code from 0x80 up could come out negative.
    return quint8(romOfAddress(address).at(0));
}

QString folderOfAddress(const QString &address)
{
    const QByteArray rom = romOfAddress(address);
    // An address ending in 0001D728000028 becomes "28.000028D70100"; the eighth ROM byte, the
    // checksum, is left out.
    return QString::fromLatin1(rom.left(1).toHex().toUpper() + '.' + rom.mid(1, 6).toHex().toUpper());
}

QString addressOfRom(const QByteArray &rom)
{
    if (rom.size() != 8)
        throw platform::OneWireError(QStringLiteral("a 1-Wire ROM has 8 bytes, not %1").arg(rom.size()));
    QByteArray reversed = rom;
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

} // namespace onewire
