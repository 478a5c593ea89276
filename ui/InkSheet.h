// An offscreen raster that collects ink from many small anti-aliased stamps and
// develops it into an image: paper where there is none, the ink colour at one
// full coverage, darkening to the pile colour where ink has piled up.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace zirlin::ui
{
class InkSheet
{
public:
    /** One full coverage of a pixel. */
    static constexpr uint32_t fullCoverage = 255;
    /** Entries in the palette: up to 14 coverages; more shows the last one. */
    static constexpr int paletteSize = 3570;

    /** Values below 1 become 1. The same size keeps the ink; a new one clears it
        and replaces the image. */
    void setSize (int newWidth, int newHeight);
    void clear();
    /** Clears only the ink inside `area` (sheet pixels). */
    void clear (juce::Rectangle<int> area);
    /** Adds an axis-aligned square of side `size` centred at (x, y), in sheet
        pixels, by its exact area over each pixel, quantised to 1/255. */
    void stamp (float x, float y, float size) { stamp (x, y, size, bounds()); }
    /** The same, adding only the ink that falls inside `area`, which must lie within
        the sheet: re-stamping every square that reaches into a cleared area gives the
        ink a stamp of all of them over the whole sheet would. */
    forcedinline void stamp (float x, float y, float size, juce::Rectangle<int> area);
    /** Stamps `count` squares, square i centred at ((x[i] + offset) * scaleX,
        (y[i] + offset) * scaleY) with side size[i] * scaleX: the same ink as stamp()
        on each in turn, with the positions found four at a time. */
    void stampScaled (const float* x, const float* y, const float* size, int count, float offset, float scaleX,
                      float scaleY, juce::Rectangle<int> area);
    /** Writes `image` from the ink map, through a palette rebuilt only when the
        colour changes. The sheet must have been sized. */
    const juce::Image& develop (juce::Colour inkColour) { return develop (inkColour, bounds()); }
    /** Writes only the pixels of `area` whose ink changed since they were last
        developed; the rest keep their last development. */
    const juce::Image& develop (juce::Colour inkColour, juce::Rectangle<int> area);

    juce::Rectangle<int> bounds() const noexcept { return { width, height }; }

    int width = 0;
    int height = 0;
    std::vector<uint32_t> ink;
    juce::Image image;
    std::vector<juce::PixelARGB> palette;
    std::vector<juce::PixelRGB> rgbPalette;
    juce::Colour paletteColour;

private:
    /** The ink each pixel of `image` was last developed from, when that is known. */
    std::vector<uint32_t> developed;
    bool developedValid = false;

    void rebuildPalette (juce::Colour inkColour);
    void developRow (const uint32_t* amounts, uint32_t* was, uint8_t* line, int pixelStride, int count, bool everything);
    void stampAnySize (float left, float top, float right, float bottom, juce::Rectangle<int> area);
    /** The 2 x 2 and 3 x 3 paths, taken when the square (with its top left pixel at
        column, row) is that small and inside the area; false when it is not. */
    forcedinline bool stampIfSmall (float left, float top, float right, float bottom, float size, int column, int row,
                                    juce::Rectangle<int> area);
    template <size_t span>
    forcedinline void stampSmall (float left, float top, float right, float bottom, int column, int row);
   #if defined (__SSE2__)
    /** Four squares at once, each smaller than `span` pixels a side and wholly inside
        the area, whose top left pixels are at (column, row), lane by lane. */
    template <size_t span>
    void stampFour (__m128 left, __m128 top, __m128 right, __m128 bottom, __m128i column, __m128i row);
    template <size_t span>
    forcedinline void stampFourWide (float left, float right, const float (&rowWeight)[span], int column, int row);
   #endif
};

// Most squares are smaller than two pixels and lie inside the area: they take a
// branch-free path over a fixed 2 x 2 or 3 x 3 block, whose cells beyond the square
// weigh 0 and add nothing. The weights are the same differences as the general path's.
template <size_t span>
forcedinline void InkSheet::stampSmall (float left, float top, float right, float bottom, int column, int row)
{
    const auto weights = [] (float lo, float hi, int first, float (&w)[span])
    {
        w[0] = std::min (hi, (float) (first + 1)) - lo;
        for (int k = 1; k < (int) span; ++k)
            w[k] = std::max (0.0f, std::min (hi, (float) (first + k + 1)) - (float) (first + k));
    };

    float rowWeight[span], columnWeight[span];
    weights (top, bottom, row, rowWeight);
   #if defined (__SSE2__)
    if (column + 4 <= width)
    {
        stampFourWide<span> (left, right, rowWeight, column, row);
        return;
    }
   #endif
    weights (left, right, column, columnWeight);

    auto* line = ink.data() + (size_t) row * (size_t) width + (size_t) column;
    for (size_t r = 0; r < span; ++r, line += width)
        for (size_t c = 0; c < span; ++c)
        {
            const float covered = rowWeight[r] * columnWeight[c];
            line[c] += (uint32_t) (covered * (float) fullCoverage + 0.5f);
        }
}

#if defined (__SSE2__)
// Four pixels of a row in one go, where the row has room for them: the same weights,
// products and roundings as above, lane by lane; pixels past the square add 0.
template <size_t span>
forcedinline void InkSheet::stampFourWide (float left, float right, const float (&rowWeight)[span], int column, int row)
{
    const __m128 edges = _mm_add_ps (_mm_set1_ps ((float) column), _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f));
    const __m128 upper = _mm_min_ps (_mm_add_ps (edges, _mm_set1_ps (1.0f)), _mm_set1_ps (right));
    const __m128 lower = _mm_max_ps (edges, _mm_set1_ps (left));
    const __m128 columnWeight = _mm_max_ps (_mm_sub_ps (upper, lower), _mm_setzero_ps());

    auto* line = ink.data() + (size_t) row * (size_t) width + (size_t) column;
    for (size_t r = 0; r < span; ++r, line += width)
    {
        const __m128 covered = _mm_mul_ps (_mm_set1_ps (rowWeight[r]), columnWeight);
        const __m128i amount = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (covered, _mm_set1_ps ((float) fullCoverage)),
                                                             _mm_set1_ps (0.5f)));
        auto* cells = reinterpret_cast<__m128i*> (line);
        _mm_storeu_si128 (cells, _mm_add_epi32 (_mm_loadu_si128 (cells), amount));
    }
}
#endif

