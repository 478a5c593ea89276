// Ring dots in the particle step: shaken by the sound and drifting down the slope of
// the membrane picture, rippled by bird notes, put back into their annulus. In blocks,
// several dots at a time: every dot reads the field, then every dot moves with the
// numbers it would draw one at a time; rippled dots follow in index order.
#include "ui/VerbDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <xmmintrin.h>
#endif

namespace zirlin::ui
{
namespace
{
    /** Wavelets of a bird note reach from 27.6 units behind its front to 5.6 ahead. */
    constexpr float waveBehind = 27.6f;
    constexpr float waveAhead = 5.6f;

    /** Beyond a mark's reach, or between its puff and the inner edge of its wavelets
        (every compare made, so that a loop over dots tests several at once). */
    bool outOfReach (const VerbDrawing::Mark& mark, float distSq)
    {
        return (distSq > mark.reachSq) | ((distSq >= mark.puffSq) & (distSq < mark.innerSq));
    }

    int limitIndex (float v, int hi) { return ! (v > 0.0f) ? 0 : (v >= (float) hi ? hi : (int) v); }

    int lowestBit (unsigned bits)
    {
       #if defined (__GNUC__) || defined (__clang__)
        return __builtin_ctz (bits);
       #else
        int k = 0;
        while ((bits & 1u) == 0)
        {
            bits >>= 1;
            ++k;
        }
        return k;
       #endif
    }

    float wavelet (float v)
    {
        const float a = v / 2.8f;
        const float w = std::max (0.0f, 1.0f - a * a / 4.0f);
        return w * w;
    }

    // The field at each dot's place, from its cell and weights: all three numbers of a
    // grid point at once, in the sum's own order; the slopes then scaled by zoom.
    template <typename Readings>
    forcedinline void sampleCells (const float* __restrict field, int count, float zoom, Readings* __restrict out)
    {
        constexpr int below = SoundPicture::rowStride;
        int j = 0;
       #if defined (__SSE2__)
        const __m128 scale = _mm_setr_ps (1.0f, zoom, zoom, 1.0f);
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
            __m128 a = sampleAt (j), b = sampleAt (j + 1), c = sampleAt (j + 2), d = sampleAt (j + 3);
            _MM_TRANSPOSE4_PS (a, b, c, d);
            _mm_storeu_ps (out->value + j, a);
            _mm_storeu_ps (out->gradX + j, b);
            _mm_storeu_ps (out->gradY + j, c);
        }
       #endif
        for (; j < count; ++j)
        {
            const float* c = field + out->corner[j];
            const float w00 = out->w00[j], w10 = out->w10[j], w01 = out->w01[j], w11 = out->w11[j];
            const auto at = [&] (int k) { return w00 * c[k] + w10 * c[3 + k] + w01 * c[below + k] + w11 * c[below + 3 + k]; };
            out->value[j] = at (0);
            out->gradX[j] = at (1) * zoom;
            out->gradY[j] = at (2) * zoom;
        }
    }

