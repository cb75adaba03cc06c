/*
 * Maps a weather icon name or address to an icon number through an ordered table of text tests.
 * IconNameFromURL cuts the file name out of an address, and WeatherIconNumber lowers a name's
 * letters and walks the table until holds() accepts a rule. The two functions don't call each
 * other: a caller that has an address applies them in that order. Both answer "0" when they find
 * nothing.
 */
#include "weather/weathericons.h"

#include <array>

namespace {

enum class Test { StartsWith, Equals, Contains };

struct IconRule
{
    Test test;
    // Must be lower case: holds() compares case-sensitively with a name that WeatherIconNumber has
    // already lowered.
    const char *text;
    const char *number;
};

// Tried in order; the first rule that holds decides. The order matters:
// "cloudy" alone is 26 but "mcloudy" is 28, "bkn" is caught by its first
// letter before any later rule, "nsct" must not reach the "sct" rule.
constexpr std::array<IconRule, 44> IconRules{{
    {Test::StartsWith, "b", "43"},       {Test::Equals, "cloudy", "26"},
    {Test::StartsWith, "c", "27"},       {Test::StartsWith, "d", "11"},
    {Test::Equals, "fair", "30"},        {Test::Contains, "few", "30"},
    {Test::Contains, "fg", "20"},        {Test::StartsWith, "fl", "13"},
    {Test::StartsWith, "fo", "20"},      {Test::StartsWith, "fu", "28"},
    {Test::StartsWith, "fr", "8"},       {Test::StartsWith, "ha", "21"},
    {Test::StartsWith, "hi_b", "30"},    {Test::Contains, "clr", "32"},
    {Test::Contains, "mocldy", "28"},    {Test::Contains, "cldy", "30"},
    {Test::StartsWith, "sct", "28"},     {Test::Contains, "shwrs", "40"},
    {Test::Contains, "tsra", "17"},      {Test::StartsWith, "sk", "32"},
    {Test::Contains, "clouds", "32"},    {Test::StartsWith, "ho", "36"},
    {Test::Contains, "lp", "6"},         {Test::Contains, "cloudy", "28"},
    {Test::StartsWith, "mist", "9"},     {Test::Contains, "mix", "16"},
    {Test::StartsWith, "na", "0"},       {Test::StartsWith, "nra", "40"},
    {Test::StartsWith, "nsc", "4"},      {Test::StartsWith, "nsn", "16"},
    {Test::StartsWith, "nt", "4"},       {Test::Contains, "wind", "23"},
    {Test::StartsWith, "p", "30"},       {Test::StartsWith, "ra", "40"},
    {Test::StartsWith, "shs", "16"},     {Test::StartsWith, "sh", "11"},
    {Test::StartsWith, "sl", "5"},       {Test::StartsWith, "sm", "22"},
    {Test::StartsWith, "sn", "16"},      {Test::StartsWith, "s", "32"},
    {Test::StartsWith, "tc", "30"},      {Test::StartsWith, "ts", "4"},
    {Test::StartsWith, "wi", "23"},      {Test::StartsWith, "w", "7"},
}};

bool holds(const IconRule &rule, const QString &s)
{
    const QLatin1String text(rule.text);
    switch (rule.test) {
    case Test::StartsWith: return s.startsWith(text);
    case Test::Equals: return s == text;
    case Test::Contains: return s.contains(text);
    }
    // Not reached for the three enum values, which return above; any other value counts as a rule
    // that does not hold.
    return false;
}

} // namespace

QString IconNameFromURL(const QString &url)
{
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("0");
    // The search starts at the last slash, so dots earlier in the address are passed over. In
    // "/sct60.jpg" the slash is at 0 and the dot at 6, so five characters from position 1 give
    // "sct60".
    const qsizetype dot = url.indexOf(QLatin1Char('.'), slash);
    if (dot < 0)
        return QStringLiteral("0");
    return url.mid(slash + 1, dot - slash - 1);
}

QString WeatherIconNumber(const QString &name)
{
    const QString s = name.toLower();
    // "nsct" fails the "sct" rule, which tests the start of the name, and stops at "nsc" with "4";
    // "sct60" stops at "sct" with "28".
    for (const IconRule &rule : IconRules)
        if (holds(rule, s))
            return QString::fromLatin1(rule.number);
    return QStringLiteral("0");
}
