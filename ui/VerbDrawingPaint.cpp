// Painting the dots as ink on paper through the ink sheet, at the display's physical
// resolution, and the drawing's small ring-shaped mouse cursor.
#include "ui/VerbDrawing.h"

#include "ui/Ink.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace zirlin::ui
{
void VerbDrawing::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float) getWidth() * scale);
    const int h = juce::roundToInt ((float) getHeight() * scale);
    bool whole = paintedX.size() != (size_t) particleCount;

    if (sheet.width != w || sheet.height != h)
    {
        sheet.setSize (w, h);
        dirty = true;
        whole = true;
    }

    // Only a frame that moved something (or a new raster) stamps again, and only
    // where dots moved from or to.
    if (dirty)
    {
        const auto area = whole ? sheet.bounds() : toSheet (askedAreaValid ? askedArea : movedArea());
        render (area);
        dirty = false;
        askedAreaValid = false;

        // Frames that moved more after asking for a repaint: show that too.
        const auto shown = toComponent (area);
        if (! g.getClipBounds().contains (shown))
            repaint (shown);
    }

    if (sheet.image.isValid())
        g.drawImage (sheet.image, getLocalBounds().toFloat());
}

void VerbDrawing::render (juce::Rectangle<int> area)
{
    if (! area.isEmpty())
    {
        const float sx = (float) sheet.width / logicalWidth;
        const float sy = (float) sheet.height / logicalHeight;
        sheet.clear (area);
        sheet.stampScaled (drawX.data(), drawY.data(), size.data(), particleCount, border, sx, sy, area);
        sheet.develop (Ink::ink, area);
    }
    paintedX = drawX;
    paintedY = drawY;
}

juce::Rectangle<float> VerbDrawing::movedArea() const noexcept
{
    if (paintedX.size() != (size_t) particleCount)
        return { -border, -border, logicalWidth, logicalHeight };

    // Four dots at a time; a dot that did not move widens nothing, and neither does a
    // NaN position (its comparisons fail). Each operand order below is std::min's or
    // std::max's, and each running bound takes a value only when it is beyond it.
    float left = logicalWidth, right = -logicalWidth, top = logicalHeight, bottom = -logicalHeight;
    const float* x = drawX.data();
    const float* y = drawY.data();
    const float* oldX = paintedX.data();
    const float* oldY = paintedY.data();
    const float* sizes = size.data();
    size_t i = 0;
   #if defined (__SSE2__)
    {
        const __m128 nowhere = _mm_set1_ps (std::numeric_limits<float>::infinity());
        const __m128 half = _mm_set1_ps (0.5f);
        __m128 l = _mm_set1_ps (left), r = _mm_set1_ps (right), t = _mm_set1_ps (top), b = _mm_set1_ps (bottom);
        for (; i + 4 <= (size_t) particleCount; i += 4)
        {
            const __m128 nx = _mm_loadu_ps (x + i), ny = _mm_loadu_ps (y + i);
            const __m128 ox = _mm_loadu_ps (oldX + i), oy = _mm_loadu_ps (oldY + i);
            const __m128 h = _mm_mul_ps (half, _mm_loadu_ps (sizes + i));
            const __m128 moved = _mm_or_ps (_mm_cmpneq_ps (nx, ox), _mm_cmpneq_ps (ny, oy));
            const auto unlessStill = [moved] (__m128 v, __m128 still)
            { return _mm_or_ps (_mm_and_ps (moved, v), _mm_andnot_ps (moved, still)); };
            l = _mm_min_ps (unlessStill (_mm_sub_ps (_mm_min_ps (ox, nx), h), nowhere), l);
            r = _mm_max_ps (unlessStill (_mm_add_ps (_mm_max_ps (ox, nx), h), _mm_sub_ps (_mm_setzero_ps(), nowhere)), r);
            t = _mm_min_ps (unlessStill (_mm_sub_ps (_mm_min_ps (oy, ny), h), nowhere), t);
            b = _mm_max_ps (unlessStill (_mm_add_ps (_mm_max_ps (oy, ny), h), _mm_sub_ps (_mm_setzero_ps(), nowhere)), b);
        }
        float lanes[4][4];
        _mm_storeu_ps (lanes[0], l);
        _mm_storeu_ps (lanes[1], r);
        _mm_storeu_ps (lanes[2], t);
        _mm_storeu_ps (lanes[3], b);
        for (int k = 0; k < 4; ++k)
        {
            left = std::min (left, lanes[0][k]);
            right = std::max (right, lanes[1][k]);
            top = std::min (top, lanes[2][k]);
            bottom = std::max (bottom, lanes[3][k]);
        }
    }
   #endif
    for (; i < (size_t) particleCount; ++i)
    {
        const bool moved = x[i] != oldX[i] || y[i] != oldY[i];
        const float h = 0.5f * sizes[i];
        const float lo = std::min (x[i], oldX[i]) - h, hi = std::max (x[i], oldX[i]) + h;
        const float up = std::min (y[i], oldY[i]) - h, down = std::max (y[i], oldY[i]) + h;
        left = moved && lo < left ? lo : left;
        right = moved && hi > right ? hi : right;
        top = moved && up < top ? up : top;
        bottom = moved && down > bottom ? down : bottom;
    }
    if (! (left < right && top < bottom))
        return {};
    return { left, top, right - left, bottom - top };
}