    // Inlined into the two builds below, whose restricted parameters tell the compiler
    // that nothing written aliases what is read. Three passes: where each dot falls,
    // vector-wide; the field at those places, a dot at a time but its three numbers at
    // once; what the step takes from them, vector-wide again.
    template <typename Terms, typename Readings>
    forcedinline void readFieldLoop (const float* __restrict x, const float* __restrict y, int count,
                                     const float* __restrict field, const float* __restrict profile, Terms terms,
                                     Readings* __restrict out)
    {
        // Every dot, bird or not, in or out of the annulus: what is not needed is not read.
        for (int j = 0; j < count; ++j)
        {
            const float nx = (x[j] - VerbDrawing::centreX) / VerbDrawing::radiusX;
            const float ny = (y[j] - VerbDrawing::centreY) / VerbDrawing::radiusY;
            const float r2 = nx * nx + ny * ny;
            const float r = std::sqrt (r2);

            // Without onset rings the profile is all zeros, and so is this.
            const float p = r / 1.1f * 255.0f;
            const int bin = std::min (std::max ((int) p, 0), VerbDrawing::profileSize - 2);
            const float f = p - (float) bin;
            const float ringVal = profile[bin] + (profile[bin + 1] - profile[bin]) * f;

            const auto corner = SoundPicture::cornerOf (nx, ny, terms.zoom);
            out->nx[j] = nx;
            out->ny[j] = ny;
            out->r2[j] = r2;
            out->ring[j] = ringVal;
            out->corner[j] = corner.offset;
            out->w00[j] = corner.w00;
            out->w10[j] = corner.w10;
            out->w01[j] = corner.w01;
            out->w11[j] = corner.w11;
            // The onset ring bulges the drawing outwards without moving the particle.
            const float bulge = 0.07f * ringVal / r;
            out->bulge[j] = ringVal > 0.003f ? bulge : 0.0f;
        }

        sampleCells (field, count, terms.zoom, out);

        // A random step of up to ±A units plus a drift down the slope of f²/2, which
        // gathers the dots on the picture's nodal lines like sand on a plate.
        for (int j = 0; j < count; ++j)
        {
            const float value = out->value[j];
            const float T = terms.toneScale * std::abs (value) + terms.toneFloor;
            out->amplitude[j] = terms.amplitude * T + terms.ringAmplitude * out->ring[j];
            out->drift[j] = terms.drift * value;
        }
    }

    /** The generator's k-th successor is affine, state·multiplier[k] + increment[k]:
        a dot's numbers follow from the block's first state and the draws before it. */
    struct GeneratorJumps
    {
        // Up to two draws for each dot of a block.
        static constexpr int size = 2 * 256 + 1;
        uint32_t multiplier[size], increment[size];

        constexpr GeneratorJumps() : multiplier(), increment()
        {
            uint32_t a = 1, c = 0;
            for (int k = 0; k < size; ++k)
            {
                multiplier[k] = a;
                increment[k] = c;
                a *= 1664525u;
                c = c * 1664525u + 1013904223u;
            }
        }
    };
    constexpr GeneratorJumps jumps;

    constexpr uint32_t nextState (uint32_t s) { return s * 1664525u + 1013904223u; }
    // The top 24 bits, as the drawing's nextJitter() takes them.
    inline float jitterOf (uint32_t s) { return (float) (int32_t) (s >> 8) * (1.0f / 16777216.0f); }

    // Both compares, no branch: loops over many dots test it several at once.
    bool outsideAnnulus (float r2) { return (r2 > 0.99f) | (r2 < 0.0196f); }

    // c ? a : b in bits, so that a store of it cannot become a masked store of b: the
    // block loop stores every dot's place, moved or not.
    inline float pick (bool c, float a, float b)
    {
        uint32_t ia, ib;
        std::memcpy (&ia, &a, sizeof ia);
        std::memcpy (&ib, &b, sizeof ib);
        const uint32_t mask = 0u - (uint32_t) c;
        const uint32_t r = (ia & mask) | (ib & ~mask);
        float out;
        std::memcpy (&out, &r, sizeof out);
        return out;
    }

    /** A dot's kind in a block: its number of draws (0 for bird dots), and whether
        its drawn place stays (bird and settling dots). */
    constexpr int drawCount = 3, keepsDrawing = 4;

