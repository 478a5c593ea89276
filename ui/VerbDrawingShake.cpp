// Ring dots in the particle step: shaken by the sound and drifting down the slope of
// the membrane picture, rippled by bird notes, put back into their annulus. In blocks:
// first every dot of a block reads the field (no random numbers, so the loop runs
// several dots at a time), then the dots draw their numbers and move, in index order.
#include "ui/VerbDrawing.h"

#include <algorithm>
#include <cmath>

namespace zirlin::ui
{
namespace
{
    /** Wavelets of a bird note reach from 27.6 units behind its front to 5.6 ahead. */
    constexpr float waveBehind = 27.6f;
    constexpr float waveAhead = 5.6f;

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

    // Inlined into the two builds below, whose restricted parameters tell the compiler
    // that nothing written aliases what is read.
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

            // A random step of up to ±A units plus a drift down the slope of f²/2, which
            // gathers the dots on the picture's nodal lines like sand on a plate.
            const auto s = SoundPicture::sampleField (field, nx, ny, terms.zoom);
            const float T = terms.toneScale * std::abs (s.value) + terms.toneFloor;

            out->nx[j] = nx;
            out->ny[j] = ny;
            out->r2[j] = r2;
            out->amplitude[j] = terms.amplitude * T + terms.ringAmplitude * ringVal;
            out->drift[j] = terms.drift * s.value;
            out->gradX[j] = s.gradX;
            out->gradY[j] = s.gradY;
            // The onset ring bulges the drawing outwards without moving the particle.
            const float bulge = 0.07f * ringVal / r;
            out->bulge[j] = ringVal > 0.003f ? bulge : 0.0f;
        }
    }
} // namespace

void VerbDrawing::readFieldBaseline (const float* __restrict x, const float* __restrict y, int count,
                                     const float* __restrict field, const float* __restrict profile, FieldTerms terms,
                                     FieldReadings* __restrict out)
{
    readFieldLoop (x, y, count, field, profile, terms, out);
}

// The drawing's only code built for a chosen instruction set, and a leaf: it calls
// nothing out of line. Contraction is off and nothing is reassociated, so both builds
// compute every reading to the same bit.
#if defined (__x86_64__) || defined (__i386__)
__attribute__ ((target ("avx2")))
#endif
void VerbDrawing::readFieldWide (const float* __restrict x, const float* __restrict y, int count,
                                 const float* __restrict field, const float* __restrict profile, FieldTerms terms,
                                 FieldReadings* __restrict out)
{
    readFieldLoop (x, y, count, field, profile, terms, out);
}

bool VerbDrawing::canReadWide() noexcept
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
    for (int first = 0; first < particleCount; first += shakeBlock)
    {
        const int count = std::min (shakeBlock, particleCount - first);
        if (k.fieldOn)
            readField (first, count, k);
        // The generator's state stays in a register through the block, not in memory.
        uint32_t jitter = jitterRng;
        for (int j = 0; j < count; ++j)
            if (isBird[(size_t) (first + j)] == 0)
                moveRingParticle (first + j, j, k, jitter);
        jitterRng = jitter;
    }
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
    const auto read = fieldRead == FieldRead::avx2 ? readFieldWide : readFieldBaseline;
    read (posX.data() + first, posY.data() + first, count, picture.field.data(), ringProfile, terms, &readings);
}

inline void VerbDrawing::moveRingParticle (int i, int inBlock, const ShakeConstants& k, uint32_t& jitter)
{
    // The same steps as nextJitter(), on the caller's copy of the state.
    const auto draw = [&jitter]
    {
        jitter = jitter * 1664525u + 1013904223u;
        return (float) (jitter >> 8) * (1.0f / 16777216.0f);
    };

    const auto ii = (size_t) i;
    const auto& in = readings;
    float nx, ny, r2;
    if (k.fieldOn)
    {
        nx = in.nx[inBlock];
        ny = in.ny[inBlock];
        r2 = in.r2[inBlock];
    }
    else
    {
        nx = (posX[ii] - centreX) / radiusX;
        ny = (posY[ii] - centreY) / radiusY;
        r2 = nx * nx + ny * ny;
    }

    // Dots outside the annulus 0.14 … 0.995 are put back into it.
    if (r2 > 0.99f || r2 < 0.0196f)
    {
        if (! k.fieldOn)
            return;

        const float r = std::max (std::sqrt (r2), 0.001f);
        const float u = draw();
        const float target = r2 > 0.99f ? std::max (0.85f + 0.05f * (u - 0.5f), 1.99f - r)
                                         : r + k.ease * (0.14f * (1.2f + 0.4f * (u - 0.5f)) - r);
        posX[ii] = centreX + radiusX * nx * (target / r);
        posY[ii] = centreY + radiusY * ny * (target / r);
        if (moving[ii] == 0)
        {
            drawX[ii] = posX[ii];
            drawY[ii] = posY[ii];
        }
        return;
    }

    float px = posX[ii], py = posY[ii];
    float ox = 0.0f, oy = 0.0f;

    if (k.fieldOn)
    {
        const float A = in.amplitude[inBlock];
        const float c = in.drift[inBlock];
        const float u1 = draw();
        const float u2 = draw();
        nx += (u1 - 0.5f) * A * 2.0f / radiusX + c * in.gradX[inBlock];
        ny += (u2 - 0.5f) * A * 2.0f / radiusY + c * in.gradY[inBlock];

        const float bulge = in.bulge[inBlock];
        if (bulge != 0.0f)
        {
            ox = nx * bulge * radiusX;
            oy = ny * bulge * radiusY;
        }

        px = centreX + radiusX * nx;
        py = centreY + radiusY * ny;
    }

    bool rippled = false;
    if (k.marksOn)
    {
        const float cell = (float) markCellSize;
        const int column = limitIndex ((px + border) / cell, markColumns - 1);
        const int row = limitIndex ((py + border) / cell, markRows - 1);
        // Most cells are covered by no mark.
        if (const unsigned here = markCells[row * markColumns + column]; here != 0)
        {
            jitterRng = jitter;
            rippled = ripple (here, px, py, ox, oy);
            jitter = jitterRng;
        }
    }

    if (k.fieldOn || rippled)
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

bool VerbDrawing::ripple (unsigned marksHere, float& px, float& py, float& ox, float& oy)
{
    bool rippled = false;

    // Lowest mark first; most cells are covered by one.
    for (unsigned bits = marksHere; bits != 0; bits &= bits - 1)
    {
        const int k = lowestBit (bits);
        const auto& mark = marks[(size_t) k];
        float dx = px - mark.x, dy = py - mark.y;
        const float distSq = dx * dx + dy * dy;
        const float inner = std::max (mark.ringRadius - waveBehind, 0.0f);

        if (distSq > mark.reach * mark.reach || (distSq >= mark.puff * mark.puff && distSq < inner * inner))
            continue;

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
