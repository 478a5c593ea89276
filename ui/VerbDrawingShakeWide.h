// AVX2 loops the particle step's Wide leaves inline: eight dots at a time, with the
// arithmetic of the baseline loops lane by lane, so that both builds give the same bits.
// Only the leaves' file includes it; nothing here is called from baseline code.
#pragma once

#include "ui/VerbDrawingShakeParts.h"

#if ZIRLIN_HAS_WIDE
 #include <immintrin.h>

namespace zirlin::ui::shake
{
// One corner of eight dots' cells: its grid points (value, ∂x, ∂y) brought into
// lanes by 4x4 transposes (dot i in the low half, dot i + 4 in the high), each
// times the dot's weight for that corner.
ZIRLIN_WIDE_LEAF forcedinline void cornerTermsWide (const float* const* c, int offset, const float* weights,
                                                    __m256& v, __m256& g, __m256& h)
{
    __m256 rows[4];
    for (int i = 0; i < 4; ++i)
        rows[i] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (c[i] + offset)),
                                        _mm_loadu_ps (c[i + 4] + offset), 1);
    const __m256 t0 = _mm256_unpacklo_ps (rows[0], rows[1]), t1 = _mm256_unpackhi_ps (rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps (rows[2], rows[3]), t3 = _mm256_unpackhi_ps (rows[2], rows[3]);
    const __m256 w = _mm256_loadu_ps (weights);
    v = _mm256_mul_ps (w, _mm256_shuffle_ps (t0, t2, 0x44));
    g = _mm256_mul_ps (w, _mm256_shuffle_ps (t0, t2, 0xee));
    h = _mm256_mul_ps (w, _mm256_shuffle_ps (t1, t3, 0x44));
}

ZIRLIN_WIDE_LEAF forcedinline void addCornerWide (const float* const* c, int offset, const float* weights,
                                                  __m256& value, __m256& gradX, __m256& gradY)
{
    __m256 v, g, h;
    cornerTermsWide (c, offset, weights, v, g, h);
    value = _mm256_add_ps (value, v);
    gradX = _mm256_add_ps (gradX, g);
    gradY = _mm256_add_ps (gradY, h);
}

// Eight dots at a time, with the same products and sums, in the same order, as a
// dot read on its own. Returns how many dots it read.
template <typename Terms, typename Readings>
ZIRLIN_WIDE_LEAF forcedinline int sampleEightsWide (const float* __restrict field, int count, Terms terms,
                                                    Readings* __restrict out)
{
    constexpr int below = SoundPicture::rowStride;
    const __m256 zoom = _mm256_set1_ps (terms.zoom);
    const __m256 toneScale = _mm256_set1_ps (terms.toneScale), toneFloor = _mm256_set1_ps (terms.toneFloor);
    const __m256 amplitude = _mm256_set1_ps (terms.amplitude), drift = _mm256_set1_ps (terms.drift);
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        const float* c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = field + out->corner[j + i];

        __m256 value, gradX, gradY;
        cornerTermsWide (c, 0, out->w00 + j, value, gradX, gradY);
        addCornerWide (c, 3, out->w10 + j, value, gradX, gradY);
        addCornerWide (c, below, out->w01 + j, value, gradX, gradY);
        addCornerWide (c, below + 3, out->w11 + j, value, gradX, gradY);
        gradX = _mm256_mul_ps (gradX, zoom);
        gradY = _mm256_mul_ps (gradY, zoom);

        const __m256 T = _mm256_add_ps (_mm256_mul_ps (toneScale, _mm256_and_ps (value, magnitude)), toneFloor);
        const __m256 pull = _mm256_mul_ps (drift, value);
        _mm256_storeu_ps (out->amplitude + j, _mm256_add_ps (_mm256_mul_ps (amplitude, T), _mm256_loadu_ps (out->ringStep + j)));
        _mm256_storeu_ps (out->slopeX + j, _mm256_mul_ps (pull, gradX));
        _mm256_storeu_ps (out->slopeY + j, _mm256_mul_ps (pull, gradY));
    }
    return j;
}

