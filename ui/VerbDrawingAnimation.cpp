// The drawing's frame callback and its listening half: what the processor heard
// becomes bird marks, onset rings, a presence level and a choice of membrane picture.
// Asleep, most display frames return at once.
#include "ui/VerbDrawing.h"

#include <algorithm>
#include <cmath>

namespace zirlin::ui
{
namespace
{
    constexpr float twoPi = 6.2831853f;
    constexpr float pi = 3.14159265f;

    /** Higher bands are weighted up by about 1 dB per band (1.1219435^k). */
    constexpr float bandGain[7] = { 1.0f, 1.1219435f, 1.2587571f, 1.4122543f, 1.5844696f, 1.7776853f, 1.9944624f };

    float limit (float v, float lo, float hi) { return ! (v > lo) ? lo : (v > hi ? hi : v); }
    float decibels (float level) { return level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f; }

    double secondsNow() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

    /** How often a sleeping drawing listens: about one particle step, so waking is never
        later than the next step would have been. The display's frames come anyway (the
        framework's timer runs while a window exists): skipping them costs less than any
        timer of our own, whose ticks would be wake-ups of their own. */
    constexpr double asleepListenInterval = 0.03;

    /** Levels far beyond full scale, say +60 dBFS, are as loud as it gets. */
    constexpr float loudestLevel = 1000.0f;