forcedinline void InkSheet::stamp (float x, float y, float size, juce::Rectangle<int> area)
{
    // A square of no extent adds nothing; NaN or infinity anywhere must not reach the
    // casts below (a sum of finite values that overflows lies far outside anyway).
    if (! (size > 0.0f) || ! std::isfinite (x + y + size))
        return;
    const float h = 0.5f * size;
    const float left = x - h, right = x + h, top = y - h, bottom = y + h;
    if (right <= (float) area.getX() || bottom <= (float) area.getY() || left >= (float) area.getRight()
        || top >= (float) area.getBottom())
        return;

    if (! stampIfSmall (left, top, right, bottom, size, (int) std::floor (left), (int) std::floor (top), area))
        stampAnySize (left, top, right, bottom, area);
}

forcedinline bool InkSheet::stampIfSmall (float left, float top, float right, float bottom, float size, int column,
                                          int row, juce::Rectangle<int> area)
{
    // Written without sums of the corner, which may lie anywhere when it came from afar.
    const bool inside = column >= area.getX() && row >= area.getY();
    if (size < 1.0f && inside && column <= area.getRight() - 2 && row <= area.getBottom() - 2)
        stampSmall<2> (left, top, right, bottom, column, row);
    else if (size < 2.0f && inside && column <= area.getRight() - 3 && row <= area.getBottom() - 3)
        stampSmall<3> (left, top, right, bottom, column, row);
    else
        return false;
    return true;
}
} // namespace zirlin::ui
