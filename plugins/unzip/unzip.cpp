// The unzip library: lists, tests and extracts ZIP archives (docs/archives.md).
#include "common/archiver.h"

VK_ARCHIVE_ENTRY Unzip(const char* commandLine, char* report, uint16_t size) {
    return vk::arc::RunCommandLine(commandLine, vk::arc::ParseUnzipCommand, vk::arc::Format::Zip, report, size);
}
