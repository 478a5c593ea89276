// The ring dots' loops over a block (field read, sort, move), each built twice: for
// the baseline instruction set and as an AVX2 leaf chosen once at run time. Both
// builds give the same bits: no contraction, nothing reassociated.
#include "ui/VerbDrawingShakeParts.h"
#include "ui/VerbDrawingShakeWide.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__)
 #include <xmmintrin.h>
#endif

namespace zirlin::ui
{
using namespace shake;

namespace
{
    // The onset ring's height at each dot (its distance from the centre left in bulge),
    // its share of the random step, and the bulge it gives the drawing.
    template <typename Terms, typename Readings>
    forcedinline void ringAt (int from, int count, const float* __restrict profile, Terms terms,
                              Readings* __restrict out)
    {
        for (int j = from; j < count; ++j)
        {
            const float r = out->bulge[j];
            const float p = r / 1.1f * 255.0f;
            const int bin = std::min (std::max ((int) p, 0), VerbDrawing::profileSize - 2);
            const float f = p - (float) bin;
            const float ringVal = profile[bin] + (profile[bin + 1] - profile[bin]) * f;
            out->ringStep[j] = terms.ringAmplitude * ringVal;
            // The onset ring bulges the drawing outwards without moving the particle.
            const float bulge = 0.07f * ringVal / r;
            out->bulge[j] = ringVal > 0.003f ? bulge : 0.0f;
        }
    }

