// Stamping many squares at once: positions, weights and amounts are found four
// squares at a time, lane by lane with the arithmetic of a single stamp, so the ink
// is the same bit for bit; only the adding into the map is done square by square.
#include "ui/InkSheet.h"

namespace zirlin::ui
{
#if defined (__SSE2__)
namespace
{
    // std::floor of each edge where it fits an int: truncate, then step down where
    // that rounded up. Edges beyond the int range give corners no small path takes.
    __m128i floorToInt (__m128 v)
    {
        const __m128i truncated = _mm_cvttps_epi32 (v);
        return _mm_add_epi32 (truncated, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (truncated), v)));
    }

    // The weights stampSmall gives the cells first, first + 1, ... along one axis.
    template <size_t span>
    void weightsOfFour (__m128 lo, __m128 hi, __m128i first, __m128 (&w)[span])
    {
        const __m128 edge = _mm_cvtepi32_ps (first);
        w[0] = _mm_sub_ps (_mm_min_ps (_mm_add_ps (edge, _mm_set1_ps (1.0f)), hi), lo);
        for (size_t k = 1; k < span; ++k)
        {
            const __m128 near = _mm_add_ps (edge, _mm_set1_ps ((float) k));
            const __m128 far = _mm_add_ps (edge, _mm_set1_ps ((float) (k + 1)));
            w[k] = _mm_max_ps (_mm_setzero_ps(), _mm_sub_ps (_mm_min_ps (far, hi), near));
        }
    }

    // (int) (rowWeight * columnWeight * 255 + 0.5) for four squares.
    __m128i amountOfFour (__m128 rowWeight, __m128 columnWeight)
    {
        const __m128 covered = _mm_mul_ps (rowWeight, columnWeight);
        return _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (covered, _mm_set1_ps ((float) InkSheet::fullCoverage)),
                                             _mm_set1_ps (0.5f)));
    }

    bool allLanes (__m128i mask) { return _mm_movemask_epi8 (mask) == 0xffff; }
} // namespace

template <size_t span>
void InkSheet::stampFour (__m128 left, __m128 top, __m128 right, __m128 bottom, __m128i column, __m128i row)
{
    static_assert (span == 2 || span == 3);
    __m128 rowWeight[span], columnWeight[span];
    weightsOfFour<span> (top, bottom, row, rowWeight);
    weightsOfFour<span> (left, right, column, columnWeight);

    int32_t columns[4], rows[4];
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (columns), column);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (rows), row);
    uint32_t* corner[4];
    for (int k = 0; k < 4; ++k)
        corner[k] = ink.data() + (size_t) rows[k] * (size_t) width + (size_t) columns[k];

    for (size_t r = 0; r < span; ++r)
    {
        // Lane c of a[c] is square k's amount in cell c of row r: transposed, a[k]
        // holds square k's row; a fourth cell (beyond a 3-pixel square) adds 0.
        __m128i a[4] {};
        for (size_t c = 0; c < span; ++c)
            a[c] = amountOfFour (rowWeight[r], columnWeight[c]);
        const __m128i t0 = _mm_unpacklo_epi32 (a[0], a[1]), t1 = _mm_unpacklo_epi32 (a[2], a[3]);
        const __m128i t2 = _mm_unpackhi_epi32 (a[0], a[1]), t3 = _mm_unpackhi_epi32 (a[2], a[3]);
        const __m128i square[4] { _mm_unpacklo_epi64 (t0, t1), _mm_unpackhi_epi64 (t0, t1),
                                  _mm_unpacklo_epi64 (t2, t3), _mm_unpackhi_epi64 (t2, t3) };

        // One square after another: squares of a group may share cells.
        for (int k = 0; k < 4; ++k)
        {
            auto* cells = reinterpret_cast<__m128i*> (corner[k] + (size_t) r * (size_t) width);
            if constexpr (span == 2)
                _mm_storel_epi64 (cells, _mm_add_epi32 (_mm_loadl_epi64 (cells), square[k]));
            else
                _mm_storeu_si128 (cells, _mm_add_epi32 (_mm_loadu_si128 (cells), square[k]));
        }
    }
}
#endif

void InkSheet::stampScaled (const float* x, const float* y, const float* sizes, int count, float offset, float scaleX,
                            float scaleY, juce::Rectangle<int> area)
{
    int i = 0;
   #if defined (__SSE2__)
    const __m128 shift = _mm_set1_ps (offset), kx = _mm_set1_ps (scaleX), ky = _mm_set1_ps (scaleY);
    // Corners from which a 2 x 2 or 3 x 3 block lies inside the area; a 3 x 3 block is
    // written four cells wide, so its row must have room for a fourth.
    const __m128i firstColumn = _mm_set1_epi32 (area.getX() - 1), firstRow = _mm_set1_epi32 (area.getY() - 1);
    const __m128i endColumn2 = _mm_set1_epi32 (area.getRight() - 1), endRow2 = _mm_set1_epi32 (area.getBottom() - 1);
    const __m128i endColumn3 = _mm_set1_epi32 (std::min (area.getRight() - 2, width - 3));
    const __m128i endRow3 = _mm_set1_epi32 (area.getBottom() - 2);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 cx = _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (x + i), shift), kx);
        const __m128 cy = _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (y + i), shift), ky);
        const __m128 side = _mm_mul_ps (_mm_loadu_ps (sizes + i), kx);
        const __m128 h = _mm_mul_ps (_mm_set1_ps (0.5f), side);
        const __m128 left = _mm_sub_ps (cx, h), top = _mm_sub_ps (cy, h);
        const __m128 right = _mm_add_ps (cx, h), bottom = _mm_add_ps (cy, h);
        const __m128i column = floorToInt (left), row = floorToInt (top);

        // Not a number fails these comparisons too.
        const __m128i positive = _mm_castps_si128 (_mm_cmpgt_ps (side, _mm_setzero_ps()));
        const __m128i inside = _mm_and_si128 (_mm_cmpgt_epi32 (column, firstColumn), _mm_cmpgt_epi32 (row, firstRow));
        const __m128i small = _mm_and_si128 (positive, inside);
        const __m128i fits2 = _mm_and_si128 (_mm_cmplt_epi32 (column, endColumn2), _mm_cmplt_epi32 (row, endRow2));
        const __m128i fits3 = _mm_and_si128 (_mm_cmplt_epi32 (column, endColumn3), _mm_cmplt_epi32 (row, endRow3));
        const __m128i below1 = _mm_castps_si128 (_mm_cmplt_ps (side, _mm_set1_ps (1.0f)));
        const __m128i below2 = _mm_castps_si128 (_mm_cmplt_ps (side, _mm_set1_ps (2.0f)));

        if (allLanes (_mm_and_si128 (small, _mm_and_si128 (below1, fits2))))
            stampFour<2> (left, top, right, bottom, column, row);
        else if (allLanes (_mm_and_si128 (small, _mm_and_si128 (below2, fits3))))
            stampFour<3> (left, top, right, bottom, column, row);
        else
            for (int k = 0; k < 4; ++k)
                stamp ((x[i + k] + offset) * scaleX, (y[i + k] + offset) * scaleY, sizes[i + k] * scaleX, area);
    }
   #endif
    for (; i < count; ++i)
        stamp ((x[i] + offset) * scaleX, (y[i] + offset) * scaleY, sizes[i] * scaleX, area);
}
} // namespace zirlin::ui
