// The membrane pictures: Bessel values, the nineteen forms, blending and sampling.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/SoundPicture.h"

using zirlin::ui::SoundPicture;

namespace
{
const SoundPicture& picture()
{
    static const SoundPicture p;
    return p;
}

float cellValue (const std::vector<float>& grid, int row, int col, int channel = 0)
{
    return grid[(size_t) (3 * (row * SoundPicture::gridSize + col) + channel)];
}
} // namespace

TEST (SoundPicture, BesselValuesAtTheOriginAndTheTableEnd)
{
    EXPECT_NEAR (SoundPicture::J (0, 0.0f), 1.0f, 1e-6f);
    for (int m = 1; m < SoundPicture::tableOrders; ++m)
        EXPECT_NEAR (SoundPicture::J (m, 0.0f), 0.0f, 1e-6f) << m;

    // Known values away from the origin check the quadrature and the interpolation.
    EXPECT_NEAR (SoundPicture::J (0, 2.404826f), 0.0f, 2e-4f);
    EXPECT_NEAR (SoundPicture::J (1, 1.841184f), 0.581865f, 2e-4f);
    EXPECT_NEAR (SoundPicture::J (3, 10.0f), 0.058379f, 2e-4f);

    // Both ends past the table read its last interval at f = 0.999.
    const auto& table = SoundPicture::besselTable();
    ASSERT_EQ (table.size(), 20490u);
    for (int m : { 0, 4, 9 })
    {
        const float a = table[(size_t) (m * 2049 + 2047)], b = table[(size_t) (m * 2049 + 2048)];
        const float expected = a * (1.0f - 0.9990234375f) + b * 0.9990234375f;
        EXPECT_FLOAT_EQ (SoundPicture::J (m, 40.0f), expected);
        EXPECT_FLOAT_EQ (SoundPicture::J (m, 41.0f), expected);
        EXPECT_FLOAT_EQ (SoundPicture::J (m, -3.0f), table[(size_t) (m * 2049)]);
    }
}

// The forms are built once for the process: every picture gets them all, and weighs
// them on its own.
TEST (SoundPicture, EveryPictureHasTheFormsAndItsOwnWeights)
{
    SoundPicture a, b;
    a.forms[3].weight = 0.7f;
    a.forms[3].grid[100] = 5.0f;
    for (int i = 0; i < SoundPicture::numForms; ++i)
    {
        const auto& built = picture().forms[(size_t) i];
        EXPECT_EQ (b.forms[(size_t) i].weight, 0.0f) << i;
        EXPECT_EQ (b.forms[(size_t) i].grid, built.grid) << i;
        EXPECT_EQ (b.forms[(size_t) i].k, built.k) << i;
        EXPECT_EQ (b.forms[(size_t) i].peak, built.peak) << i;
    }
}

TEST (SoundPicture, TheNineteenFormsWavenumbersAndOrientations)
{
    struct Row { int m, n; float k, phi; };
    const Row rows[SoundPicture::numForms] = {
        { 1, 1, 5.105f, 1.571f }, { 2, 1, 6.448f, 1.367f }, { 0, 2, 6.774f, 0.0f },
        { 3, 1, 7.733f, 1.686f }, { 1, 2, 8.279f, 6.220f }, { 4, 1, 8.979f, 1.846f },
        { 2, 2, 9.698f, 4.273f }, { 0, 3, 9.909f, 0.0f }, { 5, 1, 10.198f, 2.174f },
        { 3, 2, 11.063f, 4.011f }, { 6, 1, 11.397f, 2.199f }, { 1, 3, 11.434f, 14.357f },
        { 4, 2, 12.388f, 3.880f }, { 2, 3, 12.890f, 8.341f }, { 0, 4, 13.047f, 0.0f },
        { 8, 1, 13.750f, 2.376f }, { 5, 2, 13.683f, 4.034f }, { 3, 3, 14.299f, 7.111f },
        { 6, 2, 14.955f, 3.749f },
    };

    for (int i = 0; i < SoundPicture::numForms; ++i)
    {
        const auto& form = picture().forms[(size_t) i];
        const auto& row = rows[i];
        EXPECT_EQ (SoundPicture::formM[i], row.m) << i;
        EXPECT_EQ (SoundPicture::formN[i], row.n) << i;
        EXPECT_EQ (form.m, row.m) << i;
        EXPECT_NEAR (form.k, row.k, 6e-4f) << i;
        EXPECT_NEAR (form.cosA, std::cos (row.phi), 1e-3f) << i;
        EXPECT_NEAR (form.sinA, std::sin (row.phi), 1e-3f) << i;
        EXPECT_EQ (form.grid.size(), (size_t) SoundPicture::gridFloats);
        EXPECT_FLOAT_EQ (form.weight, 0.0f);

        // m = 0 pictures peak at their centre; the others at the first maximum of |J_m|.
        if (row.m == 0)
        {
            EXPECT_NEAR (form.peak, 1.0f, 1e-5f) << i;
        }
        if (row.m == 1)
        {
            EXPECT_NEAR (form.peak, 0.582f, 1e-3f) << i;
        }

        // The centre cell is a node of every m ≥ 1 picture and the crest of the others.
        EXPECT_NEAR (cellValue (form.grid, 72, 72), row.m == 0 ? 1.0f : 0.0f, 1e-5f) << i;
    }
}

