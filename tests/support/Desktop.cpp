#include "support/Desktop.h"

#include <dlfcn.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// The framework's own loop step; its public wrapper exists only where modal loops are permitted.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zirlin::test
{
namespace
{
    extern "C" int ignoreXError (void*, void*) { return 0; }
} // namespace

// The framework sets a property with an atom that exists only once a window manager
// has made it. Its app ignores X errors; outside an app Xlib's default handler would
// end the process, so a test window ignores them as the app does.
void ignoreXErrors()
{
    juce::Desktop::getInstance(); // loads Xlib
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set (ignoreXError);
}

void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void showOnDesktop (juce::Component& component)
{
    ignoreXErrors();
    component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    component.setVisible (true);
    for (int i = 0; i < 100 && ! component.isShowing(); ++i)
        runMessagesFor (20);
    runMessagesFor (100);
}
} // namespace zirlin::test
