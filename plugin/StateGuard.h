// Checks on a state blob before the framework parses or installs it. Hosts and
// users hand us arbitrary files; a valid state is two levels deep and small.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zirlin::StateGuard
{
/** The parser recurses per element: anything deeper than this would only risk its stack. */
static constexpr int maxNestingDepth = 64;

/** True when the XML text of the blob nests no deeper than maxNestingDepth. */
bool nestingIsShallow (const void* data, int sizeInBytes);

/** True when no processing instruction ("<?...?>") follows the start of the
    root element. The framework's parser loops forever on one that is followed
    by text inside an element; ours are only ever the declaration at the top. */
bool instructionsOnlyBeforeRoot (const void* data, int sizeInBytes);

/** True when the text the framework would parse is valid UTF-8. Its string
    and XML reading require that and, given a malformed sequence near the end,
    read past the end of their buffer. */
bool textIsValidUtf8 (const void* data, int sizeInBytes);

/** All of the checks above: the framework's parser can be trusted with this blob. */
bool parserCanRead (const void* data, int sizeInBytes);

/** True when some element of the tree carries an attribute twice. Such XML is
    not well-formed; read anyway, the loader would take the first value and a
    later save write the last, so the saved state would not say what was loaded. */
bool repeatsAnAttribute (const juce::ValueTree& tree);

/** Keeps only what a saved state is made of: the root's state version and, for every child
    with an id, a PARAM with that id and its value. Anything else would go into the next
    save, and a name the parser took leniently (from an overlong UTF-8 sequence, say) may
    not read back. */
void keepOnlyParameters (juce::XmlElement& root);

/** Drops every child whose "value" is missing or not a finite number, so a corrupt entry
    leaves its parameter as it was. */
void removeNonFiniteValues (juce::XmlElement& root);
} // namespace zirlin::StateGuard
