// The lha library: lists, tests and extracts LZH archives (docs/archives.md).
#include "common/archiver.h"

VK_ARCHIVE_ENTRY Lha(const char* commandLine, char* report, uint16_t size) {
    return vk::arc::RunCommandLine(commandLine, vk::arc::ParseLhaCommand, vk::arc::Format::Lha, report, size);
}