// Where eight dots fall at once, in the arithmetic of placeDots, cornerOf and
// ringAt: std::max (a, b) is max (b, a) here and std::min (a, b) is min (b, a), the
// same value for every input. The onset ring's two table entries are gathered.
template <bool withRings, typename Terms, typename Readings>
ZIRLIN_WIDE_LEAF forcedinline int placeEightsWide (const float* __restrict x, const float* __restrict y, int count,
                                                   const float* __restrict profile, Terms terms,
                                                   Readings* __restrict out)
{
    constexpr int gridSize = SoundPicture::gridSize;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
    const __m256 zoom = _mm256_set1_ps (terms.zoom), ringAmplitude = _mm256_set1_ps (terms.ringAmplitude);
    const __m256 lastPlace = _mm256_set1_ps ((float) (gridSize - 1));
    const __m256i noBin = _mm256_setzero_si256(), lastBin = _mm256_set1_epi32 (VerbDrawing::profileSize - 2);
    const __m256i lastCell = _mm256_set1_epi32 (gridSize - 2);
    // A bin reads its entry and the next: near the rings from one before the first.
    const __m256i beforeRings = _mm256_set1_epi32 (terms.ringFirst - 2), afterRings = _mm256_set1_epi32 (terms.ringLast + 1);

    // One axis of cornerOf: the place on the grid, its cell and the fraction past it.
    const auto axis = [&] (__m256 u, __m256i& cell, __m256& fraction) ZIRLIN_WIDE_LEAF
    {
        const __m256 place = _mm256_add_ps (_mm256_mul_ps (u, zoom), _mm256_set1_ps (1.5f));
        const __m256 g = _mm256_min_ps (lastPlace, _mm256_max_ps (zero, _mm256_mul_ps (place, _mm256_set1_ps ((float) SoundPicture::cellsPerUnit))));
        cell = _mm256_min_epi32 (lastCell, _mm256_max_epi32 (noBin, _mm256_cvttps_epi32 (g)));
        fraction = _mm256_min_ps (one, _mm256_max_ps (zero, _mm256_sub_ps (g, _mm256_cvtepi32_ps (cell))));
    };

    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        const __m256 nx = _mm256_div_ps (_mm256_sub_ps (_mm256_loadu_ps (x + j), _mm256_set1_ps (VerbDrawing::centreX)),
                                         _mm256_set1_ps (VerbDrawing::radiusX));
        const __m256 ny = _mm256_div_ps (_mm256_sub_ps (_mm256_loadu_ps (y + j), _mm256_set1_ps (VerbDrawing::centreY)),
                                         _mm256_set1_ps (VerbDrawing::radiusY));
        const __m256 r2 = _mm256_add_ps (_mm256_mul_ps (nx, nx), _mm256_mul_ps (ny, ny));
        const __m256 r = _mm256_sqrt_ps (r2);
        _mm256_storeu_ps (out->nx + j, nx);
        _mm256_storeu_ps (out->ny + j, ny);
        _mm256_storeu_ps (out->r2 + j, r2);

        __m256i ix, iy;
        __m256 fx, fy;
        axis (nx, ix, fx);
        axis (ny, iy, fy);
        const __m256i point = _mm256_add_epi32 (_mm256_mullo_epi32 (iy, _mm256_set1_epi32 (gridSize)), ix);
        _mm256_storeu_si256 ((__m256i*) (out->corner + j), _mm256_mullo_epi32 (point, _mm256_set1_epi32 (3)));
        const __m256 gx = _mm256_sub_ps (one, fx), gy = _mm256_sub_ps (one, fy);
        _mm256_storeu_ps (out->w00 + j, _mm256_mul_ps (gx, gy));
        _mm256_storeu_ps (out->w10 + j, _mm256_mul_ps (fx, gy));
        _mm256_storeu_ps (out->w01 + j, _mm256_mul_ps (gx, fy));
        _mm256_storeu_ps (out->w11 + j, _mm256_mul_ps (fx, fy));

        const __m256 p = _mm256_mul_ps (_mm256_div_ps (r, _mm256_set1_ps (1.1f)), _mm256_set1_ps (255.0f));
        const __m256i bin = _mm256_min_epi32 (lastBin, _mm256_max_epi32 (noBin, _mm256_cvttps_epi32 (p)));
        const __m256 f = _mm256_sub_ps (p, _mm256_cvtepi32_ps (bin));
        // Away from the rings both entries read are +0 and the ring is 0 + 0·f, as with
        // no rings at all: the table is read only where one of eight dots is near one.
        __m256 ringVal = _mm256_add_ps (zero, _mm256_mul_ps (zero, f)), bulge = zero;
        if constexpr (withRings)
        {
            const __m256i near = _mm256_and_si256 (_mm256_cmpgt_epi32 (bin, beforeRings), _mm256_cmpgt_epi32 (afterRings, bin));
            if (! _mm256_testz_si256 (near, near))
            {
                const __m256 at = _mm256_i32gather_ps (profile, bin, 4), next = _mm256_i32gather_ps (profile + 1, bin, 4);
                ringVal = _mm256_add_ps (at, _mm256_mul_ps (_mm256_sub_ps (next, at), f));
                const __m256 bulging = _mm256_cmp_ps (ringVal, _mm256_set1_ps (0.003f), _CMP_GT_OQ);
                bulge = _mm256_and_ps (bulging, _mm256_div_ps (_mm256_mul_ps (_mm256_set1_ps (0.07f), ringVal), r));
            }
        }
        _mm256_storeu_ps (out->ringStep + j, _mm256_mul_ps (ringAmplitude, ringVal));
        _mm256_storeu_ps (out->bulge + j, bulge);
    }
    return j;
}
// sortBlockLoop eight dots at a time, the running sum of draws across the two halves.
template <typename Moves>
ZIRLIN_WIDE_LEAF forcedinline int sortEightsWide (const uint8_t* __restrict bird, const uint8_t* __restrict settling,
                                                  const float* __restrict r2, int count, Moves* __restrict out)
{
    const __m256i none = _mm256_setzero_si256(), drawBits = _mm256_set1_epi32 (drawCount);
    __m256i carried = none;
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        const __m256i b = _mm256_cvtepu8_epi32 (_mm_loadl_epi64 ((const __m128i*) (bird + j)));
        const __m256i s = _mm256_cvtepu8_epi32 (_mm_loadl_epi64 ((const __m128i*) (settling + j)));
        const __m256 r = _mm256_loadu_ps (r2 + j);
        // outsideAnnulus: all ones where back, so that 2 + back is its 2 - back.
        const __m256i back = _mm256_castps_si256 (_mm256_or_ps (_mm256_cmp_ps (r, _mm256_set1_ps (0.99f), _CMP_GT_OQ),
                                                                _mm256_cmp_ps (r, _mm256_set1_ps (0.0196f), _CMP_LT_OQ)));
        const __m256i ring = _mm256_cmpeq_epi32 (b, none);
        const __m256i movable = _mm256_cmpeq_epi32 (_mm256_or_si256 (b, s), none);
        const __m256i kind = _mm256_or_si256 (_mm256_and_si256 (_mm256_add_epi32 (_mm256_set1_epi32 (2), back), ring),
                                              _mm256_andnot_si256 (movable, _mm256_set1_epi32 (keepsDrawing)));
        _mm256_storeu_si256 ((__m256i*) (out->kind + j), kind);

        const __m256i own = _mm256_and_si256 (kind, drawBits);
        __m256i sum = _mm256_add_epi32 (own, _mm256_slli_si256 (own, 4));
        sum = _mm256_add_epi32 (sum, _mm256_slli_si256 (sum, 8));
        const __m256i lowTotal = _mm256_shuffle_epi32 (sum, 0xff);
        sum = _mm256_add_epi32 (_mm256_add_epi32 (sum, _mm256_permute2x128_si256 (lowTotal, lowTotal, 0x08)), carried);
        _mm256_storeu_si256 ((__m256i*) (out->drawsBefore + j), _mm256_sub_epi32 (sum, own));
        carried = _mm256_permutevar8x32_epi32 (sum, _mm256_set1_epi32 (7));
    }
    return j;
}

