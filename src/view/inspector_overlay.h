#pragma once
// What the inspector draws over the picture: the zoom and window values, and the profile or histogram the
// operator asked for, as a small plot along the bottom of the control.
#include <QRect>
#include <optional>
#include <string>
#include <variant>

#include "grey_mapping.h"
#include "line_profile.h"
#include "region_statistics.h"
#include "viewport.h"

class QPainter;

namespace ostrel::view {

struct ProfileAnalysis {
    Viewport::Pixel from;
    Viewport::Pixel to;
    LineProfile profile;
};

struct HistogramAnalysis {
    bool wholeFrame = true;
    RegionStatistics statistics;
};

using Analysis = std::variant<std::monostate, ProfileAnalysis, HistogramAnalysis>;

// "x4.00" and, with a window set, "W 2000  L 1500"; "inverted" when it is.
std::string viewStatusText(const Viewport& viewport, const GreyMapping& mapping);
// "Length 120.4 px (18.06 mm)  Min 100  Max 4000"
std::string profileText(const LineProfile& profile);
// "Mean 1500.2  SD 12.5  Min 1400  Max 1600  (3200 px)"
std::string statisticsText(const RegionStatistics& statistics);

// Draws the status line (unless the view is at fit and the mapping untouched) and the analysis over `area`.
void drawOverlay(QPainter& painter, const QRect& area, const Viewport& viewport, const GreyMapping& mapping,
                 const Analysis& analysis);

}  // namespace ostrel::view
