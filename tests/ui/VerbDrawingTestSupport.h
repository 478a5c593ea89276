// Drives a VerbDrawing without a display: a scripted feed stands in for the editor,
// frames are called with explicit times, and pointer events are synthesised.
#pragma once

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "ui/VerbDrawing.h"

namespace zirlin::ui
{
/** The tests' one way into the drawing's private state: references to its members,
    under the members' own names. */
struct VerbDrawingProbe
{
    // Binds each reference below to the drawing's member of the same name, so writes through the
    // probe change the drawing itself and several probes on one drawing see the same state; a
    // probe must not outlive its drawing.
    explicit VerbDrawingProbe (VerbDrawing& d)
        : rng (d.rng),
          trail (d.trail),
          pointerIn (d.pointerIn),
          pointerRaw (d.pointerRaw),
          trailWidth (d.trailWidth),
          pointerSmooth (d.pointerSmooth),
          jitterRng (d.jitterRng),
          particleCount (d.particleCount),
          posX (d.posX),
          posY (d.posY),
          size (d.size),
          drawX (d.drawX),
          drawY (d.drawY),
          slideX (d.slideX),
          slideY (d.slideY),
          pushX (d.pushX),
          pushY (d.pushY),
          layer (d.layer),
          brushReach (d.brushReach),
          radius (d.radius),
          cellNext (d.cellNext),
          cellPrev (d.cellPrev),
          cellOf (d.cellOf),
          frontier (d.frontier),
          pushStamp (d.pushStamp),
          movingList (d.movingList),
          cellHead (d.cellHead),
          moving (d.moving),
          cellCount (d.cellCount),
          movingCount (d.movingCount),
          stepSerial (d.stepSerial),
          strokeLength (d.strokeLength),
          strokeWobble (d.strokeWobble),
          homeX (d.homeX),
          homeY (d.homeY),
          velX (d.velX),
          velY (d.velY),
          isBird (d.isBird),
          picture (d.picture),
          ringProfile (d.ringProfile),
          onsets (d.onsets),
          nextOnset (d.nextOnset),
          activeOnsets (d.activeOnsets),
          meanK (d.meanK),
          weightSum (d.weightSum),
          zoom (d.zoom),
          ringSpeed (d.ringSpeed),
          decaySeconds (d.decaySeconds),
          bandPos (d.bandPos),
          heldPeak (d.heldPeak),
          form (d.form),
          pendingForm (d.pendingForm),
          formSince (d.formSince),
          pendingSince (d.pendingSince),
          lastAnalysisTime (d.lastAnalysisTime),
          hearing (d.hearing),
          presence (d.presence),
          flash (d.flash),
          birdMoving (d.birdMoving),
          lastFrameTime (d.lastFrameTime),
          lastRepaintTime (d.lastRepaintTime),
          lastParticleTime (d.lastParticleTime),
          gridStale (d.gridStale),
          hadOnsets (d.hadOnsets),
          marks (d.marks),
          markCells (d.markCells),
          nextMark (d.nextMark),
          liveMarks (d.liveMarks),
          hadMarks (d.hadMarks),
          sheet (d.sheet),
          dirty (d.dirty),
          awake (d.awake),
          lastMotionTime (d.lastMotionTime),
          drawing (d)
    {
    }

    /** The display's frame callback, at time t. */
    void displayFrame (double t) { drawing.displayFrame (t); }

    // The motion tests fill a mark's fields by hand and call this at born plus an age, then read
    // what it derived from them: the mark's cell range, drawSq and puff.
    void updateMarks (double t) { drawing.updateMarks (t); }
    // Gives the index into markCells for a place; the tests read bit 0 of that cell to learn
    // whether mark 0 covers it.
    int markCellOf (float x, float y) const { return drawing.markCellOf (x, y); }

    // Passes on VerbDrawing's static check, so a test can ask it before choosing the wide build in
    // shakeOneBlock or findReached.
    static bool canShakeWide() { return VerbDrawing::canShakeWide(); }

