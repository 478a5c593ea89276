// Membrane mode pictures: the Bessel table, the nineteen forms and their blend.
// The table and forms are built once; blend and sample run in the particle step.
#include "ui/SoundPicture.h"

#include <algorithm>
#include <cmath>

namespace zirlin::ui
{
namespace
{
    constexpr float lastTablePosition = 2047.999f;

    // Trapezoidal rule on J_n(x) = (1/π)∫₀^π cos(nτ − x sin τ) dτ, in double.
    std::vector<float> makeBesselTable()
    {
        std::vector<float> table ((size_t) (SoundPicture::tableOrders * SoundPicture::tableSamples), 0.0f);
        constexpr int steps = 64;
        constexpr double pi = 3.14159265358979323846;

        for (int n = 0; n < SoundPicture::tableOrders; ++n)
        {
            for (int i = 0; i < SoundPicture::tableSamples; ++i)
            {
                const double x = (double) (float) (i * 40);
                const double scaled = x * (-1.0 / 2048.0);
                double sum = 0.0;

                for (int j = 0; j <= steps; ++j)
                {
                    const double tau = j * pi / steps;
                    const double w = (j == 0 || j == steps) ? 0.5 : 1.0;
                    sum += w * std::cos (n * tau + scaled * std::sin (tau));
                }

                table[(size_t) (n * SoundPicture::tableSamples + i)] = (float) (sum / steps);
            }
        }

        return table;
    }

    bool signChanged (float prev, float v) { return (prev < 0.0f && v >= 0.0f) || (prev >= 0.0f && v < 0.0f); }
} // namespace

const std::vector<float>& SoundPicture::besselTable()
{
    static const std::vector<float> table = makeBesselTable();
    return table;
}

float SoundPicture::J (int m, float x)
{
    const auto& table = besselTable();
    const float p = std::clamp ((x / tableRange) * 2048.0f, 0.0f, lastTablePosition);
    const int i = (int) p;
    const float f = p - (float) i;
    const float* row = table.data() + m * tableSamples;
    return row[i] * (1.0f - f) + row[i + 1] * f;
}

float SoundPicture::findZero (int m, int n)
{
    // Starting at 0.3 skips the zero that J_m (m ≥ 1) has at the origin.
    float prev = J (m, 0.3f);
    int changes = 0;

    for (float x = 0.32f; x < 39.0f; x += 0.02f)
    {
        const float v = J (m, x);

        if (signChanged (prev, v) && ++changes == n)
            return x - 0.02f * v / (v - prev);

        prev = v;
    }

    return 5.0f;
}

SoundPicture::SoundPicture()
    : forms (builtForms()),
      field ((size_t) gridFloats + 1, 0.0f)
{
}

// Every picture has the same forms, about a quarter of a billion instructions to
// build: built once per process, each picture copies them with its weights at zero.
const std::array<SoundPicture::Form, SoundPicture::numForms>& SoundPicture::builtForms()
{
    static const auto built = []
    {
        std::array<Form, numForms> all;
        for (int i = 0; i < numForms; ++i)
            fillForm (all[(size_t) i], i);
        return all;
    }();
    return built;
}

void SoundPicture::fillForm (Form& form, int index)
{
    const int m = formM[index];
    const int n = formN[index];
    form.m = m;

    // The rim falls 40 % of the way from the n-th nodal circle to the next.
    const float z = findZero (m, n);
    const float z2 = findZero (m, n + 1);
    form.k = z + 0.4f * (z2 - z);

    const float phi = m >= 1 ? ((float) index * 0.37f + 0.5f) * 3.14159265f / (float) m : 0.0f;
    form.cosA = std::cos (phi);
    form.sinA = std::sin (phi);

    float peak = 0.0f;
    for (int u = 0; u <= 256; ++u)
        peak = std::max (peak, std::abs (J (m, form.k * (float) u * (1.0f / 256.0f))));
    form.peak = std::max (1e-6f, peak);

    const auto shape = [&form, m] (float x, float y)
    {
        const float rho = std::sqrt (x * x + y * y);
        const float radial = J (m, form.k * rho) / form.peak;

        if (m == 0)
            return radial;
        if (rho < 1e-6f)
            return 0.0f;

        // cos m(θ − φ) by repeated complex multiplication, free of trigonometry.
        const float a = (x * form.cosA + y * form.sinA) / rho;
        const float b = (y * form.cosA - x * form.sinA) / rho;
        float re = 1.0f, im = 0.0f;
        for (int k = 0; k < m; ++k)
        {
            const float nextRe = re * a - im * b;
            im = im * a + re * b;
            re = nextRe;
        }
        return radial * re;
    };

    form.grid.assign ((size_t) gridFloats, 0.0f);
    constexpr float h = 0.001f;

    for (int r = 0; r < gridSize; ++r)
    {
        const float y = (float) r / (float) cellsPerUnit - 1.5f;

        for (int c = 0; c < gridSize; ++c)
        {
            const float x = (float) c / (float) cellsPerUnit - 1.5f;
            const float f = shape (x, y);
            float* cell = form.grid.data() + 3 * (r * gridSize + c);
            cell[0] = f;
            cell[1] = (shape (x + h, y) - f) / h;
            cell[2] = (shape (x, y + h) - f) / h;
        }
    }
}

void SoundPicture::blend (float totalWeight)
{
    // A fading form below 1 % of the mix is not worth a pass over the grid.
    const float* grids[numForms];
    float weights[numForms];
    int used = 0;
    if (totalWeight > 1e-4f)
    {
        for (const auto& form : forms)
        {
            const float w = form.weight / totalWeight;
            if (w < 0.01f)
                continue;
            grids[used] = form.grid.data();
            weights[used++] = w;
        }
    }

    if (used == 0)
    {
        std::fill (field.begin(), field.end(), 0.0f);
        return;
    }

    // A stretch of the field at a time, every form in turn: the stretch stays in the
    // cache while the forms stream past, and the field is written once. The sum starts
    // at 0 as if the field had been cleared (0 + w·g keeps the sign a zero would get);
    // the float past the grid is never written and stays 0.
    constexpr int stretch = 2048;
    float* __restrict out = field.data();
    for (int start = 0; start < gridFloats; start += stretch)
    {
        const int end = std::min (start + stretch, gridFloats);
        const float* __restrict first = grids[0];
        const float w0 = weights[0];
        for (int j = start; j < end; ++j)
            out[j] = 0.0f + w0 * first[j];

        for (int k = 1; k < used; ++k)
        {
            const float* __restrict in = grids[k];
            const float w = weights[k];
            for (int j = start; j < end; ++j)
                out[j] += w * in[j];
        }
    }
}

} // namespace zirlin::ui
