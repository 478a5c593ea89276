// The reverb network's design, for the engine's shape and for another one built
// from its own table: it decays in the time its controls ask for, its mix keeps
// energy and spreads every line over all, every line and every early tap reaches
// the wet output, and a reset leaves nothing to hear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "EngineTestSupport.h"
#include "SixteenLineTopology.h"

using namespace zirlin::dsp;
using namespace zirlin::dsp::test;

namespace
{
constexpr double fs = 48000.0;

template <typename Topology>
class NetworkShape : public ::testing::Test
{
public:
    using Network = ReverbNetwork<Topology>;
    using Controls = typename Network::Controls;
    static constexpr size_t numLines = Network::numLines;

    /** Prepared at 48 kHz with the wet filters of `p`. On the heap: the lines are long. */
    static std::unique_ptr<Network> makeNetwork (const Engine::Params& p)
    {
        auto network = std::make_unique<Network>();
        network->prepare (fs);
        network->setLowCut (p.lowCutHz);
        network->setHighCut (p.highCutHz);
        return network;
    }

    /** What the engine derives from `p`, with the feedback of this shape's lines. */
    static Controls controlsFor (const Engine::Params& p)
    {
        const auto e = makeEngine (p, fs)->deriveControls (p);
        Controls c;
        c.lengthScale = e.lengthScale;
        c.preDelaySamples = e.preDelaySamples;
        c.diffuserGainA = e.diffuserGainA;
        c.diffuserGainB = e.diffuserGainB;
        c.modSamples = e.modSamples;
        c.dampCoeff = e.dampCoeff;
        c.earlyLevel = e.earlyLevel;
        c.birdDirect = e.birdDirect;
        c.birdIntoTail = e.birdIntoTail;
        c.width = e.width;
        c.dryGain = e.dryGain;
        c.wetGain = e.wetGain;
        Network::deriveFeedback (c.lengthScale, p.decay, c.feedback);
        return c;
    }

    /** The wet output (after the wet filters) of `input` on both sides and `bird` as song. */
    static Stereo runWet (Network& network, const Controls& c, const Stereo& input, float bird = 0.0f)
    {
        Stereo wet (input.left.size());
        for (size_t n = 0; n < input.left.size(); ++n)
        {
            network.wetSample (input.left[n], input.right[n], bird, -bird, c, wet.left[n], wet.right[n]);
            network.filterWet (wet.left[n], wet.right[n]);
        }
        return wet;
    }
};

using Shapes = ::testing::Types<ReverbTopology, SixteenLineTopology>;
TYPED_TEST_SUITE (NetworkShape, Shapes);

double energyOf (const Stereo& s, size_t from = 0)
{
    double sum = 0.0;
    for (auto i = from; i < s.left.size(); ++i)
        sum += (double) s.left[i] * s.left[i] + (double) s.right[i] * s.right[i];
    return sum;
}

bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        if (! (std::isfinite (s.left[i]) && std::isfinite (s.right[i])))
            return false;
    return true;
}
} // namespace

TYPED_TEST (NetworkShape, DecaysInTheTimeItsControlsAskFor)
{
    double previous = 0.0;
    for (auto decay : { 0.5f, 1.5f, 4.0f })
    {
        auto p = quietBirds();
        p.decay = decay;
        p.damping = 0.0f;
        auto network = TestFixture::makeNetwork (p);
        Stereo impulse ((size_t) ((2.5 * decay + 0.5) * fs));
        impulse.left[0] = impulse.right[0] = 0.5f;
        const auto wet = TestFixture::runWet (*network, TestFixture::controlsFor (p), impulse);

        ASSERT_TRUE (allFinite (wet)) << "decay " << decay;
        const auto t60 = measuredT60 (wet, fs);
        EXPECT_GT (t60, previous);
        EXPECT_NEAR (t60, decay, 0.3 * decay) << "decay " << decay;
        previous = t60;
    }
}

