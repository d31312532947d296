// The sheet reader's quick XML reader against Qt's: whatever the quick one reads to its end, Qt's
// reads too, to the same elements, attributes and texts. The first byte picks how the document is
// cut into the pieces the quick one is fed.
#include "fuzzsupport.h"
#include "xmlcompare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const XmlReadings r = readBoth(bytesOf(data + 1, size - 1), chunk);
    if (!r.quickRead)
        return 0;
    FUZZ_CHECK(r.qtRead, "read quickly, refused by Qt:\n%s", qPrintable(r.quick.join(QLatin1Char('\n'))));
    FUZZ_CHECK(r.quick == r.qt, "read otherwise:\nquick:\n%s\nQt:\n%s", qPrintable(r.quick.join(QLatin1Char('\n'))),
               qPrintable(r.qt.join(QLatin1Char('\n'))));
    return 0;
}
