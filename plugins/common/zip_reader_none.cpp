// The ZIP side of the own reader where there is no zlib to inflate with
// (the browser build): no source is a ZIP archive there. Only the lha
// library is built in with it, so nothing asks for one.
#include "own_reader.h"

namespace vk::arc {

ZipState* ZipOpen(const Source& /*source*/, const char** why) {
    *why = "ZIP archives are not read in the browser";
    return nullptr;
}
int ZipNext(ZipState* /*zip*/, const Source& /*source*/, EntryInfo* /*info*/, const char** /*why*/) { return 0; }
long ZipRead(ZipState* /*zip*/, const Source& /*source*/, void* /*buffer*/, size_t /*size*/, const char** why) {
    *why = "ZIP archives are not read in the browser";
    return -1;
}
void ZipClose(ZipState* /*zip*/) {}
ZipRecord ZipCurrentRecord(const ZipState* /*zip*/) { return ZipRecord{}; }

} // namespace vk::arc
