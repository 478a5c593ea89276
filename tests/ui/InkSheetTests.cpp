// The ink sheet: sizing, exact-area stamps and the development palette.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/Ink.h"
#include "ui/InkSheet.h"

using zirlin::ui::InkSheet;
namespace Ink = zirlin::ui::Ink;

TEST (InkSheet, SizesAtLeastOnePixelAndKeepsInkOnlyForTheSameSize)
{
    InkSheet sheet;
    sheet.setSize (0, -5);
    EXPECT_EQ (sheet.width, 1);
    EXPECT_EQ (sheet.height, 1);
    EXPECT_EQ (sheet.ink.size(), 1u);
    EXPECT_EQ (sheet.image.getFormat(), juce::Image::RGB);
    EXPECT_EQ (sheet.image.getBounds(), juce::Rectangle<int> (1, 1));

    sheet.setSize (4, 3);
    sheet.stamp (2.5f, 1.5f, 1.0f);
    sheet.setSize (4, 3);
    EXPECT_EQ (sheet.ink[2 + 4 * 1], 255u);

    sheet.setSize (3, 4);
    EXPECT_EQ (sheet.image.getBounds(), juce::Rectangle<int> (3, 4));
    EXPECT_EQ (sheet.ink, std::vector<uint32_t> (12, 0u));
}

