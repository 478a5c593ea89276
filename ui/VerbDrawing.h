// The animated picture: a bird of ink dots inside thirteen tree rings of dots, shaken
// into membrane patterns by the sound, rippled by bird notes and pushed by the mouse.
// One class over sources by job: bake, listening, brush, particle step (marks, shake,
// ripple, their leaves), settling and repaint, and paint.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/ListenEvent.h"
#include "ui/InkSheet.h"
#include "ui/SoundPicture.h"

namespace zirlin::ui
{
/** Works in logical units: the component is always 696 × 616 of them, from (−48, −48)
    to (648, 568); the picture is composed in (0..600, 0..520) and the border is room
    for dots pushed outwards. Everything runs on the message thread. */
class VerbDrawing : public juce::Component
{
public:
    static constexpr int maxEvents = 64;
    static constexpr int numMarks = 12;
    static constexpr int numOnsets = 8;
    static constexpr int profileSize = 256;

    static constexpr float logicalWidth = 696.0f;
    static constexpr float logicalHeight = 616.0f;
    static constexpr float border = 48.0f;
    static constexpr int gridColumns = 696;
    static constexpr int gridRows = 616;
    static constexpr int numCells = gridColumns * gridRows;

    /** The picture's disc: normalised radius 1 is this ellipse. */
    static constexpr float centreX = 300.0f;
    static constexpr float centreY = 261.9f;
    static constexpr float radiusX = 254.771f;
    static constexpr float radiusY = 225.929f;

    /** Bird-note ripples are looked up through a coarse map of 24-unit cells. */
    static constexpr int markCellSize = 24;
    static constexpr int markColumns = 30;
    static constexpr int markRows = 26;

    /** What the drawing hears once per frame, filled by the editor's feed. */
    struct Hearing
    {
        float inLevel = 0.0f;
        float wetLevel = 0.0f;
        /** Band levels, lowest (110 Hz) first. */
        float bands[7] {};
        float space = 0.5f;
        float decay = 2.4f;
        float tone = 0.5f;
        float mix = 0.34f;
        std::array<ListenEvent, maxEvents> events {};
        int32_t eventCount = 0;
    };

    /** An input onset: a ring travelling outwards from the centre. */
    struct Onset
    {
        bool active = false;
        double born = 0.0;
        float level = 0.0f;
    };

    /** A bird note: a puff and three wavelets spreading from a point of the picture. */
    struct Mark
    {
        bool active = false;
        double born = 0.0;
        float x = 0.0f, y = 0.0f;
        float size = 0.0f;
        float startRadius = 0.0f;
        float speed = 0.0f;
        float life = 0.0f;
        float puff = 0.0f, ringRadius = 0.0f, strength = 0.0f, reach = 0.0f;
        /** Squares of reach, puff and the inner edge of the wavelets, for a quick reject. */
        float reachSq = 0.0f, puffSq = 0.0f, innerSq = 0.0f;
        /** The places whose cell of the marks' map is in the mark's square: x from
            cellsFromX up to (not including) cellsToX, the same in y. */
        float cellsFromX = 0.0f, cellsToX = 0.0f, cellsFromY = 0.0f, cellsToY = 0.0f;
        /** Every place in reach is in those cells: the test of the cells can be left out. */
        bool cellsHoldReach = false;
        /** Below this squared distance a dot is at the centre or inside the puff: a ripple draws. */
        float drawSq = 0.0f;
    };

    /** A piece of the pointer's path in component pixels; from = to is a dot. */
    struct Seg
    {
        juce::Point<float> from, to;
        float width = 4.0f;
    };

    struct Baked
    {
        float x = 0.0f, y = 0.0f, size = 0.0f;
        uint8_t bird = 0;
    };

    VerbDrawing();
    ~VerbDrawing() override;

    /** The whole per-frame update at time t (seconds, monotonic): the display's frame
        callback calls this, tests call it with their own clock. */
    void frame (double t);

    /** Regenerates every particle from the fixed seeds and returns the picture to rest. */
    void bake();
    /** Moves particle i (clamped into the logical space), keeping the grid in step. */
    void move (int i, float x, float y);
    void rebuildGrid();
    static int cellIndex (float x, float y) noexcept;

