// The figures by which the console estimates, before Qt lays it out, what
// outside HTML may cost its layout: the sizes the bounds on outside HTML
// let through (tovani_html_bounds.h) and the heights they count, read by
// those bounds and by every budget of a document that shows outside text,
// so that both count the same layout. Compile-time constants; any thread.
#pragma once

#include <algorithm>
#include <array>

namespace KvoTovani {

struct LayoutNumbers {
    // A row of text, in pixels, where the desktop's fonts are not known (no
    // GUI application): a desktop font of some 11 pixels lays a row out in
    // about that.
    static constexpr int rowHeight = 16;
    // What Qt adds to a font's line spacing as it lays out a row: its
    // ascent and descent are each rounded up to a pixel.
    static constexpr int rowRounding = 1;
    // A row of a font size a line names, per pixel of that size: the faces
    // a line may name or fall back to set their line spacing at 1.15 to
    // some 1.4 times their size.
    static constexpr double rowPerFontPixel = 1.5;
    // A row of a font Qt sizes relative to the text's (headings, "big", a
    // font's size 1 to 7), by its steps above the text's size: Qt's scales
    // for steps 1 to 4 (size 7, the largest, is 2.4 times the text's). A
    // smaller size is counted as the text's.
    static constexpr std::array<double, 4> fontStepScales{1.2, 1.5, 2.0, 2.4};
    static constexpr double fontStepScale(int steps)
    {
        return steps <= 0 ? 1.0 : fontStepScales[std::min<std::size_t>(std::size_t(steps), fontStepScales.size()) - 1];
    }
    // The most of a picture's side, in pixels: more than the pane is wide,
    // so a picture shows whole; its height counts toward the line's.
    static constexpr int maxImageSide = 1024;
    // The most of a table's border, padding and spacing, in pixels: each
    // adds to every row's height.
    static constexpr int maxTableSpacing = 16;
    // The spacing between a table's cells where the table names none.
    static constexpr int defaultTableSpacing = 2;
    // What a table cell's border, padding and spacing may add to its row,
    // at their most: each on both sides.
    static constexpr int cellFrame = 6 * maxTableSpacing;
    // The largest font, in pixels or points: larger ones make every line
    // as tall.
    static constexpr int maxFontSize = 48;
    // The pixels of a point where the screen's are not known: 96 dots an
    // inch, 72 points.
    static constexpr double pixelsPerPoint = 96.0 / 72.0;
};

}  // namespace KvoTovani
