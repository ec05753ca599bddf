// A stand-in archiver library for the end-to-end tests, installed beside
// velkor.exe as lha.dll (and, lacking an "Unzip" entry, as unzip.dll, which
// must then count as missing). Its one entry reports the command line it
// was given, and fails for the command "fail".
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" __declspec(dllexport) int16_t Lha(const char* commandLine, char* report, uint16_t size) {
    if (strcmp(commandLine, "fail") == 0) return 1;
    snprintf(report, size, "lha %s", commandLine);
    return 0;
}
