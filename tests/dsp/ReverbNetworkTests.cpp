// The reverb network's design, for the engine's shape and for another one built
// from its own table: it decays in the time its controls ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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
    static constexpr int numLines = Network::numLines;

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
