// An offscreen raster that collects ink from many small anti-aliased stamps and
// develops it into an image: paper where there is none, the ink colour at one
// full coverage, darkening to the pile colour where ink has piled up.
#pragma once

#include <cstdint>
#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace zirlin::ui
{
class InkSheet
{
public:
    /** One full coverage of a pixel. */
    static constexpr uint32_t fullCoverage = 255;
    /** Entries in the palette: up to 14 coverages; more shows the last one. */
    static constexpr int paletteSize = 3570;

    /** Values below 1 become 1. The same size keeps the ink; a new one clears it
        and replaces the image. */
    void setSize (int newWidth, int newHeight);
    void clear();
    /** Adds an axis-aligned square of side `size` centred at (x, y), in sheet
        pixels, by its exact area over each pixel, quantised to 1/255. */
    void stamp (float x, float y, float size);
    /** Writes `image` from the ink map, through a palette rebuilt only when the
        colour changes. The sheet must have been sized. */
    const juce::Image& develop (juce::Colour inkColour);

    int width = 0;
    int height = 0;
    std::vector<uint32_t> ink;
    juce::Image image;
    std::vector<juce::PixelARGB> palette;
    std::vector<juce::PixelRGB> rgbPalette;
    juce::Colour paletteColour;

private:
    void rebuildPalette (juce::Colour inkColour);
};
} // namespace zirlin::ui
