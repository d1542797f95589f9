/*
 * Paints the status line and the current analysis over the picture, and builds their texts.
 * drawOverlay is the entry point: it sets the clip, then picks the profile or histogram drawing
 * from what the variant holds. Marks on the picture go through Viewport::screenAt, so they follow
 * zoom and pan, while the plots keep to a strip along the bottom whose place depends on the
 * control's size alone. The text functions need no painter. Nothing is kept between calls.
 */
#include "inspector_overlay.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdio>

namespace ostrel::view {

namespace {

const QColor kMark(255, 200, 0);    // profile line, rectangle and plot
const QColor kPanel(0, 0, 0, 170);  // behind texts and plots
const QColor kText(255, 255, 255);

// Integers are pixel corners in panel coordinates, so half a pixel is added to reach the centre.
// At scale 4 with the origin at column 100, column 110 lands at (110.5 - 100) * 4 = 42.
QPointF screenOfPixelCentre(const Viewport& viewport, int column, int row) {
    const ScreenPoint p = viewport.screenAt({column + 0.5, row + 0.5});
    return {p.x, p.y};
}

void drawText(QPainter& painter, const QPoint& at, const QString& text) {
    // `at` is the left end of the baseline. boundingRect is relative to that point, so moving it
    // by `at` puts the box, with its small margin, behind the glyphs.
    const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-4, -2, 4, 2).translated(at);
    painter.fillRect(box, kPanel);
    painter.setPen(kText);
    painter.drawText(at, text);
}

// The plot area along the bottom: a third of the control, at most 120 pixels.
QRect plotArea(const QRect& area) {
    const int height = std::min(120, area.height() / 3);
    // QRect::bottom() is the last row inside the area, so taking off the height and 5 leaves 6
    // free rows below the plot, matching the 6 columns at either side.
    return QRect(area.left() + 6, area.bottom() - height - 5, area.width() - 12, height);
}

void drawProfile(QPainter& painter, const QRect& area, const Viewport& viewport, const ProfileAnalysis& analysis) {
    painter.setPen(QPen(kMark, 1));
    painter.drawLine(screenOfPixelCentre(viewport, analysis.from.column, analysis.from.row),
                     screenOfPixelCentre(viewport, analysis.to.column, analysis.to.row));
    const auto& samples = analysis.profile.samples;
    // The line on the picture stays, but minmax_element would return end iterators for no samples,
    // and these must not be dereferenced below.
    if (samples.empty()) {
        return;
    }
    const QRect plot = plotArea(area);
    painter.fillRect(plot, kPanel);
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end(),
                                                 [](const auto& a, const auto& b) { return a.value < b.value; });
    // At least 1, so a line of equal values does not divide by zero; it is drawn flat along the
    // bottom.
    const double span = std::max(1, high->value - low->value);
    // The 18 pixels at the top are kept for the line of text.
    const QRect inner = plot.adjusted(4, 18, -4, -4);
    QPainterPath path;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = inner.left() + (samples.size() == 1 ? 0.0 : inner.width() * double(i) / (samples.size() - 1));
        const double y = inner.bottom() - inner.height() * (samples[i].value - low->value) / span;
        i == 0 ? path.moveTo(x, y) : path.lineTo(x, y);
    }
    painter.setPen(QPen(kMark, 1));
    painter.drawPath(path);
    painter.setPen(kText);
    painter.drawText(plot.adjusted(4, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(profileText(analysis.profile)));
}