TEST (InkSheet, StampsAddTheirAreaQuantisedPerPixel)
{
    struct Case
    {
        const char* what;
        float x, y, size;
        std::vector<uint32_t> expected; // a 3 x 2 sheet, row-major
    };
    const std::vector<Case> cases {
        { "unit square on a pixel", 0.5f, 0.5f, 1.0f, { 255, 0, 0, 0, 0, 0 } },
        { "unit square across two pixels", 1.0f, 0.5f, 1.0f, { 128, 128, 0, 0, 0, 0 } },
        { "across four pixels", 1.0f, 1.0f, 1.0f, { 64, 64, 0, 64, 64, 0 } },
        { "small square inside a pixel", 2.5f, 1.5f, 0.5f, { 0, 0, 0, 0, 0, 64 } },
        { "corner hanging off the sheet", 0.0f, 0.0f, 1.0f, { 64, 0, 0, 0, 0, 0 } },
        { "larger than the sheet", 1.5f, 1.0f, 30.0f, { 255, 255, 255, 255, 255, 255 } },
        { "side 0", 0.5f, 0.5f, 0.0f, { 0, 0, 0, 0, 0, 0 } },
        { "negative side", 0.5f, 0.5f, -0.5f, { 0, 0, 0, 0, 0, 0 } },
        { "left of the sheet", -0.5f, 0.5f, 1.0f, { 0, 0, 0, 0, 0, 0 } },
        { "below the sheet", 1.5f, 2.5f, 1.0f, { 0, 0, 0, 0, 0, 0 } },
        { "not a number", std::nanf (""), 0.5f, 1.0f, { 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        InkSheet sheet;
        sheet.setSize (3, 2);
        sheet.stamp (c.x, c.y, c.size);
        EXPECT_EQ (sheet.ink, c.expected) << c.what;
    }
}

// Small squares far from the right edge are added four pixels of a row at a time,
// those near it one pixel at a time; either way a square leaves the same ink. Dyadic
// positions keep the two placements exact translations of each other.
TEST (InkSheet, SmallSquaresStampTheSameInkAnywhereInARow)
{
    constexpr int width = 16, height = 5;
    const float sizes[] { 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.875f };
    const float offsets[] { 0.0f, 0.125f, 0.5f, 0.875f };
    for (const float side : sizes)
        for (const float ox : offsets)
            for (const float oy : offsets)
            {
                const auto inkAround = [&] (int column)
                {
                    InkSheet sheet;
                    sheet.setSize (width, height);
                    sheet.stamp ((float) column + 1.0f + ox, 2.0f + oy, side);
                    sheet.stamp ((float) column + 1.0f + ox, 2.0f + oy, side);
                    std::vector<uint32_t> block;
                    uint32_t total = 0;
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x)
                        {
                            if (x >= column - 1 && x <= column + 2)
                                block.push_back (sheet.ink[(size_t) (x + y * width)]);
                            total += sheet.ink[(size_t) (x + y * width)];
                        }
                    block.push_back (total);
                    return block;
                };
                const auto far = inkAround (2), near = inkAround (width - 3);
                EXPECT_EQ (far, near) << "side " << side << " at +" << ox << ", +" << oy;
                // Twice the square's area, give or take the rounding of each pixel.
                EXPECT_NEAR ((double) far.back(), 2.0 * 255.0 * side * side, 9.0) << "side " << side;
            }
}

// Many squares at once, positions found four at a time, leave the ink of stamping each
// in turn: small and large, inside and across the area's edges, and squares no stamp draws.
TEST (InkSheet, ScaledStampsLeaveTheInkOfSingleStamps)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> x { 3.3f, 10.7f, 0.2f, 39.9f, 20.0f, 20.5f, 7.25f, -3.0f, 1e30f, -1e30f, 15.0f, 33.1f, 5.5f, 30.0f, 12.0f };
    const std::vector<float> y { 4.1f, 2.2f, 9.0f, 11.95f, 6.0f, 6.5f, 0.1f, 5.0f, 3.0f, 3.0f, std::nanf (""), 8.8f, 5.5f, inf, 12.0f };
    const std::vector<float> side { 0.7f, 1.6f, 0.9f, 1.2f, 0.0f, -1.0f, 3.5f, 2.0f, 1.0f, 1.0f, 1.0f, 1.99f, 9.0f, 1.0f, 0.4f };
    const juce::Rectangle<int> areas[] { { 0, 0, 40, 13 }, { 2, 1, 30, 9 }, { 21, 7, 4, 4 } };
    constexpr float offset = 1.5f, scaleX = 0.75f, scaleY = 0.6f;

    for (const auto& area : areas)
        for (int count = 0; count <= (int) x.size(); count += 3)
        {
            InkSheet batch, single;
            batch.setSize (40, 13);
            single.setSize (40, 13);
            batch.stampScaled (x.data(), y.data(), side.data(), count, offset, scaleX, scaleY, area);
            for (size_t i = 0; i < (size_t) count; ++i)
                single.stamp ((x[i] + offset) * scaleX, (y[i] + offset) * scaleY, side[i] * scaleX, area);
            EXPECT_EQ (batch.ink, single.ink) << count << " squares in " << area.toString();
        }

    // A crowd of small squares, piled on each other: whole groups of four are stamped
    // together, smaller than one pixel, than two, or mixed, near the edges or not.
    juce::Random random (3);
    for (const float largest : { 1.0f, 2.0f, 2.5f })
    {
        std::vector<float> cx, cy, sides;
        for (int i = 0; i < 403; ++i)
        {
            cx.push_back (-2.0f + 44.0f * random.nextFloat());
            cy.push_back (-2.0f + 17.0f * random.nextFloat());
            sides.push_back (largest * random.nextFloat());
        }
        for (const auto& area : areas)
        {
            InkSheet batch, single;
            batch.setSize (40, 13);
            single.setSize (40, 13);
            batch.stampScaled (cx.data(), cy.data(), sides.data(), (int) cx.size(), 0.0f, 1.0f, 1.0f, area);
            for (size_t i = 0; i < cx.size(); ++i)
                single.stamp (cx[i], cy[i], sides[i], area);
            EXPECT_EQ (batch.ink, single.ink) << "sides below " << largest << " in " << area.toString();
        }
    }
}

TEST (InkSheet, StampsAccumulateUntilCleared)
{
    InkSheet sheet;
    sheet.setSize (2, 2);
    for (int i = 0; i < 20; ++i)
        sheet.stamp (1.5f, 0.5f, 1.0f);
    EXPECT_EQ (sheet.ink[1], 20u * 255u);
    sheet.clear();
    EXPECT_EQ (sheet.ink, std::vector<uint32_t> (4, 0u));
    EXPECT_EQ (sheet.width, 2);
}

