// Lets a test put a component on the display and run the message loop, as the
// app would: windows get mapped and focused, timers and async calls run.
#pragma once

namespace juce
{
class Component;
}

namespace zirlin::test
{
void runMessagesFor (int milliseconds);

/** Windows made outside an app need this first: see Desktop.cpp. */
void ignoreXErrors();

/** Shows the component as a window of its own and waits until it is on the display. */
void showOnDesktop (juce::Component&);
} // namespace zirlin::test