juce::Rectangle<int> VerbDrawing::toSheet (juce::Rectangle<float> logical) const
{
    // A pixel more on each side absorbs the rounding of the stamps' own mapping.
    const float sx = (float) sheet.width / logicalWidth, sy = (float) sheet.height / logicalHeight;
    const auto x0 = (int) std::floor ((logical.getX() + border) * sx) - 1;
    const auto y0 = (int) std::floor ((logical.getY() + border) * sy) - 1;
    const auto x1 = (int) std::floor ((logical.getRight() + border) * sx) + 2;
    const auto y1 = (int) std::floor ((logical.getBottom() + border) * sy) + 2;
    if (logical.isEmpty())
        return {};
    return juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1).getIntersection (sheet.bounds());
}

juce::Rectangle<int> VerbDrawing::toComponent (juce::Rectangle<int> sheetArea) const
{
    // The image is stretched over the component: a sheet pixel may touch the screen
    // pixels either side of its own.
    const float kx = (float) getWidth() / (float) std::max (sheet.width, 1);
    const float ky = (float) getHeight() / (float) std::max (sheet.height, 1);
    return juce::Rectangle<float> ((float) sheetArea.getX() * kx, (float) sheetArea.getY() * ky,
                                   (float) sheetArea.getWidth() * kx, (float) sheetArea.getHeight() * ky)
        .getSmallestIntegerContainer()
        .expanded (1)
        .getIntersection (getLocalBounds());
}

void VerbDrawing::repaintMoved()
{
    dirty = true;
    if (sheet.width < 1 || paintedX.size() != (size_t) particleCount)
        repaint();
    else
    {
        askedArea = movedArea();
        askedAreaValid = true;
        if (const auto area = toSheet (askedArea); ! area.isEmpty())
            repaint (toComponent (area));
    }
}

juce::MouseCursor VerbDrawing::makeCursor()
{
    // Drawn at twice its logical size so it stays crisp on dense displays.
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    {
        juce::Graphics g (image);
        const juce::Rectangle<float> ring (12.5f, 12.5f, 7.0f, 7.0f);
        g.setColour (Ink::paper);
        g.fillEllipse (ring);
        g.setColour (Ink::ink);
        g.drawEllipse (ring, 2.4f);
    }
    return juce::MouseCursor (juce::ScaledImage (image, 2.0), { 8, 8 });
}
} // namespace zirlin::ui
