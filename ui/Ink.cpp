// The serif family choice and the bundled faces. JUCE 7 on Linux neither lists
// nor finds by name a typeface loaded from memory, so the bundled faces are
// kept here and handed to fonts directly.
#include "ui/Ink.h"

#include "ZirlinFonts.h"

namespace zirlin::ui::Ink
{
namespace
{
    // Loaded only on the first call, as a function-local static. A resource that is missing, empty
    // or loads as a face without a name is skipped.
    const juce::Array<juce::Typeface::Ptr>& bundledFaces()
    {
        static const juce::Array<juce::Typeface::Ptr> faces = []
        {
            juce::Array<juce::Typeface::Ptr> loaded;
            for (int i = 0; i < ZirlinFonts::namedResourceListSize; ++i)
            {
                int size = 0;
                const auto* data = ZirlinFonts::getNamedResource (ZirlinFonts::namedResourceList[i], size);
                if (data == nullptr || size <= 0)
                    continue;
                auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
                if (face != nullptr && face->getName().isNotEmpty())
                    loaded.add (face);
            }
            return loaded;
        }();
        return faces;
    }

    juce::Typeface::Ptr findBundled (const juce::String& family, bool italic)
    {
        // Returns the first face whose family matches and whose italic state matches; a style
        // containing "Italic" counts as italic, and any other style counts as upright.
        for (const auto& face : bundledFaces())
            if (face->getName().equalsIgnoreCase (family)
                && face->getStyle().containsIgnoreCase ("Italic") == italic)
                return face;
        return nullptr;
    }
} // namespace

void registerBundledFonts()
{
    // Called only to force the one-time load of the faces.
    bundledFaces();
}

juce::StringArray bundledFamilies()
{
    juce::StringArray names;
    // addIfNotAlreadyThere collapses the upright and italic faces of one family into a single
    // name.
    for (const auto& face : bundledFaces())
        names.addIfNotAlreadyThere (face->getName());
    return names;
}

juce::String chooseSerif (const juce::StringArray& installed)
{
    // Candidates form the outer loop, so preference order beats installed order. With both
    // "Georgia" and "Baskerville" installed, Baskerville is returned.
    for (const auto* candidate : serifCandidates)
        for (const auto& name : installed)
            if (name.equalsIgnoreCase (candidate))
                return candidate;
    return juce::Font::getDefaultSerifFontName();
}

const juce::String& serifName()
{
    static const juce::String name = []
    {
        auto families = juce::Font::findAllTypefaceNames();
        // The bundled families are added because the system listing does not include faces loaded
        // from memory, and a bundled candidate could otherwise never be chosen.
        families.addArray (bundledFamilies());
        return chooseSerif (families);
    }();
    return name;
}

juce::Font font (const juce::String& family, float size, bool italic)
{
    // A bundled typeface is used when one matches; otherwise the framework looks up the family by
    // name, with "Italic" or "Regular" as the style.
    if (auto face = findBundled (family, italic))
        return juce::Font (face).withHeight (size);
    return juce::Font (family, italic ? "Italic" : "Regular", size);
}

juce::Font serif (float size, bool italic)
{
    return font (serifName(), size, italic);
}
} // namespace zirlin::ui::Ink
