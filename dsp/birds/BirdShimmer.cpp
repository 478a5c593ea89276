// Running a bird shimmer generator: one sample at a time, or a chunk of
// samples. The steps themselves are in BirdShimmerSteps.h; setting up is in
// BirdShimmerSetup.cpp; when notes start in BirdScheduling.cpp.
#include "dsp/birds/BirdShimmer.h"

#include "dsp/birds/BirdShimmerSteps.h"

#include <limits>

#if defined(__FMA__)
 #include <immintrin.h>
#endif

namespace zirlin::dsp
{
// Everything it calls is inlined: the calls cost more than their bodies.
[[gnu::flatten]] void BirdShimmer::process (const Listener& listener, float& outLeft, float& outRight) noexcept
{
    ++sampleCounter;
    const auto n = listener.runLength() - 1;
    keepHistoryAt (listener, n);
    heard = listener.heardAt (n);
    sing (historyLeft.getWriteIndex(), outLeft, outRight);
    // Silent, the filter runs down unheard.
    auto left = outLeft, right = outRight;
    outputFilter.processPair (left, right);
    if (! isSilent())
    {
        outLeft = left;
        outRight = right;
    }
}

// The listener has heard the whole run. Between the rare samples where a voice is due
// or a singing period ends, nothing couples the two voices, so each resonant voice runs
// through such a stretch on its own with its state in registers (a whistle's two, being
// light, run it together). At those samples the sample is sung as process() sings it,
// with what the listener heard there, so the random draws and events come in the same
// order. Grains read at least four samples back, so the history only needs to be a sample
// ahead of the voices; it is kept beside the first voice's work. The output filter's
// recurrence is left to the caller, which can run it beside other work.
[[gnu::flatten]] void BirdShimmer::singChunk (const Listener& listener, float* outLeft, float* outRight) noexcept
{
    const auto length = listener.runLength();
    jassert (length <= maxChunk);
    const auto firstSample = sampleCounter;
    // Sample n's grains read the history as it was after its own push.
    const auto firstHistorySlot = historyLeft.getWriteIndex();
    const auto historySlot = [this, firstHistorySlot] (int n) { return (firstHistorySlot + n + 1) & historyLeft.getMask(); };

    // The next chunk's history slots, asked for ahead; this chunk's were, by the one before.
    if (kind == 0)
        for (auto* history : { &historyLeft, &historyRight })
            history->prefetchForWriting (history->getWriteIndex() + length, maxChunk);

    const auto silent = isSilent();
    const auto countStep = -effectiveRate * sampleTime;
    if (! silent)
        for (int n = 0; n < length; ++n)
            rateScales[(size_t) n] = std::fma (0.8f, clampNanToLower (0.0f, 1.0f, 7.0f * listener.slowLevelAt (n)), 0.7f);

    for (int n = 0; n < length;)
    {
        const auto stretch = silent ? Stretch { n, {}, 0.0f } : nextDecision (n, length, countStep);
        if (stretch.end > n)
        {
            singQuietly (listener, n, stretch, firstHistorySlot, outLeft, outRight);
            n = stretch.end;
            continue;
        }

        keepHistoryAt (listener, n);
        heard = listener.heardAt (n);
        sampleCounter = firstSample + n + 1;
        sing (historySlot (n), outLeft[n], outRight[n]);
        ++n;
    }

    sampleCounter = firstSample + length;
}

forcedinline void BirdShimmer::keepHistoryAt (const Listener& listener, int n) noexcept
{
    // Only grains read the history: a whistle keeps none.
    if (kind == 0)
        keepHistory (listener.inputLeftAt (n), listener.inputRightAt (n), listener.gainAt (n));
}

BirdShimmer::Stretch BirdShimmer::nextDecision (int from, int length, float countStep) const noexcept
{
    // Counted exactly as sing() counts.
   #if defined(__FMA__)
    // Both voices' countdowns and the singing period's side by side: c - t is fma (-1, t, c)
    // exactly. A lane that never counts down holds infinity.
    static_assert (std::tuple_size_v<decltype (voices)> == 2);
    const auto never = std::numeric_limits<float>::infinity();
    auto counts = _mm_setr_ps (voices[0].countdown, voices[1].countdown, duty < 1.0f ? dutyCountdown : never, never);
    const auto steps = _mm_setr_ps (countStep, countStep, -1.0f, 0.0f);
    const auto periodLanes = _mm_setr_ps (0.0f, 0.0f, sampleTime, 0.0f);
    auto stretchTo = [&counts] (int end)
    {
        alignas (16) float c[4];
        _mm_store_ps (c, counts);
        return Stretch { end, { c[0], c[1] }, c[2] };
    };
    for (int n = from; n < length; ++n)
    {
        const auto amounts = _mm_blend_ps (_mm_set1_ps (rateScales[(size_t) n]), periodLanes, 0b1100);
        const auto next = _mm_fmadd_ps (steps, amounts, counts);
        if (_mm_movemask_ps (_mm_cmp_ps (next, _mm_setzero_ps(), _CMP_NGT_UQ)) != 0)
            return stretchTo (n);
        counts = next;
    }
    return stretchTo (length);
   #else
    Stretch s { length, { voices[0].countdown, voices[1].countdown }, dutyCountdown };
    for (int n = from; n < s.end; ++n)
    {
        const auto period = s.dutyCountdown - sampleTime;
        const auto first = std::fma (countStep, rateScales[(size_t) n], s.countdowns[0]);
        const auto second = std::fma (countStep, rateScales[(size_t) n], s.countdowns[1]);
        if (! (first > 0.0f && second > 0.0f && (duty >= 1.0f || period > 0.0f)))
            return { n, s.countdowns, s.dutyCountdown };
        s.countdowns = { first, second };
        s.dutyCountdown = period;
    }
    return s;
   #endif
}

void BirdShimmer::singQuietly (const Listener& listener, int from, const Stretch& stretch, int firstHistorySlot, float* outLeft, float* outRight) noexcept
{
    // The counts move on through the stretch as nextDecision() counted them; nothing in it reads them.
    voices[0].countdown = stretch.countdowns[0];
    voices[1].countdown = stretch.countdowns[1];
    if (duty < 1.0f)
        dutyCountdown = stretch.dutyCountdown;

    if (kind == 0)
        ringQuietly (listener, from, stretch.end, firstHistorySlot, outLeft, outRight);
    else
        whistleQuietly (from, stretch.end, firstHistorySlot, outLeft, outRight);
}

// A whistle's voice is light: on its own its loop would wait on its phase's recurrence.
// Both voices in one loop overlap them.
void BirdShimmer::whistleQuietly (int from, int to, int firstHistorySlot, float* outLeft, float* outRight) noexcept
{
    if (kind != 1)
        __builtin_unreachable();

    // Local copies: stores of the outputs cannot alias them, so they stay in registers.
    auto first = voices[0], second = voices[1];
    const auto firstSlot = (size_t) first.slot, secondSlot = (size_t) second.slot;
    auto firstCurrent = slots[0][firstSlot], firstReleasing = slots[0][1 - firstSlot];
    auto secondCurrent = slots[1][secondSlot], secondReleasing = slots[1][1 - secondSlot];
    auto countdown = controlCountdown;
    for (int n = from; n < to; ++n)
    {
        const auto historySlot = (firstHistorySlot + n + 1) & historyLeft.getMask();
        const auto blockStart = countdown < 1;
        if (blockStart)
            countdown = controlBlock;
        const auto y1 = singQuietSample (first, firstCurrent, firstReleasing, blockStart, countdown, historySlot);
        const auto y2 = singQuietSample (second, secondCurrent, secondReleasing, blockStart, countdown, historySlot);
        --countdown;
        mixVoices (y1, first, y2, second, outLeft[n], outRight[n]);
    }
    voices[0] = first;
    voices[1] = second;
    slots[0][firstSlot] = firstCurrent;
    slots[0][1 - firstSlot] = firstReleasing;
    slots[1][secondSlot] = secondCurrent;
    slots[1][1 - secondSlot] = secondReleasing;
    controlCountdown = countdown;
}

// Voice by voice: a resonant voice's work is heavy enough to keep the processor busy
// on its own, and one voice's state fits the registers where two would not.
void BirdShimmer::ringQuietly (const Listener& listener, int from, int to, int firstHistorySlot, float* outLeft, float* outRight) noexcept
{
    // The loops need test no kind.
    if (kind != 0)
        __builtin_unreachable();

    const auto countdownBefore = controlCountdown;
    singVoiceQuietly (0, from, to, firstHistorySlot, [this, &listener] (int n, float y)
    {
        firstVoiceOut[(size_t) n] = y;
        keepHistoryAt (listener, n);
    });

    controlCountdown = countdownBefore;
    const auto& first = voices[0];
    const auto& second = voices[1];
    singVoiceQuietly (1, from, to, firstHistorySlot, [&] (int n, float y)
                      { mixVoices (firstVoiceOut[(size_t) n], first, y, second, outLeft[n], outRight[n]); });
}

// As sing() mixes them, summed in locals.
forcedinline void BirdShimmer::mixVoices (float y1, const Voice& first, float y2, const Voice& second,
                                          float& outLeft, float& outRight) noexcept
{
    auto sumLeft = 0.0f, sumRight = 0.0f;
    sumLeft = std::fma (y1, first.gainLeft, sumLeft);
    sumRight = std::fma (y1, first.gainRight, sumRight);
    sumLeft = std::fma (y2, second.gainLeft, sumLeft);
    sumRight = std::fma (y2, second.gainRight, sumRight);
    sumLeft = clampNanToLower (-1.8f, 1.8f, sumLeft);
    sumRight = clampNanToLower (-1.8f, 1.8f, sumRight);
    outLeft = sumLeft;
    outRight = sumRight;
}

template <typename Emit>
forcedinline void BirdShimmer::singVoiceQuietly (size_t v, int from, int to, int firstHistorySlot, Emit&& emit) noexcept
{
    // Local copies: stores of the outputs cannot alias them, so they stay in registers.
    auto voice = voices[v];
    const auto slot = (size_t) voice.slot;
    auto current = slots[v][slot];
    auto releasing = slots[v][1 - slot];
    auto countdown = controlCountdown;
    for (int n = from; n < to; ++n)
    {
        const auto blockStart = countdown < 1;
        if (blockStart)
            countdown = controlBlock;
        emit (n, singQuietSample (voice, current, releasing, blockStart, countdown, (firstHistorySlot + n + 1) & historyLeft.getMask()));
        --countdown;
    }
    voices[v] = voice;
    slots[v][slot] = current;
    slots[v][1 - slot] = releasing;
    controlCountdown = countdown;
}
// One voice's sample of a quiet stretch: its envelopes and contour move on, and it sounds.
// `countdown` is the control block's, already restarted at its start.
forcedinline float BirdShimmer::singQuietSample (Voice& voice, Slot& current, Slot& releasing, bool blockStart, int countdown,
                                                 int historySlot) noexcept
{
    advance (voice);
    updateContour (voice, current, false, blockStart, countdown);
    return voiceOutput (voice, current, releasing, historySlot);
}
} // namespace zirlin::dsp