void drawHistogram(QPainter& painter, const QRect& area, const Viewport& viewport, const HistogramAnalysis& analysis) {
    const RegionStatistics& s = analysis.statistics;
    if (!analysis.wholeFrame) {
        const QPointF a = screenOfPixelCentre(viewport, s.rect.column0, s.rect.row0);
        // column1 and row1 are exclusive, so the last pixel inside is one less: columns 100 to 201
        // are outlined from the centre of 100 to the centre of 200.
        const QPointF b = screenOfPixelCentre(viewport, s.rect.column1 - 1, s.rect.row1 - 1);
        painter.setPen(QPen(kMark, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(a, b).normalized());
    }
    const QRect plot = plotArea(area);
    painter.fillRect(plot, kPanel);
    const QRect inner = plot.adjusted(4, 18, -4, -4);
    // The values from minimum to maximum in as many columns as the plot is wide.
    const int columns = std::max(1, inner.width());
    // Both ends count, so a region of one single value still gives a width above zero. Values 100
    // to 299 over 400 columns give 0.5 per column: value 101 goes to column 2 and column 1 stays
    // empty.
    const double valuesPerColumn = (s.maximum - s.minimum + 1) / double(columns);
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(columns), 0);
    for (int v = s.minimum; v <= s.maximum; ++v) {
        // The cap keeps a rounded quotient from indexing past the last column.
        const auto column =
            std::min<std::size_t>(static_cast<std::size_t>((v - s.minimum) / valuesPerColumn), counts.size() - 1);
        counts[column] += s.histogram[static_cast<std::size_t>(v)];
    }
    // At least 1, as the bar heights are divided by it.
    const std::uint64_t top = std::max<std::uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
    painter.setPen(kMark);
    for (int c = 0; c < columns; ++c) {
        // Heights are cut to whole pixels, so a column with 5 values against a top of 1000 gets no
        // bar in a plot 98 pixels high.
        const int h = static_cast<int>(inner.height() * double(counts[static_cast<std::size_t>(c)]) / double(top));
        if (h > 0) {
            painter.drawLine(inner.left() + c, inner.bottom(), inner.left() + c, inner.bottom() - h + 1);
        }
    }
    painter.setPen(kText);
    painter.drawText(plot.adjusted(4, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(statisticsText(s)));
}

}  // namespace

std::string viewStatusText(const Viewport& viewport, const GreyMapping& mapping) {
    char text[128];
    if (viewport.atFit()) {
        std::snprintf(text, sizeof text, "fit");
    } else {
        // Either axis would do here, since a zoomed view has one scale for both.
        std::snprintf(text, sizeof text, "x%.2f", viewport.scaleX());
    }
    std::string status = text;
    if (mapping.window) {
        std::snprintf(text, sizeof text, "  W %d  L %d", mapping.window->width, mapping.window->centre);
        status += text;
    }
    if (mapping.invert) {
        status += "  inverted";
    }
    return status;
}

// Each part is written at text + used, over the terminating null of the part before. A length of 5
// pixels at a pitch of 0.15 mm gives "Length 5.0 px (0.75 mm)"; without samples the minimum and
// maximum are left out.
std::string profileText(const LineProfile& profile) {
    char text[160];
    int used = std::snprintf(text, sizeof text, "Length %.1f px", profile.lengthPixels);
    if (profile.lengthMm) {
        used +=
            std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), " (%.2f mm)", *profile.lengthMm);
    }
    if (!profile.samples.empty()) {
        const auto [low, high] = std::minmax_element(profile.samples.begin(), profile.samples.end(),
                                                     [](const auto& a, const auto& b) { return a.value < b.value; });
        std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), "  Min %d  Max %d", low->value,
                      high->value);
    }
    return text;
}

std::string statisticsText(const RegionStatistics& s) {
    char text[192];
    std::snprintf(text, sizeof text, "Mean %.1f  SD %.1f  Min %d  Max %d  (%llu px)", s.mean, s.standardDeviation,
                  s.minimum, s.maximum, static_cast<unsigned long long>(s.count));
    return text;
}

void drawOverlay(QPainter& painter, const QRect& area, const Viewport& viewport, const GreyMapping& mapping,
                 const Analysis& analysis) {
    // The clip, pens and brush set from here on are undone by restore(), so the caller's painter
    // comes back unchanged.
    painter.save();
    painter.setClipRect(area);
    if (!(viewport.atFit() && mapping.untouched())) {
        drawText(painter, QPoint(area.left() + 6, area.top() + 4 + painter.fontMetrics().ascent()),
                 QString::fromStdString(viewStatusText(viewport, mapping)));
    }
    // With std::monostate in the variant both get_if calls return null and no analysis is drawn.
    if (const auto* profile = std::get_if<ProfileAnalysis>(&analysis)) {
        drawProfile(painter, area, viewport, *profile);
    } else if (const auto* histogram = std::get_if<HistogramAnalysis>(&analysis)) {
        drawHistogram(painter, area, viewport, *histogram);
    }
    painter.restore();
}

}  // namespace ostrel::view
