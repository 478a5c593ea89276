// Vibration modes of a circular membrane, precomputed as sampled fields with their
// slopes, and blended by weight into the one field the drawing's dots follow.
// Message thread only; the Bessel table is shared by the whole process.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace zirlin::ui
{
class SoundPicture
{
public:
    static constexpr int numForms = 19;
    static constexpr int gridSize = 145;
    /** Grid cells per unit of normalised radius; the grid spans [-1.5, 1.5]². */
    static constexpr int cellsPerUnit = 48;
    static constexpr int rowStride = gridSize * 3;
    static constexpr int gridFloats = gridSize * gridSize * 3;

    static constexpr int tableOrders = 10;
    static constexpr int tableSamples = 2049;
    static constexpr float tableRange = 40.0f;

    /** Angular order and radial index of each form, in order of natural frequency. */
    static constexpr int formM[numForms] = { 1, 2, 0, 3, 1, 4, 2, 0, 5, 3, 6, 1, 4, 2, 0, 8, 5, 3, 6 };
    static constexpr int formN[numForms] = { 1, 1, 2, 1, 2, 1, 2, 3, 1, 2, 1, 3, 2, 3, 4, 1, 2, 3, 2 };

    /** One mode picture J_m(k·ρ)·cos m(θ − φ), stored as (value, ∂x, ∂y) per grid cell. */
    struct Form
    {
        int32_t m = 0;
        float k = 4.0f;
        float cosA = 1.0f, sinA = 0.0f;
        /** Largest |J_m| between centre and rim: scales the picture to a peak of about 1. */
        float peak = 1.0f;
        /** Presence in the blend, 0..1, set by the drawing's listening. */
        float weight = 0.0f;
        std::vector<float> grid;
    };

    struct Sample
    {
        float value = 0.0f, gradX = 0.0f, gradY = 0.0f;
    };

    SoundPicture();

    /** J_n(x) for n = 0..9 at x = 0, 40/2048, ..., 40; built on first call. */
    static const std::vector<float>& besselTable();

    /** J_m(x), linearly interpolated from the table; x is clamped to [0, 40]. */
    static float J (int m, float x);

    /** The n-th positive zero of J_m, or 5 if the scan up to 39 finds none. */
    static float findZero (int m, int n);

    /** Rebuilds the field from the forms' weights; totalWeight is their sum. */
    void blend (float totalWeight);

    /** Bilinear read at (u, v) (drawing radii from its centre) scaled by zoom;
        the gradient is with respect to u and v. Points outside the grid read its edge. */
    Sample sample (float u, float v, float zoom) const noexcept { return sampleField (field.data(), u, v, zoom); }
    /** The same read from a field of this layout held anywhere. */
    static inline Sample sampleField (const float* field, float u, float v, float zoom) noexcept;

    /** Where a read at (u, v) falls: the offset of its grid point (value, ∂x, ∂y) and
        the bilinear weights of that point, the next one along and the two below. */
    struct Corner
    {
        int offset = 0;
        float w00 = 0.0f, w10 = 0.0f, w01 = 0.0f, w11 = 0.0f;
    };
    static inline Corner cornerOf (float u, float v, float zoom) noexcept;

    std::array<Form, numForms> forms;
    float bands[7] {};
    /** gridFloats and one more, so that a point's three floats can be read four at a time. */
    std::vector<float> field;

private:
    static const std::array<Form, numForms>& builtForms();
    static void fillForm (Form&, int index);
};

// Inline: the drawing samples the field once per dot per step.
SoundPicture::Corner SoundPicture::cornerOf (float u, float v, float zoom) noexcept
{
    // Clamps as min and max, so that the drawing's loop over its dots can run several at once.
    constexpr float last = (float) (gridSize - 1);
    const float gx = std::min (std::max ((u * zoom + 1.5f) * (float) cellsPerUnit, 0.0f), last);
    const float gy = std::min (std::max ((v * zoom + 1.5f) * (float) cellsPerUnit, 0.0f), last);
    const int ix = std::min (std::max ((int) gx, 0), gridSize - 2);
    const int iy = std::min (std::max ((int) gy, 0), gridSize - 2);
    const float fx = std::min (std::max (gx - (float) ix, 0.0f), 1.0f);
    const float fy = std::min (std::max (gy - (float) iy, 0.0f), 1.0f);

    Corner c;
    c.offset = 3 * (iy * gridSize + ix);
    c.w00 = (1.0f - fx) * (1.0f - fy);
    c.w10 = fx * (1.0f - fy);
    c.w01 = (1.0f - fx) * fy;
    c.w11 = fx * fy;
    return c;
}

SoundPicture::Sample SoundPicture::sampleField (const float* field, float u, float v, float zoom) noexcept
{
    const auto k = cornerOf (u, v, zoom);
    // Indexed reads (not pointer steps) so that a loop over many points can gather them.
    const int c00 = k.offset, c10 = c00 + 3, c01 = c00 + rowStride, c11 = c01 + 3;

    Sample s;
    s.value = k.w00 * field[c00] + k.w10 * field[c10] + k.w01 * field[c01] + k.w11 * field[c11];
    s.gradX = (k.w00 * field[c00 + 1] + k.w10 * field[c10 + 1] + k.w01 * field[c01 + 1] + k.w11 * field[c11 + 1]) * zoom;
    s.gradY = (k.w00 * field[c00 + 2] + k.w10 * field[c10 + 2] + k.w01 * field[c01 + 2] + k.w11 * field[c11 + 2]) * zoom;
    return s;
}
} // namespace zirlin::ui