TYPED_TEST (NetworkShape, MixKeepsEnergyAndSpreadsEveryLineOverAll)
{
    constexpr auto n = TestFixture::numLines;
    const auto spread = 1.0f / std::sqrt ((float) n);

    // Each line alone: every mixed line takes it at ±1/√n, and no two lines share a direction.
    float columns[n][n];
    for (size_t i = 0; i < n; ++i)
    {
        float unit[n] {};
        unit[i] = 1.0f;
        TestFixture::Network::mix (unit, columns[i]);
        for (size_t r = 0; r < n; ++r)
            EXPECT_FLOAT_EQ (std::abs (columns[i][r]), spread) << "line " << i << " into " << r;
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
        {
            double dot = 0.0;
            for (size_t r = 0; r < n; ++r)
                dot += (double) columns[i][r] * columns[j][r];
            EXPECT_NEAR (dot, i == j ? 1.0 : 0.0, 1.0e-6) << i << " · " << j;
        }

    // And any mixture of lines keeps its energy.
    juce::Random random (9);
    for (int trial = 0; trial < 100; ++trial)
    {
        float o[n], m[n];
        double in = 0.0, out = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            o[i] = 2.0f * random.nextFloat() - 1.0f;
            in += (double) o[i] * o[i];
        }
        TestFixture::Network::mix (o, m);
        for (size_t r = 0; r < n; ++r)
            out += (double) m[r] * m[r];
        EXPECT_NEAR (out / in, 1.0, 1.0e-5) << "trial " << trial;
    }
}

TYPED_TEST (NetworkShape, EveryLineIsHeardInTheWetOutput)
{
    constexpr auto n = TestFixture::numLines;
    using Topology = TypeParam;
    auto p = quietBirds();
    p.modDepth = 0.0f;
    auto c = TestFixture::controlsFor (p);
    std::fill (std::begin (c.feedback), std::end (c.feedback), 0.0f);
    c.earlyLevel = 0.0f;

    // What the output table asks each side to hear of line i through the mix (Sylvester's
    // Hadamard matrix: the sign of row r, column i is the parity of r & i).
    auto tableGain = [] (const auto& taps, int i)
    {
        auto sum = 0.0;
        for (const auto& tap : taps)
            sum += tap.weight * ((__builtin_popcount ((unsigned) (tap.line & i)) & 1) != 0 ? -1.0 : 1.0);
        return Topology::outputScale * Topology::mixScale * sum;
    };

    // An impulse in one line, and no feedback: what the wet taps add up to over its pass
    // (each read and the damping keep the impulse's sum) is what the line is heard with.
    // Within 1 %: read positions are floats, so the four interpolation weights an impulse
    // meets, one per sample, sum to one only within a fraction of a percent.
    double heard[n] {};
    for (size_t i = 0; i < n; ++i)
    {
        auto network = TestFixture::makeNetwork (p);
        float impulse[n] {};
        impulse[i] = 1.0f;
        InterpDelay::pushInStep (ReverbNetworkProbe::lines (*network), impulse);
        double sumL = 0.0, sumR = 0.0;
        for (int k = 0; k < (int) (0.2 * fs); ++k)
        {
            float wL, wR;
            network->wetSample (0.0f, 0.0f, 0.0f, 0.0f, c, wL, wR);
            sumL += wL;
            sumR += wR;
        }
        const auto left = tableGain (Topology::outputLeft, (int) i), right = tableGain (Topology::outputRight, (int) i);
        EXPECT_NEAR (sumL, left, 0.01 * std::abs (left)) << "line " << i;
        EXPECT_NEAR (sumR, right, 0.01 * std::abs (right)) << "line " << i;
        heard[i] = std::abs (sumL) + std::abs (sumR);
    }
    const auto loudest = *std::max_element (std::begin (heard), std::end (heard));
    for (size_t i = 0; i < n; ++i)
        EXPECT_GT (heard[i], 0.1 * loudest) << "line " << i << " is barely heard";
}