TEST (InkSheet, DevelopsFromPaperThroughInkToPile)
{
    const auto ink = Ink::ink;
    struct Case
    {
        uint32_t amount;
        juce::Colour expected;
    };
    const std::vector<Case> cases {
        { 0, Ink::paper },
        { 128, Ink::paper.interpolatedWith (ink, 128.0f / 255.0f) },
        { 255, ink },
        { 4 * 255, ink },
        { 7 * 255, ink.interpolatedWith (Ink::pile, 3.0f / 7.0f) },
        { 11 * 255, Ink::pile },
        { 14 * 255, Ink::pile },
        { 100000, Ink::pile },
    };
    InkSheet sheet;
    sheet.setSize ((int) cases.size(), 1);
    for (size_t i = 0; i < cases.size(); ++i)
        sheet.ink[i] = cases[i].amount;

    const auto& image = sheet.develop (ink);
    ASSERT_EQ (&image, &sheet.image);
    EXPECT_EQ (sheet.rgbPalette.size(), (size_t) InkSheet::paletteSize);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (image.getPixelAt ((int) i, 0), cases[i].expected) << "amount " << cases[i].amount;
}

TEST (InkSheet, RebuildsThePaletteOnlyWhenTheColourChanges)
{
    InkSheet sheet;
    sheet.setSize (1, 1);
    sheet.develop (Ink::ink);

    // A marked entry survives a steady repaint and goes with a new colour, which
    // develops again even pixels whose ink stayed.
    const juce::Colour mark { 0xFFFF0000u };
    sheet.rgbPalette[1].set (juce::PixelARGB (0xFF, 0xFF, 0, 0));
    sheet.ink[0] = 1;
    EXPECT_EQ (sheet.develop (Ink::ink).getPixelAt (0, 0), mark);
    EXPECT_EQ (sheet.develop (Ink::accent).getPixelAt (0, 0), Ink::paper.interpolatedWith (Ink::accent, 1.0f / 255.0f));
    EXPECT_EQ (sheet.paletteColour, Ink::accent);

    sheet.ink[0] = 255;
    EXPECT_EQ (sheet.develop (Ink::accent).getPixelAt (0, 0), Ink::accent);
}

// Developing again rewrites only pixels whose ink changed: whatever changed, in any
// area and at any place in a row, shows as a complete development would show it.
TEST (InkSheet, DevelopingAgainShowsEveryChangeLikeAFreshSheet)
{
    constexpr int width = 37, height = 5;
    const juce::Rectangle<int> areas[] { { 0, 0, width, height }, { 3, 1, 29, 3 }, { 16, 0, 16, 5 }, { 0, 4, width, 1 },
                                         { 35, 2, 2, 2 } };
    const auto sameImages = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    juce::Random random (7);
    InkSheet sheet;
    sheet.setSize (width, height);
    auto colour = Ink::ink;
    sheet.develop (colour);
    for (int round = 0; round < 40; ++round)
    {
        const auto area = areas[round % 5];
        const bool recolour = round % 7 == 6;
        // Few changes, many, or none at all.
        const int changes = round % 3 == 0 ? 0 : (round % 3 == 1 ? 3 : 60);
        for (int k = 0; k < changes; ++k)
        {
            const int x = area.getX() + random.nextInt (area.getWidth());
            const int y = area.getY() + random.nextInt (area.getHeight());
            sheet.ink[(size_t) (x + y * width)] = (uint32_t) random.nextInt (4000);
        }
        if (recolour)
            colour = colour == Ink::ink ? Ink::accent : Ink::ink;
        // A new colour develops the whole sheet, whatever the area.
        const auto asked = recolour ? juce::Rectangle<int> (1, 1, 1, 1) : area;

        InkSheet fresh;
        fresh.setSize (width, height);
        fresh.ink = sheet.ink;
        EXPECT_TRUE (sameImages (sheet.develop (colour, asked), fresh.develop (colour))) << "round " << round;
    }
}
