// A watchdog for tests of calls that must not block on a FIFO: the call runs
// on a thread of its own; when it has not returned in time, the FIFO is
// opened for writing and closed again, which lets a blocked open for reading
// go on and a blocked read end. A regression then fails the test (blocked)
// instead of hanging it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace TestSupport {

template <class F>
auto RunWithFifoWatchdog(const std::string& fifo, F f, bool& blocked) -> decltype(f())
{
    std::packaged_task<decltype(f())()> task(std::move(f));
    std::future<decltype(f())> result = task.get_future();
    std::thread worker(std::move(task));
    blocked = false;
    auto wait = std::chrono::seconds(10);
    while (result.wait_for(wait) != std::future_status::ready) {
        blocked = true;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        wait = std::chrono::seconds(1);
    }
    worker.join();
    return result.get();
}

} // namespace TestSupport