    /** One block of the particle step's leaves with the given build: dots first …
        first + count − 1 read and sorted, then moved from the block's `from`-th dot
        on. Returns, as bits, the generator's state after them and what the block left
        for the ripple (every dot's kind, draws before it, state after it and bulge). */
    std::vector<uint32_t> shakeOneBlock (int first, int from, int count, bool wide, bool ringsFlat)
    {
        // The build is chosen before any block call so that reading, sorting and moving all run
        // under it.
        shakeWide (wide);
        // The constants are the same on every call, so two calls that differ only in `wide` can be
        // compared bit for bit; only ringsFlat is left to the caller.
        const VerbDrawing::ShakeConstants k { true, false, ringsFlat, 1.7f, 0.35f, -0.02f, 0.2f, 0.6f };
        // Read, then sort, then move: moveBlock works on what these two calls leave in blockMoves.
        drawing.readField (first, count, k);
        drawing.sortBlock (first, count);
        const auto& moves = drawing.blockMoves;
        // The first word is moveBlock's return value, the generator state after the block;
        // jitterRng is passed in and advanced by it.
        std::vector<uint32_t> bits { drawing.moveBlock (first, from, count, drawing.jitterRng, k) };
        // Kind and draws-before are kept for every dot of the block, including those before
        // `from`.
        for (int j = 0; j < count; ++j)
        {
            bits.push_back ((uint32_t) moves.kind[j]);
            bits.push_back ((uint32_t) moves.drawsBefore[j]);
        }
        // Only dots from `from` on are moved, so only their state and offsets are compared.
        for (int j = from; j < count; ++j)
        {
            uint32_t x, y;
            // The float offsets are copied as raw bits, so the comparison is exact: 0.0 and -0.0,
            // or two different NaNs, count as different.
            std::memcpy (&x, &moves.offsetX[j], sizeof x);
            std::memcpy (&y, &moves.offsetY[j], sizeof y);
            // Three words per moved dot: state after, then x and y offset.
            bits.insert (bits.end(), { moves.stateAfter[j], x, y });
        }
        return bits;
    }
    /** Which live marks reach dots first + from … first + count − 1 with the given build,
        the dots' kinds cycling through moved ring dots and others. Returns, as bits, the
        marks near the span, the runs where a ripple draws, each mark's runs and the marks
        of every dot of the span's runs of eight. */
    std::vector<uint32_t> findReached (int first, int from, int count, bool wide)
    {
        // Eleven kinds, repeated with j % 11 over the whole block.
        static constexpr int32_t kinds[] = { 2, 2, 6, 0, 2, 1, 2, 2, 3, 6, 2 };
        auto& kind = drawing.blockMoves.kind;
        // Every entry of the block gets a kind, not only the span being tested.
        for (int j = 0; j < VerbDrawing::shakeBlock; ++j)
            kind[j] = kinds[j % (int) std::size (kinds)];
        // Bit k is set for each active mark k.
        unsigned live = 0;
        for (int k = 0; k < VerbDrawing::numMarks; ++k)
            live |= drawing.marks[(size_t) k].active ? 1u << k : 0u;

        // The chosen build writes its result into the drawing's own rippledDots, which is read
        // back below.
        auto& dots = drawing.rippledDots;
        (wide ? VerbDrawing::findReachedWide : VerbDrawing::findReachedBaseline) (
            drawing.posX.data() + first, drawing.posY.data() + first, kind, from, count, drawing.marks.data(), live,
            &dots);
        // Order of the words: near, drawRuns, one runsOf entry per mark, then hit for each dot of
        // the covering runs.
        std::vector<uint32_t> bits { dots.near, dots.drawRuns };
        bits.insert (bits.end(), std::begin (dots.runsOf), std::end (dots.runsOf));
        constexpr int run = VerbDrawing::RippledDots::run;
        // The span is widened to whole runs: with run 8, from 3 and count 13, j goes from 0 up to
        // 16.
        for (int j = from / run * run; j < (count + run - 1) / run * run; ++j)
            bits.push_back (dots.hit[j]);
        return bits;
    }
    /** Chooses the build of the particle step's block loops: AVX2 or any x86-64. */
    void shakeWide (bool wide) { drawing.shakeBuild = wide ? VerbDrawing::ShakeBuild::avx2 : VerbDrawing::ShakeBuild::baseline; }

