#pragma once
// The 1-Wire families this library knows, described once: family code, the
// type name the bus cycle dispatches on, and how to build the container.
// A family missing here still shows up in a search; its container offers
// only the name "Unknown" and the address.

#include <QString>

#include <memory>

namespace onewire {

class OneWireContainer;
namespace detail { struct BusHandle; }

struct FamilyInfo
{
    int code;
    const char *name;
    std::unique_ptr<OneWireContainer> (*make)(const detail::BusHandle &bus, const QString &address,
                                              const FamilyInfo &family);
};

// nullptr for a family we do not know.
const FamilyInfo *findFamily(int code);
QString familyName(int code);

// Address texts. The library's form is 16 hex digits with the family code
// last (owserver's r_address); owserver's folder names are family.id
// ("28.000028D70100"). Both throw platform::OneWireError on malformed input.
int familyOfAddress(const QString &address);
QString folderOfAddress(const QString &address);
QString addressOfRom(const QByteArray &rom); // 8 ROM bytes, family first
// True when text is exactly `digits` hexadecimal digits (either case).
bool isHexDigits(QStringView text, int digits);

} // namespace onewire