    // A host may automate NaN or infinity, and a broken input can publish them: the
    // drawing keeps only finite values in range, so nothing it derives goes astray.
    // NaN counts as silence, or as the value's default for the decay.
    void makeFinite (VerbDrawing::Hearing& h)
    {
        h.inLevel = limit (h.inLevel, 0.0f, loudestLevel);
        h.wetLevel = limit (h.wetLevel, 0.0f, loudestLevel);
        for (auto& band : h.bands)
            band = limit (band, 0.0f, loudestLevel);
        h.space = limit (h.space, 0.0f, 1.0f);
        h.decay = std::isnan (h.decay) ? 2.4f : limit (h.decay, 0.0f, 12.0f);
        h.tone = limit (h.tone, 0.0f, 1.0f);
        h.mix = limit (h.mix, 0.0f, 1.0f);
        for (int i = 0; i < std::clamp ((int) h.eventCount, 0, VerbDrawing::maxEvents); ++i)
        {
            auto& e = h.events[(size_t) i];
            e.level = limit (e.level, 0.0f, loudestLevel);
            e.frequency = limit (e.frequency, 0.0f, 100000.0f);
        }
    }
} // namespace

VerbDrawing::VerbDrawing()
    : vblank (this, [this] { displayFrame (secondsNow()); })
{
    bake();
    setMouseCursor (makeCursor());
    setOpaque (true);
}

VerbDrawing::~VerbDrawing() = default;

void VerbDrawing::wake() noexcept
{
    // The first motion step after waking uses a short, fixed time step.
    if (! awake)
    {
        awake = true;
        lastMotionTime = -1.0;
    }
}

void VerbDrawing::displayFrame (double t)
{
    if (awake || ! (t - lastFrameTime < asleepListenInterval))
        frame (t);
}

void VerbDrawing::frame (double t)
{
    askedAreaValid = false;
    listen (t);

    if (! awake)
        return;

    const double motionStartMs = juce::Time::getMillisecondCounterHiRes();
    const float dtM = lastMotionTime >= 0.0 ? (float) std::clamp (t - lastMotionTime, 0.004, 0.033) : 0.008f;
    lastMotionTime = t;

    catchUpTrail();
    bool work = brushStep (dtM, motionStartMs);
    work = particleStep (t) || work;
    settle (dtM);
    decideRepaint (t, work);
}

void VerbDrawing::listen (double t)
{
    if (! onHear)
        return;

    hearing.eventCount = 0;
    onHear (hearing);
    makeFinite (hearing);
    const int eventCount = std::clamp ((int) hearing.eventCount, 0, maxEvents);

    const float dt = lastFrameTime >= 0.0 ? (float) std::clamp (t - lastFrameTime, 0.004, 0.05) : 1.0f / 60.0f;
    lastFrameTime = t;

    for (int i = 0; i < eventCount; ++i)
        takeEvent (hearing.events[(size_t) i], t);

    updatePresence (dt);

    if (presence > 0.002f || eventCount > 0 || activeOnsets > 0 || liveMarks >= 1)
    {
        chooseForm (t);
        updateRingProfile (t);
        wake();
    }
}

void VerbDrawing::takeEvent (const ListenEvent& e, double t)
{
    if (e.kind == ListenEvent::birdNote)
    {
        // One octave above the generator's base goes once round its ellipse, clockwise
        // from the top; the whistle (B) sings on the inner one.
        const bool whistle = e.generator == 1;
        const float base = whistle ? 1700.0f : 2200.0f;
        const float ellipse = whistle ? 0.42f : 0.62f;
        const float octave = limit (std::log2 (std::max (e.frequency, 1.0f) / base), 0.0f, 0.999f);
        const float angle = octave * twoPi - pi / 2.0f + (nextJitter() - 0.5f) * 0.06f;
        const float r = ellipse + (nextJitter() - 0.5f) * 0.05f;

        auto& mark = marks[(size_t) nextMark];
        mark.active = true;
        mark.born = t;
        mark.x = centreX + radiusX * r * std::cos (angle);
        mark.y = centreY + radiusY * r * std::sin (angle);
        mark.size = limit (e.level * 1.2f + 0.5f, 0.5f, 1.0f);
        mark.startRadius = (mark.size - 0.5f) * 18.0f + 11.0f;
        mark.speed = 80.0f - 50.0f * limit (hearing.space, 0.0f, 1.0f);
        mark.life = limit (hearing.decay * 0.06f + 0.25f, 0.25f, 0.6f);

        nextMark = (nextMark + 1) % numMarks;
        liveMarks = std::min ((int) liveMarks, numMarks - 1) + 1;
        wake();
    }
    else
    {
        flash = 1.0f;
        auto& onset = onsets[(size_t) nextOnset];
        onset.active = true;
        onset.born = t;
        onset.level = limit (decibels (e.level) / 48.0f + 1.0f, 0.15f, 1.0f);
        nextOnset = (nextOnset + 1) % numOnsets;
    }
}

void VerbDrawing::updatePresence (float dt)
{
    flash *= std::exp (-dt / 0.12f);

    // Silent below −60 dBFS, full from −36 dBFS; the wet level counts more with more mix.
    const float loud = std::max (hearing.inLevel, hearing.wetLevel * (hearing.mix * 1.2f + 0.4f));
    const float d = loud > 0.0f ? decibels (loud) + 60.0f : -40.0f;
    const float x = limit (d / 24.0f, 0.0f, 1.0f);
    const float target = x * x * (3.0f - 2.0f * x);

    const float tau = target > presence ? 0.08f : 0.6f;
    presence += (target - presence) * (1.0f - std::exp (-dt / tau));
    if (presence < 0.002f && target <= 0.0f)
        presence = 0.0f;
}

void VerbDrawing::chooseForm (double t)
{
    const float space = limit (hearing.space, 0.0f, 1.0f);
    zoom = 0.8f + 0.4f * space;
    ringSpeed = 2.1f - 1.4f * space;
    decaySeconds = limit (hearing.decay, 0.2f, 12.0f);

    const float dtA = lastAnalysisTime >= 0.0 ? (float) std::clamp (t - lastAnalysisTime, 0.0, 30.0) : 0.0f;
    lastAnalysisTime = t;
    const float dtS = std::min (dtA, 0.05f);
    const float a = 1.0f - std::exp (-dtS / 0.05f);

    float w[7];
    float top = 0.0f;
    int loudest = 0;
    for (int k = 0; k < 7; ++k)
    {
        picture.bands[k] += (hearing.bands[k] - picture.bands[k]) * a;
        w[k] = picture.bands[k] * bandGain[k];
        if (w[k] > w[loudest])
            loudest = k;
        top = std::max (top, w[k]);
    }

    // The held peak falls 60 dB over the decay time: quiet tails keep their picture.
    heldPeak = std::max (top, heldPeak * std::exp (-6.9f * dtA / decaySeconds));

    if (top > 1e-4f && top > 0.2f * heldPeak)
    {
        // Parabolic interpolation of the peak on the log band levels.
        const int lo = std::max (loudest - 1, 0), hi = std::min (loudest + 1, 6);
        const auto L = [&w] (int k) { return std::log (std::max (w[k], 1e-7f)); };
        const float den = L (lo) - 2.0f * L (loudest) + L (hi);
        const float offset = den < -1e-4f ? limit (0.5f * (L (lo) - L (hi)) / den, -0.5f, 0.5f) : 0.0f;
        const float pos = (float) loudest + offset;

        if (form < 0)
            bandPos = pos;
        else
            bandPos += (pos - bandPos) * (1.0f - std::exp (-dtS / 0.03f));

        // Seven bands map onto nineteen forms three apart; a new picture needs 0.75
        // of travel beyond the current one and 50 ms of persistence.
        const float f = limit (3.0f * bandPos, 0.0f, 18.0f);
        const int candidate = (int) std::nearbyint (f);

        if (form < 0)
        {
            form = candidate;
            formSince = t;
        }
        else if (candidate != form && std::abs (f - (float) form) > 0.75f)
        {
            if (pendingForm != candidate)
            {
                pendingForm = candidate;
                pendingSince = t;
            }
            if (t - pendingSince >= 0.05)
            {
                form = candidate;
                formSince = t;
                pendingForm = -1;
            }
        }
        else
        {
            pendingForm = -1;
        }
    }

    const float rate = 1.0f - std::exp (-dtS / 0.07f);
    weightSum = 0.0f;
    float kSum = 0.0f;
    for (int i = 0; i < SoundPicture::numForms; ++i)
    {
        auto& f = picture.forms[(size_t) i];
        f.weight += ((i == form ? 1.0f : 0.0f) - f.weight) * rate;
        if (f.weight < 0.001f)
            f.weight = 0.0f;
        weightSum += f.weight;
        kSum += f.weight * f.k;
    }

    meanK = weightSum > 1e-4f ? std::max (kSum / weightSum * zoom, 3.0f) : 3.0f;
}

void VerbDrawing::updateRingProfile (double t)
{
    std::fill (std::begin (ringProfile), std::end (ringProfile), 0.0f);
    activeOnsets = 0;

    constexpr float binWidth = 1.1f / 255.0f;

    for (auto& onset : onsets)
    {
        if (! onset.active)
            continue;

        const float age = (float) (t - onset.born);
        const float r = age * ringSpeed;
        const float amp = onset.level * std::exp (-6.9f * age / (2.0f * decaySeconds + 0.5f));

        if (r > 1.1f)
        {
            onset.active = false;
            continue;
        }

        const float height = amp * (1.0f - 0.4f * std::min (r, 1.0f));
        if (height < 0.02f)
        {
            onset.active = false;
            continue;
        }

        ++activeOnsets;

        // A Gaussian ring 0.04 wide; beyond ±0.12 it adds nothing visible.
        const int first = std::max ((int) ((r - 0.12f) / 1.1f * 255.0f), 0);
        const int last = std::min ((int) ((r + 0.12f) / 1.1f * 255.0f), 254) + 1;
        for (int j = first; j <= last; ++j)
        {
            const float x = ((float) j * binWidth - r) / 0.04f;
            ringProfile[j] += height * std::exp (-x * x);
        }
    }
}
} // namespace zirlin::ui