    // Each reference takes its member's type through decltype, so a change of type in VerbDrawing
    // needs no edit here.
    decltype (VerbDrawing::rng)& rng;
    decltype (VerbDrawing::trail)& trail;
    decltype (VerbDrawing::pointerIn)& pointerIn;
    decltype (VerbDrawing::pointerRaw)& pointerRaw;
    decltype (VerbDrawing::trailWidth)& trailWidth;
    decltype (VerbDrawing::pointerSmooth)& pointerSmooth;
    decltype (VerbDrawing::jitterRng)& jitterRng;
    decltype (VerbDrawing::particleCount)& particleCount;
    decltype (VerbDrawing::posX)& posX;
    decltype (VerbDrawing::posY)& posY;
    decltype (VerbDrawing::size)& size;
    decltype (VerbDrawing::drawX)& drawX;
    decltype (VerbDrawing::drawY)& drawY;
    decltype (VerbDrawing::slideX)& slideX;
    decltype (VerbDrawing::slideY)& slideY;
    decltype (VerbDrawing::pushX)& pushX;
    decltype (VerbDrawing::pushY)& pushY;
    decltype (VerbDrawing::layer)& layer;
    decltype (VerbDrawing::brushReach)& brushReach;
    decltype (VerbDrawing::radius)& radius;
    decltype (VerbDrawing::cellNext)& cellNext;
    decltype (VerbDrawing::cellPrev)& cellPrev;
    decltype (VerbDrawing::cellOf)& cellOf;
    decltype (VerbDrawing::frontier)& frontier;
    decltype (VerbDrawing::pushStamp)& pushStamp;
    decltype (VerbDrawing::movingList)& movingList;
    decltype (VerbDrawing::cellHead)& cellHead;
    decltype (VerbDrawing::moving)& moving;
    decltype (VerbDrawing::cellCount)& cellCount;
    decltype (VerbDrawing::movingCount)& movingCount;
    decltype (VerbDrawing::stepSerial)& stepSerial;
    decltype (VerbDrawing::strokeLength)& strokeLength;
    decltype (VerbDrawing::strokeWobble)& strokeWobble;
    decltype (VerbDrawing::homeX)& homeX;
    decltype (VerbDrawing::homeY)& homeY;
    decltype (VerbDrawing::velX)& velX;
    decltype (VerbDrawing::velY)& velY;
    decltype (VerbDrawing::isBird)& isBird;
    decltype (VerbDrawing::picture)& picture;
    decltype (VerbDrawing::ringProfile)& ringProfile;
    decltype (VerbDrawing::onsets)& onsets;
    decltype (VerbDrawing::nextOnset)& nextOnset;
    decltype (VerbDrawing::activeOnsets)& activeOnsets;
    decltype (VerbDrawing::meanK)& meanK;
    decltype (VerbDrawing::weightSum)& weightSum;
    decltype (VerbDrawing::zoom)& zoom;
    decltype (VerbDrawing::ringSpeed)& ringSpeed;
    decltype (VerbDrawing::decaySeconds)& decaySeconds;
    decltype (VerbDrawing::bandPos)& bandPos;
    decltype (VerbDrawing::heldPeak)& heldPeak;
    decltype (VerbDrawing::form)& form;
    decltype (VerbDrawing::pendingForm)& pendingForm;
    decltype (VerbDrawing::formSince)& formSince;
    decltype (VerbDrawing::pendingSince)& pendingSince;
    decltype (VerbDrawing::lastAnalysisTime)& lastAnalysisTime;
    decltype (VerbDrawing::hearing)& hearing;
    decltype (VerbDrawing::presence)& presence;
    decltype (VerbDrawing::flash)& flash;
    decltype (VerbDrawing::birdMoving)& birdMoving;
    decltype (VerbDrawing::lastFrameTime)& lastFrameTime;
    decltype (VerbDrawing::lastRepaintTime)& lastRepaintTime;
    decltype (VerbDrawing::lastParticleTime)& lastParticleTime;
    decltype (VerbDrawing::gridStale)& gridStale;
    decltype (VerbDrawing::hadOnsets)& hadOnsets;
    decltype (VerbDrawing::marks)& marks;
    decltype (VerbDrawing::markCells)& markCells;
    decltype (VerbDrawing::nextMark)& nextMark;
    decltype (VerbDrawing::liveMarks)& liveMarks;
    decltype (VerbDrawing::hadMarks)& hadMarks;
    decltype (VerbDrawing::sheet)& sheet;
    decltype (VerbDrawing::dirty)& dirty;
    decltype (VerbDrawing::awake)& awake;
    decltype (VerbDrawing::lastMotionTime)& lastMotionTime;
    // Kept for the forwarding methods above, which call the drawing's private methods.
    VerbDrawing& drawing;
};
} // namespace zirlin::ui

