#pragma once

#include "link/LinkThread.h"
#include "link/TransSepaWindow.h"

#include <type_traits>

// Reads something of the link on the link's own thread, as the program's windows never do: for
// a test that checks what the link has done.
template <typename Read>
auto OnLink(TransSepaWindow *link, Read read)
{
    std::invoke_result_t<Read, TransSepaWindow &> out{};
    LinkThread::Call(link, [&] { out = read(*link); });
    return out;
}
