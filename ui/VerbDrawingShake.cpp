// Ring dots in the particle step: shaken by the sound and drifting down the slope of
// the membrane picture, put back into their annulus. In blocks: every dot reads the
// field, then every dot moves with the numbers it would draw one at a time.
#include "ui/VerbDrawingShakeParts.h"

#include <algorithm>

namespace zirlin::ui
{
using namespace shake;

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
    const auto move = shakeBuild == ShakeBuild::avx2 ? moveBlockWide : moveBlockBaseline;
    move (posX.data() + first, posY.data() + first, drawX.data() + first, drawY.data() + first, from, count, state,
          k.ease, &readings, &blockMoves);

    const int draws = blockMoves.drawsBefore[count - 1] + (blockMoves.kind[count - 1] & drawCount)
                    - blockMoves.drawsBefore[from];
    return jumps.multiplier[draws] * state + jumps.increment[draws];
}

void VerbDrawing::sortBlock (int first, int count)
{
    const auto sort = shakeBuild == ShakeBuild::avx2 ? sortBlockWide : sortBlockBaseline;
    sort (isBird.data() + first, moving.data() + first, readings.r2, count, &blockMoves);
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
    terms.ringFirst = k.ringFirst;
    terms.ringLast = k.ringLast;
    const auto read = shakeBuild == ShakeBuild::avx2 ? readFieldWide : readFieldBaseline;
    read (posX.data() + first, posY.data() + first, count, picture.field.data(), k.ringsFlat ? nullptr : ringProfile,
          terms, &readings);
}
} // namespace zirlin::ui
