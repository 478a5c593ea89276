// Painting the dots as ink on paper through the ink sheet, at the display's physical
// resolution, and the drawing's small ring-shaped mouse cursor.
#include "ui/VerbDrawing.h"

#include "ui/Ink.h"

namespace zirlin::ui
{
void VerbDrawing::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float) getWidth() * scale);
    const int h = juce::roundToInt ((float) getHeight() * scale);

    if (sheet.width != w || sheet.height != h)
    {
        sheet.setSize (w, h);
        dirty = true;
    }

    // Only a frame that moved something (or a new raster) re-stamps the dots.
    if (dirty)
    {
        const float sx = (float) sheet.width / logicalWidth;
        const float sy = (float) sheet.height / logicalHeight;
        sheet.clear();
        for (int i = 0; i < particleCount; ++i)
            sheet.stamp ((drawX[(size_t) i] + border) * sx, (drawY[(size_t) i] + border) * sy, size[(size_t) i] * sx);
        sheet.develop (Ink::ink);
        dirty = false;
    }

    if (sheet.image.isValid())
        g.drawImage (sheet.image, getLocalBounds().toFloat());
}

juce::MouseCursor VerbDrawing::makeCursor()
{
    // Drawn at twice its logical size so it stays crisp on dense displays.
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    {
        juce::Graphics g (image);
        const juce::Rectangle<float> ring (12.5f, 12.5f, 7.0f, 7.0f);
        g.setColour (Ink::paper);
        g.fillEllipse (ring);
        g.setColour (Ink::ink);
        g.drawEllipse (ring, 2.4f);
    }
    return juce::MouseCursor (juce::ScaledImage (image, 2.0), { 8, 8 });
}
} // namespace zirlin::ui
