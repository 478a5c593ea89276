// The drawing's bake and its spatial grid: reproducible dots, consistent cell lists,
// and moves that stay inside the logical space.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "VerbDrawingTestSupport.h"

using drawingtest::VerbDrawing;

namespace
{
// Every particle is in exactly the list its cellOf names, counts match the lists,
// links run both ways, and the moving list holds each moving particle once.
void expectGridConsistent (const VerbDrawing& d)
{
    const int n = d.particleCount;
    std::vector<int> seen ((size_t) n, 0);

    for (int cell = 0; cell < VerbDrawing::numCells; ++cell)
    {
        int length = 0, prev = -1;
        for (int i = d.cellHead[(size_t) cell]; i >= 0; i = d.cellNext[(size_t) i])
        {
            ASSERT_EQ (d.cellOf[(size_t) i], cell);
            ASSERT_EQ (d.cellPrev[(size_t) i], prev);
            ASSERT_EQ (VerbDrawing::cellIndex (d.posX[(size_t) i], d.posY[(size_t) i]), cell);
            ++seen[(size_t) i];
            prev = i;
            ++length;
        }
        ASSERT_EQ (d.cellCount[(size_t) cell], length) << cell;
    }

    for (int i = 0; i < n; ++i)
        ASSERT_EQ (seen[(size_t) i], 1) << i;

    std::set<int> listed (d.movingList.begin(), d.movingList.begin() + d.movingCount);
    ASSERT_EQ ((int) listed.size(), d.movingCount);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (d.moving[(size_t) i] == 1, listed.count (i) == 1) << i;
}
} // namespace

TEST (VerbDrawingBake, TwoBakesGiveTheSameDotsWithNewLayers)
{
    VerbDrawing d;
    const int n = d.particleCount;
    ASSERT_GT (n, 10000);

    const auto posX = d.posX, posY = d.posY, size = d.size, radius = d.radius;
    const auto isBird = d.isBird;
    const auto layer = d.layer, reach = d.brushReach;

    const int birds = (int) std::count (isBird.begin(), isBird.end(), 1);
    EXPECT_GT (birds, 500);
    EXPECT_LT (birds, n / 4);

    d.bake();
    ASSERT_EQ (d.particleCount, n);
    EXPECT_EQ (d.posX, posX);
    EXPECT_EQ (d.posY, posY);
    EXPECT_EQ (d.size, size);
    EXPECT_EQ (d.isBird, isBird);
    EXPECT_EQ (d.radius, radius);
    EXPECT_NE (d.layer, layer);
    EXPECT_NE (d.brushReach, reach);
    EXPECT_EQ (d.drawX, d.posX);
    EXPECT_EQ (d.homeY, d.posY);
}

TEST (VerbDrawingBake, DotsLieInsideThePictureInRasterOrder)
{
    VerbDrawing d;
    int previousRow = -1000;
    float previousX = -1000.0f;

    for (int i = 0; i < d.particleCount; ++i)
    {
        const float x = d.posX[(size_t) i], y = d.posY[(size_t) i];
        // Well inside, so that the first move of a resting dot never clamps it.
        EXPECT_TRUE (x > 0.0f && x < 600.0f && y > 0.0f && y < 520.0f) << i;
        EXPECT_TRUE (d.size[(size_t) i] > 0.6f && d.size[(size_t) i] < 1.5f) << i;
        EXPECT_TRUE (d.radius[(size_t) i] >= 0.25f && d.radius[(size_t) i] <= 0.5f) << i;
        EXPECT_TRUE (d.brushReach[(size_t) i] >= 0.0f && d.brushReach[(size_t) i] <= 1.0f) << i;

        const int row = (int) y;
        EXPECT_TRUE (row > previousRow || (row == previousRow && x >= previousX)) << i;
        previousRow = row;
        previousX = x;
    }

    // The bird sits at the centre and the rings reach out to the rim.
    float birdX = 0.0f, birdY = 0.0f, outer = 0.0f;
    int birds = 0;
    for (int i = 0; i < d.particleCount; ++i)
    {
        if (d.isBird[(size_t) i])
        {
            birdX += d.posX[(size_t) i];
            birdY += d.posY[(size_t) i];
            ++birds;
        }
        else
        {
            outer = std::max (outer, drawingtest::distanceFromCentre (d.posX[(size_t) i], d.posY[(size_t) i]));
        }
    }
    EXPECT_NEAR (birdX / (float) birds, 300.0f, 8.0f);
    EXPECT_NEAR (birdY / (float) birds, 262.0f, 8.0f);
    EXPECT_GT (outer, 0.9f);
    EXPECT_LT (outer, 1.05f);

    expectGridConsistent (d);
    EXPECT_EQ (d.movingCount, 0);
}

TEST (VerbDrawingBake, GridFollowsRandomMoves)
{
    VerbDrawing d;
    juce::Random random (7);
    const int n = d.particleCount;

    for (int k = 0; k < 20000; ++k)
    {
        const int i = random.nextInt (n);
        // Mostly small hops (often within the cell), some long jumps.
        const float reach = random.nextFloat() < 0.8f ? 1.5f : 400.0f;
        d.move (i, d.posX[(size_t) i] + (random.nextFloat() - 0.5f) * reach,
                   d.posY[(size_t) i] + (random.nextFloat() - 0.5f) * reach);
    }

    expectGridConsistent (d);

    // A rebuild lists the same particles in the same cells.
    const auto cellOf = d.cellOf;
    d.rebuildGrid();
    EXPECT_EQ (d.cellOf, cellOf);
    expectGridConsistent (d);
}

TEST (VerbDrawingBake, MoveClampsByLayerAndListsOnce)
{
    VerbDrawing d;
    const int i = d.particleCount / 2;
    const float margin = 2.0f + 10.0f * d.layer[(size_t) i];

    const float x = d.posX[(size_t) i] + 0.01f, y = d.posY[(size_t) i];
    d.move (i, x, y);
    EXPECT_EQ (d.posX[(size_t) i], x);
    EXPECT_EQ (d.movingCount, 1);

    d.move (i, -1000.0f, 1000.0f);
    EXPECT_FLOAT_EQ (d.posX[(size_t) i], margin - 48.0f);
    EXPECT_FLOAT_EQ (d.posY[(size_t) i], 568.0f - margin);
    d.move (i, 5000.0f, -5000.0f);
    EXPECT_FLOAT_EQ (d.posX[(size_t) i], 648.0f - margin);
    EXPECT_FLOAT_EQ (d.posY[(size_t) i], margin - 48.0f);

    EXPECT_EQ (d.movingCount, 1);
    EXPECT_EQ (d.movingList[0], i);

    // A re-bake puts everything back at rest.
    d.bake();
    EXPECT_EQ (d.movingCount, 0);
    EXPECT_EQ (d.moving[(size_t) i], 0);
    expectGridConsistent (d);
}
