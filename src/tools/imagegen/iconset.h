#pragma once
// The images the pages and status strings name, drawn by us: paths relative
// to the root's HTML folder ("images/sensors/ON.gif") and a routine drawing
// each. The file format follows the path's extension (".gif" or ".jpg" in
// any case). Kept as data so the generator sees one list.

#include <QImage>
#include <QString>
#include <functional>
#include <vector>

namespace imagegen {

struct IconSpec
{
    QString path;
    std::function<QImage()> draw;
};

// Temperatures and thermostats from kLowest to kHighest whole degrees (the
// status strings switch to "cold" and "hot" outside that range), compass
// points and whole-degree wind directions, and the fixed icons.
inline constexpr int kLowest = -59;
inline constexpr int kHighest = 200;

std::vector<IconSpec> statusIcons();

// The strip and legend tiles under motion/: colour levels TEMP0.JPG ..
// TEMP256.JPG (cold to hot) and TEMPBLACK.JPG (no data), on/off shades
// MOTION0.jpg .. MOTION256.jpg (dark off to bright on), the one-pixel-wide
// ticks BARWHITE.GIF and BARBLACK.GIF. Pages stretch them to any size.
std::vector<IconSpec> levelImages();
inline constexpr int kLevelStep = 16;
inline constexpr int kTopLevel = 256;

// Under images/weather/: condition icons 0 to 47 in the feed's numbering,
// each also as "N_w.gif" for the older forecast layout, the captions
// current_cond, local_cond and fore, and the barometer arrows.
std::vector<IconSpec> weatherImages();
inline constexpr int kWeatherCodes = 48;

// At the top of HTML, beside the header's clock (in statusIcons): the
// logo bar's sunrise.gif, sunset.gif and kesmall.jpg.
std::vector<IconSpec> headerImages();

// Every set above, the whole of what the service ships.
std::vector<IconSpec> shippedImages();

// "_4" for -4: the file name part the status strings use for a number.
QString numberName(int n);

} // namespace imagegen
