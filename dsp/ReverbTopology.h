// The reverb network's shape and constants, in one table: the lengths of its
// lines, diffusers and early taps, how fast its lines' lengths wander, its
// gains, and which mixed lines the wet output takes. ReverbNetwork is built
// from a table like this one and loops over its sizes; another shape is
// another table. docs/DSP.md says where each value comes from.
#pragma once

#include <array>

namespace zirlin::dsp
{
/** One term of a wet output: mixed line `line` times `weight`. */
struct OutputTap
{
    int line;
    float weight;
};

/** The network the engine runs. Lengths are in seconds and scale with the room size. */
struct ReverbTopology
{
    /** Feedback lines, 19 to 79 ms: spread over a factor four, and no two sharing a
        common period, so their echoes do not pile up on one beat. */
    static constexpr std::array<float, 8> lineSeconds { 0.01911f, 0.02387f, 0.02947f, 0.03793f,
                                                        0.04612f, 0.05327f, 0.06707f, 0.07913f };
    /** 2π times each line's length-modulation rate (0.11 to 0.41 Hz), as floats: slow, and
        each line at its own rate, so the modes drift apart instead of ringing. */
    static constexpr std::array<float, 8> lfoRadiansPerSecond { 0.6911504f, 1.0681416f, 1.1938052f, 1.4451327f,
                                                                1.8221238f, 1.9477875f, 2.3247786f, 2.576106f };
    /** Schroeder all-pass stages on each side, 3.6 to 12.7 ms: they smear the input into
        a dense wash before it reaches the early taps and the lines. */
    static constexpr std::array<float, 4> diffuserSeconds { 0.00476f, 0.00358f, 0.01273f, 0.00931f };
    /** Which of the two diffuser gains each stage takes: the first two stages the
        stronger (diffuserGainA), the last two the weaker (diffuserGainB). */
    static constexpr std::array<bool, 4> diffuserTakesGainB { false, false, true, true };
    /** The right side's diffusers are this much longer, so the two sides decorrelate. */
    static constexpr float rightDiffuserStretch = 1.027f;

    /** Early-reflection taps of each side, 7 to 63 ms, interleaved between the sides. */
    static constexpr std::array<float, 10> tapSecondsLeft { 0.0073f, 0.0112f, 0.0139f, 0.0176f, 0.0217f,
                                                            0.0274f, 0.0341f, 0.0428f, 0.0516f, 0.0632f };
    static constexpr std::array<float, 10> tapSecondsRight { 0.0081f, 0.0104f, 0.0151f, 0.0193f, 0.0238f,
                                                             0.0291f, 0.0368f, 0.0402f, 0.0539f, 0.0610f };
    /** Each tap's gain, falling with its delay; alternating signs keep the early sound from
        colouring like a comb. */
    static constexpr std::array<float, 10> earlyGain { 0.9f, 0.74f, -0.61f, 0.52f, -0.44f,
                                                       0.37f, -0.30f, 0.24f, -0.19f, 0.14f };
    /** The early taps' sum, scaled before earlyLevel sets it in the wet output. */
    static constexpr float earlyScale = 0.22f;

    /** The diffused input's gain into the lines (left into even lines, right into odd ones). */
    static constexpr float inputGain = 0.28f;
    /** 1/√8: the 8 × 8 Hadamard mix then keeps the lines' energy. */
    static constexpr float mixScale = 0.35355338f;
    /** The wet outputs, each a sum over mixed lines in this order: four lines of one side
        and one of the other, so the sides share a little of each other's tail. */
    static constexpr std::array<OutputTap, 5> outputLeft { { { 0, 1.0f }, { 2, 1.0f }, { 4, 0.85f }, { 6, -0.45f }, { 3, 0.18f } } };
    static constexpr std::array<OutputTap, 5> outputRight { { { 1, 1.0f }, { 3, 1.0f }, { 5, 0.85f }, { 7, -0.45f }, { 2, 0.18f } } };
    /** The wet outputs' overall scale. */
    static constexpr float outputScale = 0.52f;
};
} // namespace zirlin::dsp