TEST (SoundPicture, GridHoldsTheShapeAndItsSlopes)
{
    // Form 0 is J_1(k ρ) cos(θ − π/2) / peak = J_1(k ρ) sin θ / peak: odd in y, even in x.
    const auto& form = picture().forms[0];
    const int row = 72 + 24, col = 72; // (x, y) = (0, 0.5)
    const float expected = SoundPicture::J (1, form.k * 0.5f) / form.peak;
    EXPECT_NEAR (cellValue (form.grid, row, col), expected, 1e-4f);
    EXPECT_NEAR (cellValue (form.grid, 144 - row, col), -expected, 1e-4f);

    // The stored slopes match the differences of neighbouring values.
    const float dx = (cellValue (form.grid, 80, 61) - cellValue (form.grid, 80, 59)) * 24.0f;
    const float dy = (cellValue (form.grid, 81, 60) - cellValue (form.grid, 79, 60)) * 24.0f;
    EXPECT_NEAR (cellValue (form.grid, 80, 60, 1), dx, 0.05f);
    EXPECT_NEAR (cellValue (form.grid, 80, 60, 2), dy, 0.05f);
}

TEST (SoundPicture, BlendAndSample)
{
    SoundPicture p;

    // Zero or negligible total weight leaves the field flat.
    for (float total : { 0.0f, 1e-4f })
    {
        p.forms[3].weight = total;
        p.blend (total);
        const auto s = p.sample (0.3f, -0.2f, 1.0f);
        EXPECT_EQ (s.value, 0.0f);
        EXPECT_EQ (s.gradX, 0.0f);
        EXPECT_EQ (s.gradY, 0.0f);
    }

    // Weights are normalised; forms under 1 % of the total are left out.
    for (auto& f : p.forms)
        f.weight = 0.0f;
    p.forms[2].weight = 0.6f;
    p.forms[7].weight = 0.2f;
    p.forms[9].weight = 0.005f;
    const float total = 0.805f;
    p.blend (total);
    for (int j : { 0, 3 * (72 * 145 + 72), 3 * (100 * 145 + 30) + 1, SoundPicture::gridFloats - 1 })
    {
        const float expected = 0.6f / total * p.forms[2].grid[(size_t) j] + 0.2f / total * p.forms[7].grid[(size_t) j];
        EXPECT_NEAR (p.field[(size_t) j], expected, 1e-5f) << j;
    }

    // On a grid point sampling returns the cell; between points it interpolates;
    // the gradient scales with the zoom.
    const auto centre = p.sample (0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ (centre.value, p.field[3 * (72 * 145 + 72)]);
    const float* c = p.field.data() + 3 * (80 * 145 + 90);
    const auto mid = p.sample ((90.5f / 48.0f - 1.5f) / 2.0f, (80.0f / 48.0f - 1.5f) / 2.0f, 2.0f);
    EXPECT_NEAR (mid.value, 0.5f * (c[0] + c[3]), 1e-5f);
    EXPECT_NEAR (mid.gradX, (c[1] + c[4]), 1e-4f);

    // Far outside, coordinates clamp to the edge cells rather than wrap.
    const auto far = p.sample (50.0f, -50.0f, 1.0f);
    const float* corner = p.field.data() + 3 * (0 * 145 + 144);
    EXPECT_FLOAT_EQ (far.value, corner[0]);
    EXPECT_FLOAT_EQ (far.gradX, corner[1]);
    EXPECT_FLOAT_EQ (far.gradY, corner[2]);
}
