// What the page's run (main.cpp) asks of its front end (frontend.cpp).
#pragma once

namespace vk::web {

// The answers of a scripted run, one line each as an answers file holds
// them (given false: the page is asked instead).
void SetAnswers(const char* text, bool given);

// True once the main window was destroyed: the run is over.
bool WindowDestroyed();

} // namespace vk::web
