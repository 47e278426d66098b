// The figures by which the console estimates, before Qt lays it out, what
// outside HTML may cost its layout: the sizes the bounds on outside HTML
// let through (tovani_html_bounds.h) and the heights they count, read by
// those bounds and by every budget of a document that shows outside text,
// so that both count the same layout. Compile-time constants; any thread.
#pragma once

namespace KvoTovani {

struct LayoutNumbers {
    // A row of text as the bounds count it, in pixels: the pane's font at
    // its usual size lays a row out in about that.
    static constexpr int rowHeight = 16;
    // The most of a picture's side, in pixels: more than the pane is wide,
    // so a picture shows whole; its height counts toward the line's.
    static constexpr int maxImageSide = 1024;
    // The most of a table's border, padding and spacing, in pixels: each
    // adds to every row's height.
    static constexpr int maxTableSpacing = 16;
    // What a table cell's border, padding and spacing may add to its row,
    // at their most: each on both sides.
    static constexpr int cellFrame = 6 * maxTableSpacing;
    // The largest font, in pixels or points: larger ones make every line
    // as tall.
    static constexpr int maxFontSize = 48;
};

}  // namespace KvoTovani