    // The field at each dot's place, from its cell and weights: all three numbers of a
    // grid point at once, in the sum's own order; the slopes then scaled by zoom. What
    // the step takes from them follows at once: the random step's reach (tone-scaled,
    // plus the onset ring's share) and the drift down the slope of f²/2, which gathers
    // the dots on the picture's nodal lines like sand on a plate.
    template <typename Terms, typename Readings>
    forcedinline void sampleCells (int from, int count, const float* __restrict field, Terms terms,
                                   Readings* __restrict out)
    {
        constexpr int below = SoundPicture::rowStride;
        int j = from;
       #if defined (__SSE2__)
        const __m128 scale = _mm_setr_ps (1.0f, terms.zoom, terms.zoom, 1.0f);
        const __m128 toneScale = _mm_set1_ps (terms.toneScale), toneFloor = _mm_set1_ps (terms.toneFloor);
        const __m128 amplitude = _mm_set1_ps (terms.amplitude), drift = _mm_set1_ps (terms.drift);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto sampleAt = [&] (int i)
        {
            const float* c = field + out->corner[i];
            __m128 sum = _mm_mul_ps (_mm_set1_ps (out->w00[i]), _mm_loadu_ps (c));
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (out->w10[i]), _mm_loadu_ps (c + 3)));
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (out->w01[i]), _mm_loadu_ps (c + below)));
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (out->w11[i]), _mm_loadu_ps (c + below + 3)));
            return _mm_mul_ps (sum, scale);
        };
        for (; j + 4 <= count; j += 4)
        {
            __m128 value = sampleAt (j), gradX = sampleAt (j + 1), gradY = sampleAt (j + 2), unused = sampleAt (j + 3);
            _MM_TRANSPOSE4_PS (value, gradX, gradY, unused);
            const __m128 T = _mm_add_ps (_mm_mul_ps (toneScale, _mm_and_ps (value, magnitude)), toneFloor);
            const __m128 pull = _mm_mul_ps (drift, value);
            _mm_storeu_ps (out->amplitude + j, _mm_add_ps (_mm_mul_ps (amplitude, T), _mm_loadu_ps (out->ringStep + j)));
            _mm_storeu_ps (out->slopeX + j, _mm_mul_ps (pull, gradX));
            _mm_storeu_ps (out->slopeY + j, _mm_mul_ps (pull, gradY));
        }
       #endif
        for (; j < count; ++j)
        {
            const float* c = field + out->corner[j];
            const float w00 = out->w00[j], w10 = out->w10[j], w01 = out->w01[j], w11 = out->w11[j];
            const auto at = [&] (int k) { return w00 * c[k] + w10 * c[3 + k] + w01 * c[below + k] + w11 * c[below + 3 + k]; };
            const float value = at (0);
            const float T = terms.toneScale * std::abs (value) + terms.toneFloor;
            const float pull = terms.drift * value;
            out->amplitude[j] = terms.amplitude * T + out->ringStep[j];
            out->slopeX[j] = pull * (at (1) * terms.zoom);
            out->slopeY[j] = pull * (at (2) * terms.zoom);
        }
    }

    // Where each dot falls, vector-wide: its place in the ellipse, its cell and weights.
    // Without onset rings the profile is all zeros: the ring is then 0 + 0·f, the
    // formula's own result with the table read out, and there is no bulge; with them
    // the dot's distance from the centre is left in bulge for ringAt.
    template <bool withRings, typename Terms, typename Readings>
    forcedinline void placeDots (int from, const float* __restrict x, const float* __restrict y, int count,
                                 Terms terms, Readings* __restrict out)
    {
        // Every dot, bird or not, in or out of the annulus: what is not needed is not read.
        for (int j = from; j < count; ++j)
        {
            const float nx = (x[j] - VerbDrawing::centreX) / VerbDrawing::radiusX;
            const float ny = (y[j] - VerbDrawing::centreY) / VerbDrawing::radiusY;
            const float r2 = nx * nx + ny * ny;
            const float r = std::sqrt (r2);

            const auto corner = SoundPicture::cornerOf (nx, ny, terms.zoom);
            out->nx[j] = nx;
            out->ny[j] = ny;
            out->r2[j] = r2;
            out->corner[j] = corner.offset;
            out->w00[j] = corner.w00;
            out->w10[j] = corner.w10;
            out->w01[j] = corner.w01;
            out->w11[j] = corner.w11;
            if constexpr (withRings)
            {
                out->bulge[j] = r;
            }
            else
            {
                const float p = r / 1.1f * 255.0f;
                const int bin = std::min (std::max ((int) p, 0), VerbDrawing::profileSize - 2);
                const float f = p - (float) bin;
                out->ringStep[j] = terms.ringAmplitude * (0.0f + 0.0f * f);
                out->bulge[j] = 0.0f;
            }
        }
    }

    template <typename Terms, typename Readings>
    forcedinline void placeDots (int from, const float* __restrict x, const float* __restrict y, int count,
                                 const float* __restrict profile, Terms terms, Readings* __restrict out)
    {
        if (profile != nullptr)
        {
            placeDots<true> (from, x, y, count, terms, out);
            ringAt (from, count, profile, terms, out);
        }
        else
        {
            placeDots<false> (from, x, y, count, terms, out);
        }
    }

    constexpr uint32_t nextState (uint32_t s) { return s * 1664525u + 1013904223u; }
    // The top 24 bits, as the drawing's nextJitter() takes them.
    inline float jitterOf (uint32_t s) { return (float) (int32_t) (s >> 8) * (1.0f / 16777216.0f); }


    // Each dot's kind, in arithmetic rather than branches so that the loop runs several
    // dots at once; then the draws before it, four dots at a time: sums within the four
    // by shifted adds, plus the total of the dots before them.
    template <typename Moves>
    forcedinline void sortBlockLoop (int j, const uint8_t* __restrict bird, const uint8_t* __restrict settling,
                                     const float* __restrict r2, int count, Moves* __restrict out)
    {
        int32_t* __restrict kind = out->kind;
        int32_t* __restrict before = out->drawsBefore;
        for (int i = j; i < count; ++i)
        {
            const int ring = -(int) (bird[i] == 0), keeps = (bird[i] | settling[i]) != 0;
            const int back = outsideAnnulus (r2[i]);
            kind[i] = ((2 - back) & ring) | (keeps * keepsDrawing);
        }

        int draws = j > 0 ? before[j - 1] + (kind[j - 1] & drawCount) : 0;
       #if defined (__SSE2__)
        const __m128i drawBits = _mm_set1_epi32 (drawCount);
        __m128i carried = _mm_set1_epi32 (draws);
        for (; j + 4 <= count; j += 4)
        {
            const __m128i own = _mm_and_si128 (_mm_loadu_si128 ((const __m128i*) (kind + j)), drawBits);
            __m128i sum = _mm_add_epi32 (own, _mm_slli_si128 (own, 4));
            sum = _mm_add_epi32 (_mm_add_epi32 (sum, _mm_slli_si128 (sum, 8)), carried);
            _mm_storeu_si128 ((__m128i*) (before + j), _mm_sub_epi32 (sum, own));
            carried = _mm_shuffle_epi32 (sum, 0xff);
        }
        draws = _mm_cvtsi128_si32 (carried);
       #endif
        for (; j < count; ++j)
        {
            before[j] = draws;
            draws += kind[j] & drawCount;
        }
    }

    // The generator's state before each dot's own draws, from the state where the span
    // starts and the draws before the dot within it: left in stateAfter for the move.
    template <typename Moves>
    forcedinline void startStates (int from, int j, int count, uint32_t state, Moves* __restrict out)
    {
        const int skipped = out->drawsBefore[from];
        for (; j < count; ++j)
        {
            const int before = out->drawsBefore[j] - skipped;
            out->stateAfter[j] = jumps.multiplier[before] * state + jumps.increment[before];
        }
    }

    // Every dot of a block at once, with the arithmetic of a dot moved on its own:
    // bird dots stay, dots outside the annulus 0.14 … 0.995 are put back into it (one
    // draw), the others take a random step and drift (two draws). Settling dots are
    // drawn where settling puts them. Each dot's numbers come from its start state.
    template <typename Readings, typename Moves>
    forcedinline void moveBlockLoop (float* __restrict x, float* __restrict y, float* __restrict drawX,
                                     float* __restrict drawY, int from, int count, float ease,
                                     const Readings* __restrict in, Moves* __restrict out)
    {
        constexpr float cx = VerbDrawing::centreX, cy = VerbDrawing::centreY;
        constexpr float rx = VerbDrawing::radiusX, ry = VerbDrawing::radiusY;

        for (int j = from; j < count; ++j)
        {
            const uint32_t s0 = out->stateAfter[j];
            const uint32_t s1 = nextState (s0), s2 = nextState (s1);
            const float u1 = jitterOf (s1), u2 = jitterOf (s2);
            float nx = in->nx[j], ny = in->ny[j];
            const float r2 = in->r2[j];

            const float r = std::max (std::sqrt (r2), 0.001f);
            const float target = r2 > 0.99f ? std::max (0.85f + 0.05f * (u1 - 0.5f), 1.99f - r)
                                            : r + ease * (0.14f * (1.2f + 0.4f * (u1 - 0.5f)) - r);
            const float backX = cx + rx * nx * (target / r);
            const float backY = cy + ry * ny * (target / r);

            const float A = in->amplitude[j];
            nx += (u1 - 0.5f) * A * 2.0f / rx + in->slopeX[j];
            ny += (u2 - 0.5f) * A * 2.0f / ry + in->slopeY[j];
            // The onset ring bulges the drawing outwards without moving the dot.
            const float bulge = in->bulge[j];
            const float ox = bulge != 0.0f ? nx * bulge * rx : 0.0f;
            const float oy = bulge != 0.0f ? ny * bulge * ry : 0.0f;
            const float px = cx + rx * nx;
            const float py = cy + ry * ny;

            const int kind = out->kind[j];
            const bool stays = (kind & drawCount) == 0, back = (kind & drawCount) == 1;
            const float oldX = x[j], oldY = y[j], drawnX = drawX[j], drawnY = drawY[j];
            const float newX = pick (stays, oldX, back ? backX : px);
            const float newY = pick (stays, oldY, back ? backY : py);
            const float offsetX = back ? 0.0f : ox, offsetY = back ? 0.0f : oy;
            const bool keep = (kind & keepsDrawing) != 0;
            x[j] = newX;
            y[j] = newY;
            drawX[j] = pick (keep, drawnX, newX + offsetX);
            drawY[j] = pick (keep, drawnY, newY + offsetY);
            out->offsetX[j] = ox;
            out->offsetY[j] = oy;
            out->stateAfter[j] = stays ? s0 : (back ? s1 : s2);
        }
    }
} // namespace

