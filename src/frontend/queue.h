// The queue of the main window's messages for a front end that keeps its
// own (the terminal, the desktop): a fixed ring, as a window's queue is.
#pragma once

#include <cstdint>

namespace vk::frontend {

struct PostedMessage {
    uint16_t message;
    uintptr_t param;
};

struct MessageQueue {
    static constexpr unsigned Size = 64;
    PostedMessage items[Size];
    unsigned head = 0; // next to take
    unsigned tail = 0; // next free

    bool Empty() const { return head == tail; }
    // False, with nothing kept, when the ring is full.
    bool Push(PostedMessage m) {
        unsigned next = (tail + 1) % Size;
        if (next == head) return false;
        items[tail] = m;
        tail = next;
        return true;
    }
    // The oldest message; the queue must not be empty.
    PostedMessage Pop() {
        PostedMessage m = items[head];
        head = (head + 1) % Size;
        return m;
    }
};

} // namespace vk::frontend
