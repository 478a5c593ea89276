// Stamping and developing for the ink sheet.
#include "ui/InkSheet.h"

#include <algorithm>
#include <cmath>

#include "ui/Ink.h"

namespace zirlin::ui
{
// Sizes below one pixel are raised to 1, so the ink map, image and development record are never
// empty. Calling again with an unchanged size returns early and keeps the ink.
void InkSheet::setSize (int newWidth, int newHeight)
{
    newWidth = std::max (1, newWidth);
    newHeight = std::max (1, newHeight);
    if (newWidth == width && newHeight == height)
        return;

    width = newWidth;
    height = newHeight;
    // A new size zeroes every cell. Casting to size_t before multiplying keeps width * height from
    // overflowing int.
    ink.assign ((size_t) width * (size_t) height, 0u);
    image = juce::Image (juce::Image::RGB, width, height, false);
    developed.assign (ink.size(), 0u);
    // The new image has never been written, so the next develop must write every pixel and not
    // only the changed ones.
    developedValid = false;
}

void InkSheet::clear()
{
    // Only the ink is zeroed. The image keeps its pixels until develop finds that each pixel's ink
    // differs from what it was developed from.
    std::fill (ink.begin(), ink.end(), 0u);
}

void InkSheet::clear (juce::Rectangle<int> area)
{
    // Clipping to the sheet first means an area partly off the sheet clears only the overlap, and
    // an area wholly off it clears nothing.
    area = area.getIntersection (bounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        auto* row = ink.data() + (size_t) y * (size_t) width;
        std::fill (row + area.getX(), row + area.getRight(), 0u);
    }
}

void InkSheet::stampAnySize (float left, float top, float right, float bottom, juce::Rectangle<int> area)
{
    // Edges far outside only ever weigh cells that are dropped; keep them in int range.
    left = std::max (left, -1.0f);
    top = std::max (top, -1.0f);
    right = std::min (right, (float) width + 1.0f);
    bottom = std::min (bottom, (float) height + 1.0f);

    // Example: a square from 2.25 to 3.75 gives c0 = 2 and c1 = 3.
    const int c0 = (int) std::floor (left), c1 = (int) std::floor (right);
    const int r0 = (int) std::floor (top), r1 = (int) std::floor (bottom);

    // The edge cells take the part of the square that overlaps them, inner cells all of it.
    const auto weight = [] (int i, int i0, int i1, float lo, float hi)
    {
        // With that square, column 2 weighs 3 - 2.25 = 0.75 and column 3 weighs 3.75 - 3 = 0.75. A
        // square from 2.2 to 2.7 lies in one cell and weighs 0.5. An edge exactly on a cell
        // boundary gives the last cell weight 0.
        if (i0 == i1)
            return hi - lo;
        if (i == i0)
            return (float) (i0 + 1) - lo;
        if (i == i1)
            return hi - (float) i1;
        return 1.0f;
    };

    // Rows and columns are clipped to the area's inclusive last index, so ink falling outside the
    // area is dropped.
    const int rowFirst = std::max (r0, area.getY()), rowLast = std::min (r1, area.getBottom() - 1);
    const int colFirst = std::max (c0, area.getX()), colLast = std::min (c1, area.getRight() - 1);
    for (int r = rowFirst; r <= rowLast; ++r)
    {
        const float rowWeight = weight (r, r0, r1, top, bottom);
        auto* row = ink.data() + (size_t) r * (size_t) width;
        for (int c = colFirst; c <= colLast; ++c)
        {
            const float covered = rowWeight * weight (c, c0, c1, left, right);
            // Rounded half up: a cell covered 0.75 * 0.75 = 0.5625 adds (uint32_t) (143.4375 +
            // 0.5) = 143.
            row[c] += (uint32_t) (covered * (float) fullCoverage + 0.5f);
        }
    }
}

void InkSheet::rebuildPalette (juce::Colour inkColour)
{
    // The colour is kept so develop can tell when the palette is out of date.
    paletteColour = inkColour;
    palette.resize ((size_t) paletteSize);
    rgbPalette.resize ((size_t) paletteSize);
    for (int i = 0; i < paletteSize; ++i)
    {
        // Up to one coverage the paper takes the ink; from four to eleven the ink
        // darkens towards the pile colour.
        const float t = (float) i / (float) fullCoverage;
        const auto inner = inkColour.interpolatedWith (Ink::pile, juce::jlimit (0.0f, 1.0f, (t - 4.0f) / 7.0f));
        const auto colour = Ink::paper.interpolatedWith (inner, std::min (t, 1.0f));
        const auto argb = colour.getPixelARGB();
        // Both tables are filled, but develop reads only rgbPalette.
        palette[(size_t) i] = argb;
        rgbPalette[(size_t) i].setARGB (argb.getAlpha(), argb.getRed(), argb.getGreen(), argb.getBlue());
    }
}

const juce::Image& InkSheet::develop (juce::Colour inkColour, juce::Rectangle<int> area)
{
    jassert (image.isValid());
    // The palette is built on the first develop and rebuilt whenever the ink colour differs. A
    // rebuilt palette makes every earlier pixel stale.
    if (rgbPalette.empty() || inkColour != paletteColour)
    {
        rebuildPalette (inkColour);
        developedValid = false;
    }

    // A new image or palette: every pixel, whatever it was developed from before.
    const bool everything = ! developedValid;
    // When everything must be written, the given area is ignored and the whole sheet is developed.
    area = everything ? bounds() : area.getIntersection (bounds());
    if (area.isEmpty())
        return image;

    const juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                          juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
    {
        // This is the offset of the row's first pixel in both ink and developed, which share the
        // sheet's row-major layout.
        const auto first = (size_t) (area.getY() + y) * (size_t) width + (size_t) area.getX();
        developRow (ink.data() + first, developed.data() + first, pixels.getLinePointer (y), pixels.pixelStride,
                    area.getWidth(), everything);
    }
    // After any pass, each pixel in the area records the ink it shows, so later calls can compare
    // pixel by pixel.
    developedValid = true;
    return image;
}

void InkSheet::developRow (const uint32_t* amounts, uint32_t* was, uint8_t* line, int pixelStride, int count,
                           bool everything)
{
    // Ink beyond the last palette entry shows that entry, so piled-up coverage stops at the pile
    // colour.
    const auto last = (uint32_t) (paletteSize - 1);
    const auto developPixels = [&] (int from, int to)
    {
        for (int x = from; x < to; ++x)
        {
            // Recording the ink while writing the pixel keeps developed in step with the image.
            was[x] = amounts[x];
            *reinterpret_cast<juce::PixelRGB*> (line + (size_t) x * (size_t) pixelStride) = rgbPalette[std::min (amounts[x], last)];
        }
    };
    if (everything)
    {
        developPixels (0, count);
        return;
    }

    // Most of a moving picture keeps its ink from one paint to the next: find what
    // changed sixteen pixels at a time, then four.
    int x = 0;
   #if defined (__SSE2__)
    const auto sameFour = [&] (int at)
    {
        return _mm_cmpeq_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (amounts + at)),
                                _mm_loadu_si128 (reinterpret_cast<const __m128i*> (was + at)));
    };
    for (; x + 16 <= count; x += 16)
    {
        const __m128i same = _mm_and_si128 (_mm_and_si128 (sameFour (x), sameFour (x + 4)),
                                            _mm_and_si128 (sameFour (x + 8), sameFour (x + 12)));
        // A movemask of 0xffff means all 16 bytes, and so all four 32-bit lanes of every group,
        // compared equal.
        if (_mm_movemask_epi8 (same) == 0xffff)
            continue;
        // A group of sixteen with a change is narrowed to its changed groups of four, and each of
        // those is redeveloped whole.
        for (int four = x; four < x + 16; four += 4)
            if (_mm_movemask_epi8 (sameFour (four)) != 0xffff)
                developPixels (four, four + 4);
    }
   #endif
    // The remainder past the last full sixteen, or every pixel without SSE2, is compared one at a
    // time.
    for (; x < count; ++x)
        if (amounts[x] != was[x])
            developPixels (x, x + 1);
}
} // namespace zirlin::ui
