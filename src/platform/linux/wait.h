// Waiting for a pipe or device that the stop check can cut short.
#pragma once

namespace vk::platform {

// Blocks until fd is ready for events (POLLIN, POLLOUT), in slices short
// enough that the stop check (files.h) is looked at every 50 ms; false once
// it asks to stop. An error of the descriptor counts as ready: the read or
// write that follows reports it.
bool WaitUntilReady(int fd, short events);

} // namespace vk::platform
