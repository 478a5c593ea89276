// A network of another shape than the engine's: sixteen lines and twelve early
// taps a side. The tests build it to show that the network follows its table,
// whatever its sizes.
#pragma once

#include <array>

#include "dsp/ReverbTopology.h"

namespace zirlin::dsp::test
{
// Fills the same named members that the network reads from ReverbTopology, sized sixteen lines and
// twelve taps a side. The diffuser entries are copied from ReverbTopology, so only the lines,
// modulation rates, early taps and output taps differ.
struct SixteenLineTopology
{
    // Sixteen line lengths in seconds, shortest first. Sixteen is a power of two, which the
    // parity-sign matrix in the tests needs: the sign of row r, column i is the parity of
    // popcount(r & i).
    static constexpr std::array<float, 16> lineSeconds { 0.01733f, 0.01911f, 0.02153f, 0.02387f, 0.02687f, 0.02947f,
                                                         0.03301f, 0.03793f, 0.04219f, 0.04612f, 0.04999f, 0.05327f,
                                                         0.05903f, 0.06707f, 0.07129f, 0.07913f };
    static constexpr std::array<float, 16> lfoRadiansPerSecond { 0.61f, 0.69f, 0.83f, 0.97f, 1.07f, 1.19f, 1.31f, 1.44f,
                                                                 1.57f, 1.73f, 1.82f, 1.95f, 2.11f, 2.32f, 2.47f, 2.58f };
    static constexpr auto diffuserSeconds = ReverbTopology::diffuserSeconds;
    static constexpr auto diffuserTakesGainB = ReverbTopology::diffuserTakesGainB;
    static constexpr float rightDiffuserStretch = ReverbTopology::rightDiffuserStretch;

    // The tap test looks for tap t at round(seconds·fs·lengthScale) − 1 samples. For example,
    // 0.0073 s at 48 kHz with lengthScale 1 gives 350 − 1 = 349. Only 0.1·fs·lengthScale samples
    // are recorded, so the longest tap, 0.0777 s, must land at least three samples before that
    // end.
    static constexpr std::array<float, 12> tapSecondsLeft { 0.0073f, 0.0112f, 0.0139f, 0.0176f, 0.0217f, 0.0274f,
                                                            0.0341f, 0.0428f, 0.0516f, 0.0632f, 0.0701f, 0.0777f };
    static constexpr std::array<float, 12> tapSecondsRight { 0.0081f, 0.0104f, 0.0151f, 0.0193f, 0.0238f, 0.0291f,
                                                             0.0368f, 0.0402f, 0.0539f, 0.0610f, 0.0689f, 0.0758f };
    // Gain t serves tap t on both sides. The tests expect the impulse summed around each tap to
    // come within 1 % of this value, sign included.
    static constexpr std::array<float, 12> earlyGain { 0.9f, 0.74f, -0.61f, 0.52f, -0.44f, 0.37f,
                                                       -0.30f, 0.24f, -0.19f, 0.14f, -0.11f, 0.08f };
    static constexpr float earlyScale = 0.2f;

    static constexpr float inputGain = 0.2f;
    // 0.25 is 1/√16. The mix test expects every line to reach every mixed line at ±1/√n, and the
    // output test scales the ±1 sums by this value.
    static constexpr float mixScale = 0.25f;
    static constexpr std::array<OutputTap, 6> outputLeft { { { 0, 1.0f }, { 2, 1.0f }, { 4, 0.85f }, { 6, -0.45f },
                                                             { 9, 0.6f }, { 3, 0.18f } } };
    static constexpr std::array<OutputTap, 6> outputRight { { { 1, 1.0f }, { 3, 1.0f }, { 5, 0.85f }, { 7, -0.45f },
                                                              { 8, 0.6f }, { 2, 0.18f } } };
    static constexpr float outputScale = 0.4f;
};
} // namespace zirlin::dsp::test
