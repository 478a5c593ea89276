// The drawing's bake and its spatial grid: reproducible dots, consistent cell lists,
// and moves that stay inside the logical space.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "VerbDrawingTestSupport.h"

using drawingtest::VerbDrawing;
using drawingtest::VerbDrawingProbe;

namespace
{
// Every particle is in exactly the list its cellOf names, counts match the lists,
// links run both ways, and the moving list holds each moving particle once.
void expectGridConsistent (VerbDrawing& d)
{
    VerbDrawingProbe p (d);
    const int n = p.particleCount;
    std::vector<int> seen ((size_t) n, 0);

    for (int cell = 0; cell < VerbDrawing::numCells; ++cell)
    {
        int length = 0, prev = -1;
        for (int i = p.cellHead[(size_t) cell]; i >= 0; i = p.cellNext[(size_t) i])
        {
            ASSERT_EQ (p.cellOf[(size_t) i], cell);
            ASSERT_EQ (p.cellPrev[(size_t) i], prev);
            ASSERT_EQ (VerbDrawing::cellIndex (p.posX[(size_t) i], p.posY[(size_t) i]), cell);
            ++seen[(size_t) i];
            prev = i;
            ++length;
        }
        ASSERT_EQ (p.cellCount[(size_t) cell], length) << cell;
    }

    for (int i = 0; i < n; ++i)
        ASSERT_EQ (seen[(size_t) i], 1) << i;

    std::set<int> listed (p.movingList.begin(), p.movingList.begin() + p.movingCount);
    ASSERT_EQ ((int) listed.size(), p.movingCount);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (p.moving[(size_t) i] == 1, listed.count (i) == 1) << i;
}
} // namespace

TEST (VerbDrawingBake, TwoBakesGiveTheSameDotsWithNewLayers)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    const int n = p.particleCount;
    ASSERT_GT (n, 10000);

    const auto posX = p.posX, posY = p.posY, size = p.size, radius = p.radius;
    const auto isBird = p.isBird;
    const auto layer = p.layer, reach = p.brushReach;

    const int birds = (int) std::count (isBird.begin(), isBird.end(), 1);
    EXPECT_GT (birds, 500);
    EXPECT_LT (birds, n / 4);

    d.bake();
    ASSERT_EQ (p.particleCount, n);
    EXPECT_EQ (p.posX, posX);
    EXPECT_EQ (p.posY, posY);
    EXPECT_EQ (p.size, size);
    EXPECT_EQ (p.isBird, isBird);
    EXPECT_EQ (p.radius, radius);
    EXPECT_NE (p.layer, layer);
    EXPECT_NE (p.brushReach, reach);
    EXPECT_EQ (p.drawX, p.posX);
    EXPECT_EQ (p.homeY, p.posY);
}

TEST (VerbDrawingBake, DotsLieInsideThePictureInRasterOrder)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    int previousRow = -1000;
    float previousX = -1000.0f;

    for (int i = 0; i < p.particleCount; ++i)
    {
        const float x = p.posX[(size_t) i], y = p.posY[(size_t) i];
        // Well inside, so that the first move of a resting dot never clamps it.
        EXPECT_TRUE (x > 0.0f && x < 600.0f && y > 0.0f && y < 520.0f) << i;
        EXPECT_TRUE (p.size[(size_t) i] > 0.6f && p.size[(size_t) i] < 1.5f) << i;
        EXPECT_TRUE (p.radius[(size_t) i] >= 0.25f && p.radius[(size_t) i] <= 0.5f) << i;
        EXPECT_TRUE (p.brushReach[(size_t) i] >= 0.0f && p.brushReach[(size_t) i] <= 1.0f) << i;

        const int row = (int) y;
        EXPECT_TRUE (row > previousRow || (row == previousRow && x >= previousX)) << i;
        previousRow = row;
        previousX = x;
    }

    // The bird sits at the centre and the rings reach out to the rim.
    float birdX = 0.0f, birdY = 0.0f, outer = 0.0f;
    int birds = 0;
    for (int i = 0; i < p.particleCount; ++i)
    {
        if (p.isBird[(size_t) i])
        {
            birdX += p.posX[(size_t) i];
            birdY += p.posY[(size_t) i];
            ++birds;
        }
        else
        {
            outer = std::max (outer, drawingtest::distanceFromCentre (p.posX[(size_t) i], p.posY[(size_t) i]));
        }
    }
    EXPECT_NEAR (birdX / (float) birds, 300.0f, 8.0f);
    EXPECT_NEAR (birdY / (float) birds, 262.0f, 8.0f);
    EXPECT_GT (outer, 0.9f);
    EXPECT_LT (outer, 1.05f);

    expectGridConsistent (d);
    EXPECT_EQ (p.movingCount, 0);
}

TEST (VerbDrawingBake, GridFollowsRandomMoves)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    juce::Random random (7);
    const int n = p.particleCount;

    for (int k = 0; k < 20000; ++k)
    {
        const int i = random.nextInt (n);
        // Mostly small hops (often within the cell), some long jumps.
        const float reach = random.nextFloat() < 0.8f ? 1.5f : 400.0f;
        d.move (i, p.posX[(size_t) i] + (random.nextFloat() - 0.5f) * reach,
                   p.posY[(size_t) i] + (random.nextFloat() - 0.5f) * reach);
    }

    expectGridConsistent (d);

    // A rebuild lists the same particles in the same cells.
    const auto cellOf = p.cellOf;
    d.rebuildGrid();
    EXPECT_EQ (p.cellOf, cellOf);
    expectGridConsistent (d);
}

TEST (VerbDrawingBake, MoveClampsByLayerAndListsOnce)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    const int i = p.particleCount / 2;
    const float margin = 2.0f + 10.0f * p.layer[(size_t) i];

    const float x = p.posX[(size_t) i] + 0.01f, y = p.posY[(size_t) i];
    d.move (i, x, y);
    EXPECT_EQ (p.posX[(size_t) i], x);
    EXPECT_EQ (p.movingCount, 1);

    d.move (i, -1000.0f, 1000.0f);
    EXPECT_FLOAT_EQ (p.posX[(size_t) i], margin - 48.0f);
    EXPECT_FLOAT_EQ (p.posY[(size_t) i], 568.0f - margin);
    d.move (i, 5000.0f, -5000.0f);
    EXPECT_FLOAT_EQ (p.posX[(size_t) i], 648.0f - margin);
    EXPECT_FLOAT_EQ (p.posY[(size_t) i], margin - 48.0f);

    EXPECT_EQ (p.movingCount, 1);
    EXPECT_EQ (p.movingList[0], i);

    // A re-bake puts everything back at rest.
    d.bake();
    EXPECT_EQ (p.movingCount, 0);
    EXPECT_EQ (p.moving[(size_t) i], 0);
    expectGridConsistent (d);
}
