// Vibration modes of a circular membrane, precomputed as sampled fields with their
// slopes, and blended by weight into the one field the drawing's dots follow.
// Message thread only; the Bessel table is shared by the whole process.
#pragma once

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
    Sample sample (float u, float v, float zoom) const noexcept;

    std::array<Form, numForms> forms;
    float bands[7] {};
    std::vector<float> field;

private:
    static void fillForm (Form&, int index);
};
} // namespace zirlin::ui