// The builds below inline the loops above: their restricted parameters tell the
// compiler that nothing written aliases what is read. Where each dot falls, vector-wide;
// the onset ring there; the field there.
void VerbDrawing::readFieldBaseline (const float* __restrict x, const float* __restrict y, int count,
                                     const float* __restrict field, const float* __restrict profile, FieldTerms terms,
                                     FieldReadings* __restrict out)
{
    placeDots (0, x, y, count, profile, terms, out);
    sampleCells (0, count, field, terms, out);
}

void VerbDrawing::sortBlockBaseline (const uint8_t* __restrict bird, const uint8_t* __restrict settling,
                                     const float* __restrict r2, int count, BlockMoves* __restrict out)
{
    sortBlockLoop (0, bird, settling, r2, count, out);
}

void VerbDrawing::moveBlockBaseline (float* __restrict x, float* __restrict y, float* __restrict drawX,
                                     float* __restrict drawY, int from, int count, uint32_t state, float ease,
                                     const FieldReadings* __restrict in, BlockMoves* __restrict out)
{
    startStates (from, from, count, state, out);
    moveBlockLoop (x, y, drawX, drawY, from, count, ease, in, out);
}

ZIRLIN_WIDE_LEAF void VerbDrawing::readFieldWide (const float* __restrict x, const float* __restrict y, int count,
                                                  const float* __restrict field, const float* __restrict profile,
                                                  FieldTerms terms, FieldReadings* __restrict out)
{
    // Eight dots at a time, the last few as the baseline build takes them.
    int placed = 0, sampled = 0;
   #if ZIRLIN_HAS_WIDE
    placed = profile != nullptr ? placeEightsWide<true> (x, y, count, profile, terms, out)
                                : placeEightsWide<false> (x, y, count, profile, terms, out);
   #endif
    placeDots (placed, x, y, count, profile, terms, out);
   #if ZIRLIN_HAS_WIDE
    sampled = sampleEightsWide (field, count, terms, out);
   #endif
    sampleCells (sampled, count, field, terms, out);
}