// moveBlockLoop eight dots at a time, lane by lane the same operations in the same
// order, each dot's start state (startStates, the jumps gathered) kept in a register
// rather than stored and read back. The selects are whole-lane blends, pick's bits; the
// bulge is masked where there is none; the put-back place is computed for every dot and
// chosen where the dot goes back. Returns where it stopped.
template <typename Readings, typename Moves>
ZIRLIN_WIDE_LEAF forcedinline int moveEightsWide (float* __restrict x, float* __restrict y, float* __restrict drawX,
                                                  float* __restrict drawY, int from, int count, uint32_t state,
                                                  float ease, const Readings* __restrict in, Moves* __restrict out)
{
    const __m256i skipped = _mm256_set1_epi32 (out->drawsBefore[from]), start = _mm256_set1_epi32 ((int) state);
    // One draw's jump is the generator's own step.
    const __m256i multiplier = _mm256_set1_epi32 ((int) jumps.multiplier[1]);
    const __m256i increment = _mm256_set1_epi32 ((int) jumps.increment[1]);
    const __m256i draws = _mm256_set1_epi32 (drawCount);
    const __m256i none = _mm256_setzero_si256(), one = _mm256_set1_epi32 (1);
    const __m256 cx = _mm256_set1_ps (VerbDrawing::centreX), cy = _mm256_set1_ps (VerbDrawing::centreY);
    const __m256 rx = _mm256_set1_ps (VerbDrawing::radiusX), ry = _mm256_set1_ps (VerbDrawing::radiusY);
    const __m256 half = _mm256_set1_ps (0.5f), two = _mm256_set1_ps (2.0f), zero = _mm256_setzero_ps();
    const __m256 easing = _mm256_set1_ps (ease);
    const auto next = [&] (__m256i s) ZIRLIN_WIDE_LEAF { return _mm256_add_epi32 (_mm256_mullo_epi32 (s, multiplier), increment); };
    // jitterOf, less a half.
    const auto centredJitter = [&] (__m256i s) ZIRLIN_WIDE_LEAF
    { return _mm256_sub_ps (_mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_srli_epi32 (s, 8)), _mm256_set1_ps (1.0f / 16777216.0f)), half); };
    // c ? a : b, c in each lane's sign bit.
    const auto select = [] (__m256 c, __m256 a, __m256 b) ZIRLIN_WIDE_LEAF { return _mm256_blendv_ps (b, a, c); };
    static_assert (keepsDrawing == 1 << 2);

    int j = from;
    for (; j + 8 <= count; j += 8)
    {
        const __m256i before = _mm256_sub_epi32 (_mm256_loadu_si256 ((const __m256i*) (out->drawsBefore + j)), skipped);
        const __m256i s0 = _mm256_add_epi32 (_mm256_mullo_epi32 (_mm256_i32gather_epi32 ((const int*) jumps.multiplier, before, 4), start),
                                             _mm256_i32gather_epi32 ((const int*) jumps.increment, before, 4));
        const __m256i s1 = next (s0), s2 = next (s1);
        const __m256 u1 = centredJitter (s1), u2 = centredJitter (s2);
        __m256 nx = _mm256_loadu_ps (in->nx + j), ny = _mm256_loadu_ps (in->ny + j);
        const __m256 r2 = _mm256_loadu_ps (in->r2 + j);

        // std::max (a, b) is max (b, a) here, the same value for every input.
        const __m256 r = _mm256_max_ps (_mm256_set1_ps (0.001f), _mm256_sqrt_ps (r2));
        const __m256 outside = _mm256_max_ps (_mm256_sub_ps (_mm256_set1_ps (1.99f), r),
                                              _mm256_add_ps (_mm256_set1_ps (0.85f), _mm256_mul_ps (_mm256_set1_ps (0.05f), u1)));
        const __m256 spread = _mm256_add_ps (_mm256_set1_ps (1.2f), _mm256_mul_ps (_mm256_set1_ps (0.4f), u1));
        const __m256 inside = _mm256_add_ps (r, _mm256_mul_ps (easing, _mm256_sub_ps (_mm256_mul_ps (_mm256_set1_ps (0.14f), spread), r)));
        const __m256 target = select (_mm256_cmp_ps (r2, _mm256_set1_ps (0.99f), _CMP_GT_OQ), outside, inside);
        const __m256 scale = _mm256_div_ps (target, r);
        const __m256 backX = _mm256_add_ps (cx, _mm256_mul_ps (_mm256_mul_ps (rx, nx), scale));
        const __m256 backY = _mm256_add_ps (cy, _mm256_mul_ps (_mm256_mul_ps (ry, ny), scale));

        const __m256 A = _mm256_loadu_ps (in->amplitude + j);
        nx = _mm256_add_ps (nx, _mm256_add_ps (_mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (u1, A), two), rx),
                                               _mm256_loadu_ps (in->slopeX + j)));
        ny = _mm256_add_ps (ny, _mm256_add_ps (_mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (u2, A), two), ry),
                                               _mm256_loadu_ps (in->slopeY + j)));
        // The bulge's test is !=, true for NaN too.
        const __m256 bulge = _mm256_loadu_ps (in->bulge + j);
        const __m256 bulging = _mm256_cmp_ps (bulge, zero, _CMP_NEQ_UQ);
        const __m256 ox = _mm256_and_ps (bulging, _mm256_mul_ps (_mm256_mul_ps (nx, bulge), rx));
        const __m256 oy = _mm256_and_ps (bulging, _mm256_mul_ps (_mm256_mul_ps (ny, bulge), ry));
        const __m256 px = _mm256_add_ps (cx, _mm256_mul_ps (rx, nx));
        const __m256 py = _mm256_add_ps (cy, _mm256_mul_ps (ry, ny));

        const __m256i kind = _mm256_loadu_si256 ((const __m256i*) (out->kind + j));
        const __m256i drawn = _mm256_and_si256 (kind, draws);
        const __m256 stays = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (drawn, none));
        const __m256 back = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (drawn, one));
        // Its keepsDrawing bit moved up to the sign is all the select reads.
        const __m256 keep = _mm256_castsi256_ps (_mm256_slli_epi32 (kind, 29));
        const __m256 newX = select (stays, _mm256_loadu_ps (x + j), select (back, backX, px));
        const __m256 newY = select (stays, _mm256_loadu_ps (y + j), select (back, backY, py));
        _mm256_storeu_ps (x + j, newX);
        _mm256_storeu_ps (y + j, newY);
        _mm256_storeu_ps (drawX + j, select (keep, _mm256_loadu_ps (drawX + j), _mm256_add_ps (newX, _mm256_andnot_ps (back, ox))));
        _mm256_storeu_ps (drawY + j, select (keep, _mm256_loadu_ps (drawY + j), _mm256_add_ps (newY, _mm256_andnot_ps (back, oy))));
        _mm256_storeu_ps (out->offsetX + j, ox);
        _mm256_storeu_ps (out->offsetY + j, oy);
        const __m256 moved = select (back, _mm256_castsi256_ps (s1), _mm256_castsi256_ps (s2));
        _mm256_storeu_si256 ((__m256i*) (out->stateAfter + j), _mm256_castps_si256 (select (stays, _mm256_castsi256_ps (s0), moved)));
    }
    return j;
}
} // namespace zirlin::ui::shake
#endif
