#include <chrono>
#include <thread>

namespace zirlin::test
{
template <typename Condition>
bool waitUntil (Condition condition, double timeoutSeconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return condition();
}
} // namespace zirlin::test
