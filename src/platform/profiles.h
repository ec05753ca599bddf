// INI profiles: the four operations the profile commands rely on.
//
// On Windows these are the system's profile functions; elsewhere our own
// implementation over the same files. Texts are UTF-8 (file names) and the
// script's bytes (sections, keys, values are passed through untouched).
#pragma once

#include <cstddef>

namespace vk::platform {

// The value of key in section of file, or the empty text when the file,
// section or key is missing; at most size - 1 bytes.
void ProfileGet(const char* file, const char* section, const char* key, char* value, size_t size);
// Sets the value, creating the file, section and key as needed.
int ProfileSet(const char* file, const char* section, const char* key, const char* value);
// Removes the key from the section.
int ProfileRemoveKey(const char* file, const char* section, const char* key);
// Removes the section with all its keys.
int ProfileRemoveSection(const char* file, const char* section);

} // namespace vk::platform
