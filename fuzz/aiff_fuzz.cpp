// AIFF sources through their converter.
#include "fuzz/converters_oracle.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    mirra::fuzz::FuzzConverter (data, size, &mirra::AifToDeviceSample);
    return 0;
}
