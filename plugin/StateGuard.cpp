/*
 * Screens a saved-state blob before the framework's XML reader sees it, then trims the parsed XML
 * down to parameter entries. The byte-level scans skip the 8-byte binary header and pass null or
 * header-only input; parserCanRead requires all three. The tree-level functions work on the parsed
 * result: removeNonFiniteValues drops unusable entries, repeatsAnAttribute looks for duplicated
 * attributes at any depth, and keepOnlyParameters reduces the rest to PARAM elements with id and
 * value.
 */
#include "plugin/StateGuard.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>

namespace zirlin::StateGuard
{
bool nestingIsShallow (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    // A coarse scan of the text after the 8-byte header: an opening tag deepens,
    // a closing or self-closing tag returns; declarations, comments and quoted
    // attribute values are skipped.
    const auto* text = static_cast<const char*> (data) + 8;
    const int n = sizeInBytes - 8;
    int depth = 0;
    // Example: "<A><B x="a>b"/></A>" reaches depth 1 at A and 2 at B; the '>' inside the quotes is
    // passed over, "/>" brings depth back to 1, and "</" brings it to 0.
    for (int i = 0; i < n; ++i)
    {
        if (text[i] != '<' || i + 1 >= n)
            continue;

        const char next = text[i + 1];
        if (next == '/') { --depth; continue; }
        if (next == '?' || next == '!') continue;

        if (++depth > maxNestingDepth)
            return false;

        char quote = 0;
        // Walks to the tag's closing '>' and leaves i there, so the outer loop resumes after the
        // tag; quoted text is skipped so a '>' in an attribute value doesn't end the tag.
        for (++i; i < n; ++i)
        {
            const char c = text[i];
            if (quote != 0) { if (c == quote) quote = 0; continue; }
            if (c == '"' || c == '\'') { quote = c; continue; }
            if (c == '>')
            {
                if (text[i - 1] == '/')
                    --depth;
                break;
            }
        }
    }
    return true;
}

bool instructionsOnlyBeforeRoot (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto* text = static_cast<const char*> (data) + 8;
    const int n = sizeInBytes - 8;
    bool inRoot = false;
    for (int i = 0; i + 1 < n; ++i)
    {
        if (text[i] != '<')
            continue;
        const char next = text[i + 1];
        if (next == '?' && inRoot)
            return false;
        // Any tag other than a declaration or comment, closing tags included, marks the root as
        // started; any later "<?" fails the check.
        inRoot = inRoot || (next != '?' && next != '!');
    }
    return true;
}

bool textIsValidUtf8 (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    // Exactly the span the framework reads: after the header, cut to the stored length.
    const auto* bytes = static_cast<const char*> (data);
    // Bytes 4 to 7 hold the text length as a little-endian int; the scan covers the smaller of
    // that and the bytes actually present after the header.
    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength <= 0)
        return true;
    return juce::CharPointer_UTF8::isValidString (bytes + 8, juce::jmin (sizeInBytes - 8, storedLength));
}

bool parserCanRead (const void* data, int sizeInBytes)
{
    return nestingIsShallow (data, sizeInBytes) && instructionsOnlyBeforeRoot (data, sizeInBytes)
           && textIsValidUtf8 (data, sizeInBytes);
}

bool repeatsAnAttribute (const juce::ValueTree& tree)
{
    std::set<juce::Identifier> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i)).second)
            return true;
    for (const auto& child : tree)
        if (repeatsAnAttribute (child))
            return true;
    return false;
}

namespace
{
    void keepOnlyAttributes (juce::XmlElement& element, std::initializer_list<const char*> kept)
    {
        // Counting down means a removal shifts only indexes already visited.
        for (int i = element.getNumAttributes(); --i >= 0;)
        {
            const auto name = element.getAttributeName (i);
            if (std::none_of (kept.begin(), kept.end(), [&name] (const char* k) { return name == k; }))
                element.removeAttribute (name);
        }
    }
} // namespace

void keepOnlyParameters (juce::XmlElement& root)
{
    keepOnlyAttributes (root, { "stateVersion" });
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        // Taken first because removeChildElement with true frees the child.
        auto* next = child->getNextElement();
        // The value-tree state finds a parameter's entry by its id alone, whatever the tag.
        if (child->hasAttribute ("id"))
        {
            child->setTagName ("PARAM");
            keepOnlyAttributes (*child, { "id", "value" });
            child->deleteAllChildElements();
        }
        else
        {
            root.removeChildElement (child, true);
        }
        child = next;
    }
}

void removeNonFiniteValues (juce::XmlElement& root)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        // A parameter's entry with no value says nothing about it; the value-tree state
        // would read it as the default.
        if (child->hasAttribute ("value") || child->hasAttribute ("id"))
        {
            const auto valueText = child->getStringAttribute ("value");
            // An entry with an id but no value reads as "" and has no digit, so it goes, as does a
            // value like "abc"; children with neither attribute are left for keepOnlyParameters.
            if (! valueText.containsAnyOf ("0123456789") || ! std::isfinite (valueText.getDoubleValue()))
                root.removeChildElement (child, true);
        }
        child = next;
    }
}
} // namespace zirlin::StateGuard