    /** False while nothing is heard and nothing moves: frames only listen, and only
        at about the particle step's rate. */
    bool isAwake() const noexcept { return awake; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    /** Screen readers meet the picture as an image that announces its title. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
    }

    /** The editor's feed, called once per frame before anything else. */
    std::function<void (Hearing&)> onHear;

private:
    friend struct VerbDrawingProbe;

    uint32_t rng = 1;

    std::vector<Seg> trail;
    bool pointerIn = false;
    juce::Point<float> pointerRaw;
    float trailWidth = 0.0f;
    juce::Point<float> pointerSmooth;

    uint32_t jitterRng = 12345;
    int32_t particleCount = 0;
    std::vector<float> posX, posY, size, drawX, drawY, slideX, slideY, pushX, pushY;
    std::vector<float> layer, brushReach, radius;
    std::vector<int32_t> cellNext, cellPrev, cellOf, frontier, pushStamp, movingList;
    std::vector<int32_t> cellHead;
    std::vector<uint8_t> moving;
    std::vector<uint16_t> cellCount;
    int32_t movingCount = 0;
    int32_t stepSerial = 0;
    float strokeLength = 0.0f, strokeWobble = 0.0f;
    std::vector<float> homeX, homeY, velX, velY;
    std::vector<uint8_t> isBird;

    SoundPicture picture;

    float ringProfile[profileSize] {};
    std::array<Onset, numOnsets> onsets {};
    int32_t nextOnset = 0;
    int32_t activeOnsets = 0;
    float meanK = 6.0f;
    float weightSum = 0.0f;
    float zoom = 1.0f;
    float ringSpeed = 1.4f;
    float decaySeconds = 2.4f;
    float bandPos = 2.0f;
    float heldPeak = 0.0f;
    int32_t form = -1;
    int32_t pendingForm = -1;
    double formSince = -10.0;
    double pendingSince = 0.0;
    double lastAnalysisTime = -1.0;
    Hearing hearing;
    float presence = 0.0f;
    float flash = 0.0f;

    bool birdMoving = false;

    double lastFrameTime = -1.0;
    double lastRepaintTime = -1.0;
    double lastParticleTime = -1.0;
    bool gridStale = false;
    bool hadOnsets = false;
    std::array<Mark, numMarks> marks {};
    uint16_t markCells[markRows * markColumns] {};
    int32_t nextMark = 0;
    int32_t liveMarks = 0;
    bool hadMarks = false;

    InkSheet sheet;
    /** Where each dot was last stamped. */
    std::vector<float> paintedX, paintedY;
    /** The moved area found when a repaint was asked for, while no frame has run since. */
    juce::Rectangle<float> askedArea;
    bool askedAreaValid = false;
    bool dirty = true;
    bool awake = false;
    double lastMotionTime = -1.0;

    int32_t frontierLength = 0;

    /** What a block of ring dots reads from the field before any of them draws a random
        number: their normalised position and the terms of their random step. */
    static constexpr int shakeBlock = 256;
    struct FieldReadings
    {
        float nx[shakeBlock], ny[shakeBlock], r2[shakeBlock];
        /** The random step's reach, the drift down the slope (drift times gradient), the bulge. */
        float amplitude[shakeBlock], slopeX[shakeBlock], slopeY[shakeBlock], bulge[shakeBlock];
        /** On the way: the onset ring's share of the reach, the field's cell and weights. */
        float ringStep[shakeBlock], w00[shakeBlock], w10[shakeBlock], w01[shakeBlock], w11[shakeBlock];
        int32_t corner[shakeBlock];
    };
    /** A block's dots all move at once: a dot's random numbers follow from the
        generator's state at the block's start and the number of draws before it. Dots
        that land where a bird note ripples are then taken one by one, in index order,
        from what the move left here, as their ripples may draw too. */
    struct BlockMoves
    {
        /** Its draws and whether its drawn place stays, and the draws before it in the block. */
        int32_t kind[shakeBlock], drawsBefore[shakeBlock];
        /** The bulge, and the generator's state after the dot's own draws. */
        float offsetX[shakeBlock], offsetY[shakeBlock];
        uint32_t stateAfter[shakeBlock];
    };
    /** Ripples in a block: the marks near its dots, and those that reach each moved dot
        and cover its cell (with a flag where a ripple would draw). Their wavelets add
        up in the move's offsets, lowest mark first; dots that draw are rippled in
        index order instead. Only runs of eight dots a mark reaches are looked at. */
    struct RippledDots
    {
        static constexpr int run = 8;
        uint32_t hit[shakeBlock];
        /** Bit r of runsOf[k]: mark k reaches a dot of run r; drawRuns: runs where one draws. */
        uint32_t near, runsOf[numMarks], drawRuns;
    };
    FieldReadings readings;
    BlockMoves blockMoves;
    RippledDots rippledDots {};
    /** The particle step's two builds of its block loops: any x86-64, or AVX2 (eight
        dots at a time), taken where the processor has it. Both give the same bits. */
    enum class ShakeBuild { baseline, avx2 };
    static bool canShakeWide() noexcept;
    ShakeBuild shakeBuild = canShakeWide() ? ShakeBuild::avx2 : ShakeBuild::baseline;

    /** The two linear congruential generators: rng in [0, 1) from all 32 bits, jitter
        from the top 24 (inline: the particle step draws two per dot). */
    float nextRandom() noexcept
    {
        rng = rng * 1664525u + 1013904223u;
        return (float) ((double) rng / 4294967296.0);
    }
    float nextJitter() noexcept
    {
        jitterRng = jitterRng * 1664525u + 1013904223u;
        return (float) (jitterRng >> 8) * (1.0f / 16777216.0f);
    }

    // Listening (animation)
    void listen (double t);
    void takeEvent (const ListenEvent&, double t);
    void updatePresence (float dt);
    void chooseForm (double t);
    void updateRingProfile (double t);
    void wake() noexcept;

    /** The display's frame callback: asleep, most frames return at once. */
    void displayFrame (double t);

    // Brush
    void pointerMoved (juce::Point<float>);
    void catchUpTrail();
    bool brushStep (float dtM, double motionStartMs);
    void brushPiece (juce::Point<float> from, juce::Point<float> to, float r, float frac, float speed);
    int touchParticles (juce::Point<float> at, juce::Point<float> step, float r, float brushRadius, float reach);
    void propagatePushes (juce::Point<float> at, int directCount, float len, float reach);
    void applyPushes (juce::Point<float> at, juce::Point<float> step, float len, float r, float brushRadius,
                      float speed, bool fast);

    // Motion
    bool anyActivity() const noexcept;
    bool particleStep (double t);
    void updateMarks (double t);
    struct ShakeConstants
    {
        /** ringsFlat: the onset rings' profile is all +0, so the field read skips it. */
        bool fieldOn, marksOn, ringsFlat;
        float amplitude, ringAmplitude, drift, ease, tone;
        /** The profile's first and last entries that are not +0. */
        int ringFirst = 0, ringLast = profileSize - 1;
    };
    void shakeRingParticles (const ShakeConstants&);
    void shakeBlockOfDots (int first, int count, const ShakeConstants&);
    void rippleRingParticles();
    struct FieldTerms
    {
        float zoom, toneScale, toneFloor, amplitude, ringAmplitude, drift;
        int ringFirst, ringLast;
    };
    void readField (int first, int count, const ShakeConstants&);
    static void readFieldBaseline (const float* x, const float* y, int count, const float* field, const float* profile,
                                   FieldTerms, FieldReadings* out);
    static void readFieldWide (const float* x, const float* y, int count, const float* field, const float* profile,
                               FieldTerms, FieldReadings* out);
    void sortBlock (int first, int count);
    static void sortBlockBaseline (const uint8_t* bird, const uint8_t* settling, const float* r2, int count,
                                   BlockMoves* out);
    static void sortBlockWide (const uint8_t* bird, const uint8_t* settling, const float* r2, int count,
                               BlockMoves* out);
    uint32_t moveBlock (int first, int from, int count, uint32_t state, const ShakeConstants&);
    static void moveBlockBaseline (float* x, float* y, float* drawX, float* drawY, int from, int count, uint32_t state,
                                   float ease, const FieldReadings* in, BlockMoves* out);
    static void moveBlockWide (float* x, float* y, float* drawX, float* drawY, int from, int count, uint32_t state,
                               float ease, const FieldReadings* in, BlockMoves* out);
    int rippleBlock (int first, int from, int count, uint32_t& state);
    static void findReachedBaseline (const float* x, const float* y, const int32_t* kind, int from, int count,
                                     const Mark* marks, unsigned live, RippledDots* dots);
    static void findReachedWide (const float* x, const float* y, const int32_t* kind, int from, int count,
                                 const Mark* marks, unsigned live, RippledDots* dots);
    int markCellOf (float px, float py) const;
    static void rippleReachedBaseline (const float* x, const float* y, float* offsetX, float* offsetY,
                                       const int32_t* kind, float* drawX, float* drawY, int available,
                                       const Mark* marks, const RippledDots* dots);
    static void rippleReachedWide (const float* x, const float* y, float* offsetX, float* offsetY,
                                   const int32_t* kind, float* drawX, float* drawY, int available,
                                   const Mark* marks, const RippledDots* dots);
    bool ripple (unsigned marksHere, float& px, float& py, float& ox, float& oy);
    void settle (float dtM);
    void decideRepaint (double t, bool work);

    // Paint
    void render (juce::Rectangle<int> sheetArea);
    juce::Rectangle<float> movedArea() const noexcept;
    juce::Rectangle<int> toSheet (juce::Rectangle<float> logical) const;
    juce::Rectangle<int> toComponent (juce::Rectangle<int> sheetArea) const;
    /** Asks for a paint of where dots moved since they were last stamped. */
    void repaintMoved();
    static juce::MouseCursor makeCursor();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerbDrawing)

    /** Display-synchronised frame callback; last, so it is the first member destroyed. */
    juce::VBlankAttachment vblank;
};
} // namespace zirlin::ui