TYPED_TEST (NetworkShape, EveryEarlyTapIsHeardOnItsSideAtItsDelay)
{
    using Topology = TypeParam;
    const auto c = TestFixture::controlsFor (quietBirds());
    const auto samples = (size_t) (0.1 * fs * c.lengthScale);

    // An impulse on one side: each tap gives it back with its gain, around its delay (push
    // first: one sample early), spread over the interpolation's four points (within 1 %, as
    // for the lines).
    for (int side = 0; side < 2; ++side)
    {
        auto network = TestFixture::makeNetwork (quietBirds());
        std::vector<float> heard (samples), other (samples);
        for (size_t k = 0; k < samples; ++k)
        {
            const auto x = k == 0 ? 1.0f : 0.0f;
            float eL, eR;
            ReverbNetworkProbe::earlyReflections (*network, c, side == 0 ? x : 0.0f, side == 0 ? 0.0f : x, eL, eR);
            heard[k] = side == 0 ? eL : eR;
            other[k] = side == 0 ? eR : eL;
        }
        const auto& seconds = side == 0 ? Topology::tapSecondsLeft : Topology::tapSecondsRight;
        auto total = 0.0;
        for (size_t t = 0; t < seconds.size(); ++t)
        {
            const auto at = (long) std::lround (seconds[t] * fs * c.lengthScale) - 1;
            auto sum = 0.0;
            for (auto k = at - 3; k <= at + 3; ++k)
                sum += heard[(size_t) k];
            const auto gain = (double) Topology::earlyGain[t];
            EXPECT_NEAR (sum, gain, 0.01 * std::abs (gain)) << "side " << side << ", tap " << t;
            total += sum;
        }
        // Nothing else, and nothing on the other side.
        auto all = 0.0;
        for (auto v : heard)
            all += v;
        EXPECT_NEAR (all, total, 1.0e-5) << "side " << side;
        EXPECT_EQ (*std::max_element (other.begin(), other.end()), 0.0f);
        EXPECT_EQ (*std::min_element (other.begin(), other.end()), 0.0f);
    }
}

TYPED_TEST (NetworkShape, ResetLeavesNothingToHear)
{
    auto p = quietBirds();
    p.decay = 6.0f;
    p.modDepth = 1.0f;
    auto network = TestFixture::makeNetwork (p);
    const auto c = TestFixture::controlsFor (p);

    juce::Random noise (4);
    Stereo input ((size_t) (0.3 * fs));
    for (size_t i = 0; i < input.left.size(); ++i)
    {
        input.left[i] = noise.nextFloat() - 0.5f;
        input.right[i] = noise.nextFloat() - 0.5f;
    }
    TestFixture::runWet (*network, c, input, 0.2f);
    const Stereo silence ((size_t) (0.5 * fs));
    ASSERT_GT (energyOf (TestFixture::runWet (*network, c, silence)), 1.0) << "no tail to silence";

    TestFixture::runWet (*network, c, input, 0.2f);
    network->reset();
    const auto after = TestFixture::runWet (*network, c, silence);
    EXPECT_EQ (energyOf (after), 0.0);
}

TEST (EngineReset, LeavesNothingToHearOnEitherPath)
{
    // Birds loud and a long, moving tail; through the accelerated network and sample by sample.
    for (const auto sampleBySample : { false, true })
    {
        Engine::Params p;
        p.mix = 1.0f;
        p.decay = 6.0f;
        p.birdAmount = 0.8f;
        auto engine = makeEngine (p);
        EngineProbe::networkSampleBySample (*engine) = sampleBySample;

        juce::Random noise (8);
        Stereo input (48000);
        for (size_t i = 0; i < input.left.size(); ++i)
            input.left[i] = input.right[i] = (i % 12000) < 2000 ? 0.6f * (noise.nextFloat() - 0.5f) : 0.0f;
        auto heard = input;
        run (*engine, heard);
        Stereo tail (24000);
        run (*engine, tail);
        ASSERT_GT (energyOf (tail), 1.0) << "no tail to silence";

        heard = input;
        run (*engine, heard);
        engine->reset();
        Stereo silence (48000);
        run (*engine, silence);
        EXPECT_EQ (energyOf (silence), 0.0) << (sampleBySample ? "sample by sample" : "accelerated");
    }
}
