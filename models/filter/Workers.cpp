#include "models/filter/Workers.h"

#include <system_error>
#include <thread>
#include <vector>

namespace VexluneFilter {

void runWorkers(unsigned workers, const std::function<void()>& work)
{
    std::vector<std::thread> threads;
    try {
        for (unsigned w = 1; w < workers; ++w)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads: the ones started and this one take every task.
    }
    work();
    for (std::thread& t : threads)
        t.join();
}

} // namespace VexluneFilter
