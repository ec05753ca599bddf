// The archive bridge: the two optional archiver libraries, loaded when the
// WorkArea is created and released with it.
#pragma once

namespace vk {

// Loads both libraries and sets workArea->lhaReady and unzipReady.
void LoadArchiveLibraries();
// Releases whatever was loaded (lha first, then unzip).
void FreeArchiveLibraries();

} // namespace vk