    // Every dot of a block at once, with the arithmetic of a dot moved on its own:
    // bird dots stay, dots outside the annulus 0.14 … 0.995 are put back into it (one
    // draw), the others take a random step and drift (two draws). Settling dots are
    // drawn where settling puts them.
    template <typename Readings, typename Moves>
    forcedinline void moveBlockLoop (float* __restrict x, float* __restrict y, float* __restrict drawX,
                                     float* __restrict drawY, int from, int count, uint32_t state, float ease,
                                     const Readings* __restrict in, Moves* __restrict out)
    {
        constexpr float cx = VerbDrawing::centreX, cy = VerbDrawing::centreY;
        constexpr float rx = VerbDrawing::radiusX, ry = VerbDrawing::radiusY;

        for (int j = from; j < count; ++j)
        {
            const int before = out->drawsBefore[j];
            const uint32_t s0 = jumps.multiplier[before] * state + jumps.increment[before];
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
            const float c = in->drift[j];
            nx += (u1 - 0.5f) * A * 2.0f / rx + c * in->gradX[j];
            ny += (u2 - 0.5f) * A * 2.0f / ry + c * in->gradY[j];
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

    // Which live marks reach each moved dot: most dots in a mark's cells are out of its
    // reach, and a ripple that reaches none leaves a dot as it is.
    forcedinline void findReachedLoop (const float* __restrict x, const float* __restrict y, int from, int count,
                                       const VerbDrawing::Mark* __restrict marks, unsigned live,
                                       uint32_t* __restrict reached)
    {
        for (int j = from; j < count; ++j)
            reached[j] = 0;

        for (unsigned bits = live; bits != 0; bits &= bits - 1)
        {
            const int k = lowestBit (bits);
            const auto mark = marks[k];
            const uint32_t bit = 1u << k;
            for (int j = from; j < count; ++j)
            {
                const float dx = x[j] - mark.x, dy = y[j] - mark.y;
                reached[j] |= outOfReach (mark, dx * dx + dy * dy) ? 0u : bit;
            }
        }
    }
} // namespace

void VerbDrawing::readFieldBaseline (const float* __restrict x, const float* __restrict y, int count,
                                     const float* __restrict field, const float* __restrict profile, FieldTerms terms,
                                     FieldReadings* __restrict out)
{
    readFieldLoop (x, y, count, field, profile, terms, out);
}

void VerbDrawing::moveBlockBaseline (float* __restrict x, float* __restrict y, float* __restrict drawX,
                                     float* __restrict drawY, int from, int count, uint32_t state, float ease,
                                     const FieldReadings* __restrict in, BlockMoves* __restrict out)
{
    moveBlockLoop (x, y, drawX, drawY, from, count, state, ease, in, out);
}

// The drawing's only code built for a chosen instruction set: two leaves that call
// nothing out of line. Contraction is off and nothing is reassociated, so both builds
// compute every reading and every move to the same bit.
#if defined (__x86_64__) || defined (__i386__)
 #define ZIRLIN_WIDE_LEAF __attribute__ ((target ("avx2")))
#else
 #define ZIRLIN_WIDE_LEAF
#endif
ZIRLIN_WIDE_LEAF void VerbDrawing::readFieldWide (const float* __restrict x, const float* __restrict y, int count,
                                                  const float* __restrict field, const float* __restrict profile,
                                                  FieldTerms terms, FieldReadings* __restrict out)
{
    readFieldLoop (x, y, count, field, profile, terms, out);
}

ZIRLIN_WIDE_LEAF void VerbDrawing::moveBlockWide (float* __restrict x, float* __restrict y, float* __restrict drawX,
                                                  float* __restrict drawY, int from, int count, uint32_t state,
                                                  float ease, const FieldReadings* __restrict in,
                                                  BlockMoves* __restrict out)
{
    moveBlockLoop (x, y, drawX, drawY, from, count, state, ease, in, out);
}

ZIRLIN_WIDE_LEAF void VerbDrawing::findReachedWide (const float* __restrict x, const float* __restrict y, int from,
                                                    int count, const Mark* __restrict marks, unsigned live,
                                                    uint32_t* __restrict reached)
{
    findReachedLoop (x, y, from, count, marks, live, reached);
}
#undef ZIRLIN_WIDE_LEAF

void VerbDrawing::findReachedBaseline (const float* __restrict x, const float* __restrict y, int from, int count,
                                       const Mark* __restrict marks, unsigned live, uint32_t* __restrict reached)
{
    findReachedLoop (x, y, from, count, marks, live, reached);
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

void VerbDrawing::shakeRingParticles (const ShakeConstants& k)
{
    if (! k.fieldOn)
    {
        rippleRingParticles();
        return;
    }

    for (int first = 0; first < particleCount; first += shakeBlock)
        shakeBlockOfDots (first, std::min (shakeBlock, particleCount - first), k);
}

void VerbDrawing::shakeBlockOfDots (int first, int count, const ShakeConstants& k)
{
    readField (first, count, k);
    sortBlock (first, count);
    uint32_t state = jitterRng;

    // Ripples that draw come in runs (the dots a puff throws out), so after one the
    // block moves on in short spans: each draw moves again only the rest of its span.
    constexpr int spanAfterDraw = 32;
    int span = count;

    for (int from = 0; from < count;)
    {
        const int to = std::min (count, from + span);
        state = moveBlock (first, from, to, state, k);
        from = k.marksOn ? rippleBlock (first, from, to, state) : to;
        if (from < to)
            span = spanAfterDraw;
    }

    jitterRng = state;
}

uint32_t VerbDrawing::moveBlock (int first, int from, int count, uint32_t state, const ShakeConstants& k)
{
    static_assert (GeneratorJumps::size >= 2 * shakeBlock + 1);
    int draws = 0;
    for (int j = from; j < count; ++j)
    {
        blockMoves.drawsBefore[j] = draws;
        draws += blockMoves.kind[j] & drawCount;
    }

    const auto move = shakeBuild == ShakeBuild::avx2 ? moveBlockWide : moveBlockBaseline;
    move (posX.data() + first, posY.data() + first, drawX.data() + first, drawY.data() + first, from, count, state,
          k.ease, &readings, &blockMoves);
    return jumps.multiplier[draws] * state + jumps.increment[draws];
}

void VerbDrawing::sortBlock (int first, int count)
{
    const uint8_t* __restrict bird = isBird.data() + first;
    const uint8_t* __restrict settling = moving.data() + first;
    const float* __restrict r2 = readings.r2;
    int32_t* __restrict kind = blockMoves.kind;

    for (int j = 0; j < count; ++j)
    {
        // In arithmetic rather than branches, so that the loop runs several dots at once.
        const int ring = bird[j] == 0, keeps = (bird[j] | settling[j]) != 0;
        const int back = outsideAnnulus (r2[j]);
        kind[j] = ring * (2 - back) + keeps * keepsDrawing;
    }
}

int VerbDrawing::rippleBlock (int first, int from, int count, uint32_t& state)
{
    unsigned live = 0;
    for (int k = 0; k < numMarks; ++k)
        live |= marks[(size_t) k].active ? 1u << k : 0u;

    const auto find = shakeBuild == ShakeBuild::avx2 ? findReachedWide : findReachedBaseline;
    find (posX.data() + first, posY.data() + first, from, count, marks.data(), live, blockMoves.reached);

    for (int j = from; j < count; ++j)
    {
        // Dots put back into the annulus or not moved at all are not rippled.
        if (blockMoves.reached[j] == 0 || (blockMoves.kind[j] & drawCount) != 2)
            continue;

        const auto ii = (size_t) (first + j);
        float px = posX[ii], py = posY[ii];
        const float cell = (float) markCellSize;
        const int column = limitIndex ((px + border) / cell, markColumns - 1);
        const int row = limitIndex ((py + border) / cell, markRows - 1);
        const unsigned here = markCells[row * markColumns + column];
        if (here == 0)
            continue;

        float ox = blockMoves.offsetX[j], oy = blockMoves.offsetY[j];
        jitterRng = blockMoves.stateAfter[j];
        ripple (here, px, py, ox, oy);
        posX[ii] = px;
        posY[ii] = py;
        if (moving[ii] == 0)
        {
            drawX[ii] = px + ox;
            drawY[ii] = py + oy;
        }

        // A ripple that draws shifts every later dot's numbers: the rest of the block
        // moves again, from where the ripple left the generator.
        if (jitterRng != blockMoves.stateAfter[j])
        {
            state = jitterRng;
            return j + 1;
        }
    }

    return count;
}

void VerbDrawing::readField (int first, int count, const ShakeConstants& k)
{
    FieldTerms terms;
    terms.zoom = zoom;
    terms.toneScale = 0.45f + 0.33f * k.tone;
    terms.toneFloor = 0.55f - 0.33f * k.tone;
    terms.amplitude = k.amplitude;
    terms.ringAmplitude = k.ringAmplitude;
    terms.drift = k.drift;
    const auto read = shakeBuild == ShakeBuild::avx2 ? readFieldWide : readFieldBaseline;
    read (posX.data() + first, posY.data() + first, count, picture.field.data(), ringProfile, terms, &readings);
}

// Silence with bird notes still fading: the field is still, only ripples move dots.
void VerbDrawing::rippleRingParticles()
{
    for (int i = 0; i < particleCount; ++i)
    {
        const auto ii = (size_t) i;
        const float nx = (posX[ii] - centreX) / radiusX;
        const float ny = (posY[ii] - centreY) / radiusY;
        if (isBird[ii] != 0 || outsideAnnulus (nx * nx + ny * ny))
            continue;

        float px = posX[ii], py = posY[ii];
        float ox = 0.0f, oy = 0.0f;
        const float cell = (float) markCellSize;
        const int column = limitIndex ((px + border) / cell, markColumns - 1);
        const int row = limitIndex ((py + border) / cell, markRows - 1);
        const unsigned here = markCells[row * markColumns + column];

        if (here != 0 && ripple (here, px, py, ox, oy))
        {
            posX[ii] = px;
            posY[ii] = py;
            if (moving[ii] == 0)
            {
                drawX[ii] = px + ox;
                drawY[ii] = py + oy;
            }
        }
        else if (moving[ii] == 0 && (drawX[ii] != posX[ii] || drawY[ii] != posY[ii]))
        {
            drawX[ii] = posX[ii];
            drawY[ii] = posY[ii];
        }
    }
}

bool VerbDrawing::ripple (unsigned marksHere, float& px, float& py, float& ox, float& oy)
{
    bool rippled = false;

    // Lowest mark first; most cells are covered by one.
    for (unsigned bits = marksHere; bits != 0; bits &= bits - 1)
    {
        const int k = lowestBit (bits);
        const auto& mark = marks[(size_t) k];
        float dx = px - mark.x, dy = py - mark.y;
        if (outOfReach (mark, dx * dx + dy * dy))
            continue;

        const float distSq = dx * dx + dy * dy;

        float dist = std::sqrt (distSq);
        if (dist < 0.001f)
        {
            const float a = 6.2831853f * nextJitter();
            dx = std::cos (a);
            dy = std::sin (a);
            dist = 0.001f;
        }
        else
        {
            dx /= dist;
            dy /= dist;
        }

        // Dots inside the puff are thrown just outside it.
        if (dist < mark.puff)
        {
            const float thrown = mark.puff + 2.5f * nextJitter();
            px = mark.x + dx * thrown;
            py = mark.y + dy * thrown;
            dist = thrown;
            rippled = true;
        }

        // The front and two trailing rings 11 and 22 units behind it.
        const float x = dist - mark.ringRadius;
        if (x > -waveBehind && x < waveAhead)
        {
            const float push = mark.strength * (wavelet (x) + 0.6f * wavelet (x + 11.0f) + 0.35f * wavelet (x + 22.0f))
                             / (dist / 40.0f + 1.0f);
            ox += dx * push;
            oy += dy * push;
            rippled = true;
        }
    }

    return rippled;
}
} // namespace zirlin::ui
