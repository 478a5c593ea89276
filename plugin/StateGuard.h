// Checks on a state blob before the framework parses or installs it. Hosts and
// users hand us arbitrary files; a valid state is two levels deep and small.
#pragma once

#include <juce_core/juce_core.h>

namespace zirlin::StateGuard
{
/** The parser recurses per element: anything deeper than this would only risk its stack. */
static constexpr int maxNestingDepth = 64;

/** True when the XML text of the blob nests no deeper than maxNestingDepth. */
bool nestingIsShallow (const void* data, int sizeInBytes);

/** Drops every child whose "value" is not a finite number, so a corrupt entry leaves its parameter as it was. */
void removeNonFiniteValues (juce::XmlElement& root);
} // namespace zirlin::StateGuard
