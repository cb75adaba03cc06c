#pragma once
// The chart of the trends page: its file names, the small self-refreshing
// chart page shown in a frame while the chart ends "Now", and the chart cell.
//
// Files: <app>/HTML/Vorl/qdz<client address without dots><group><period>.html
// and the image of the same name ending .jpg, one pair per client address,
// group and period. Address and group keep ASCII letters, digits and "-";
// any other character becomes "_" and its UTF-8 bytes in hex, and a name
// longer than 64 characters becomes a hash, so a file can only ever lie in
// HTML/Vorl.

#include <QString>

struct PluginContext;
struct TrendRequest;

// gChartPageURL, gChartImageURL, gChartPagePath, gChartImagePath.
void BuildChartFileNames(PluginContext &ctx, TrendRequest &request);
// The file name part of an outside text, as above (without the hash rule).
QString ChartNamePart(const QString &text);
// The chart page: shows the image and re-posts itself as a chart redraw
// after NextRefreshInterval seconds.
QString ChartPageText(PluginContext &ctx, const TrendRequest &request);
// The chart section of the page (or, for a chart redraw, the whole answer).
// Where no chart was drawn, its place says why: "No Items Selected for
// Line Graph" only where nothing is ticked; ticked series without a row
// in the period "No data for this period." (NoPeriodDataText); a drawing
// that failed ChartFailedText().
void WriteChartSection(PluginContext &ctx, TrendRequest &request);
QString ChartFailedText();