ZIRLIN_WIDE_LEAF void VerbDrawing::sortBlockWide (const uint8_t* __restrict bird, const uint8_t* __restrict settling,
                                                  const float* __restrict r2, int count, BlockMoves* __restrict out)
{
    int sorted = 0;
   #if ZIRLIN_HAS_WIDE
    sorted = sortEightsWide (bird, settling, r2, count, out);
   #endif
    sortBlockLoop (sorted, bird, settling, r2, count, out);
}

ZIRLIN_WIDE_LEAF void VerbDrawing::moveBlockWide (float* __restrict x, float* __restrict y, float* __restrict drawX,
                                                  float* __restrict drawY, int from, int count, uint32_t state,
                                                  float ease, const FieldReadings* __restrict in,
                                                  BlockMoves* __restrict out)
{
    int moved = from;
   #if ZIRLIN_HAS_WIDE
    moved = moveEightsWide (x, y, drawX, drawY, from, count, state, ease, in, out);
   #endif
    startStates (from, moved, count, state, out);
    moveBlockLoop (x, y, drawX, drawY, moved, count, ease, in, out);
}

bool VerbDrawing::canShakeWide() noexcept
{
   #if defined (__x86_64__) || defined (__i386__)
    static const bool wide = __builtin_cpu_supports ("avx2");
    return wide;
   #else
    return false;
   #endif
}
} // namespace zirlin::ui