namespace drawingtest
{
using zirlin::ListenEvent;
using zirlin::ui::VerbDrawing;
using zirlin::ui::VerbDrawingProbe;

// Used by run and the render tests' loops: each frame advances time by 1/60 s.
constexpr double frameRate = 60.0;

/** What the "processor" publishes: levels, bands and a queue of events. */
struct Feed
{
    // Copied whole into every hearing the drawing asks for, until a test changes it.
    VerbDrawing::Hearing levels;
    // Events wait here until the next onHear call takes them.
    std::vector<ListenEvent> queue;

    // Replaces the drawing's onHear; the lambda captures this, so the Feed must stay alive for as
    // long as the drawing may call it.
    void install (VerbDrawing& d)
    {
        d.onHear = [this] (VerbDrawing::Hearing& h)
        {
            // h = levels would overwrite the count the drawing already holds; it is saved and put
            // back, and queued events are appended after it.
            const int count = h.eventCount;
            h = levels;
            h.eventCount = count;
            // Events past maxEvents are dropped, yet the queue is cleared all the same.
            for (const auto& e : queue)
                if (h.eventCount < VerbDrawing::maxEvents)
                    h.events[(size_t) h.eventCount++] = e;
            queue.clear();
        };
    }

    /** Loud input whose spectrum peaks (as a Gaussian over bands) at band position `centre`. */
    void loud (float centre)
    {
        // Fixed levels for input and wet signal, whatever the centre.
        levels.inLevel = 0.5f;
        levels.wetLevel = 0.3f;
        for (int k = 0; k < 7; ++k)
        {
            const float x = (float) k - centre;
            // A Gaussian one band wide around `centre`, divided by 1.1219435 to the power k: with
            // centre 2, band 2 gets 0.1 / 1.2588 ≈ 0.0794 and band 0 gets 0.1·e⁻² ≈ 0.0135.
            levels.bands[k] = 0.1f * std::exp (-0.5f * x * x) / std::pow (1.1219435f, (float) k);
        }
    }

    // Zeroes the levels and every band; events already queued stay queued.
    void silent()
    {
        levels.inLevel = levels.wetLevel = 0.0f;
        for (auto& b : levels.bands)
            b = 0.0f;
    }

    // Queues a bird-note event for the given generator; level defaults to 0.3.
    void note (int generator, float frequency, float level = 0.3f)
    {
        ListenEvent e;
        e.kind = ListenEvent::birdNote;
        e.generator = generator;
        e.frequency = frequency;
        e.level = level;
        queue.push_back (e);
    }

    // Queues an onset event carrying only a level.
    void onset (float level)
    {
        ListenEvent e;
        e.kind = ListenEvent::onset;
        e.level = level;
        queue.push_back (e);
    }
};

/** Runs frames at 60 Hz from t for `seconds`; returns the time after the last frame. */
inline double run (VerbDrawing& d, double t, double seconds)
{
    // Rounding instead of truncating keeps, for example, 2.0 s at 60 Hz at exactly 120 frames even
    // if the product falls just below 120.
    const int frames = (int) std::lround (seconds * frameRate);
    for (int i = 0; i < frames; ++i)
    {
        d.frame (t);
        t += 1.0 / frameRate;
    }
    // The time after the last frame, so a following run continues without repeating a frame time.
    return t;
}

// Builds a pointer event at p with no modifiers, zero pressure and tilt, one click and no drag,
// with the drawing as both event component and originator.
inline juce::MouseEvent mouseAt (VerbDrawing& d, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    // p is also given as the mouse-down position, and the current time serves as both event time
    // and mouse-down time.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &d, &d, now, p, now, 1, false);
}

// Distance in units of the ellipse's radii: 1 on the ellipse around the centre, 0.5 for a point at
// centreX + radiusX / 2 on centreY.
inline float distanceFromCentre (float x, float y)
{
    const float nx = (x - VerbDrawing::centreX) / VerbDrawing::radiusX;
    const float ny = (y - VerbDrawing::centreY) / VerbDrawing::radiusY;
    return std::sqrt (nx * nx + ny * ny);
}
} // namespace drawingtest
